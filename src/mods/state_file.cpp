// state.toml: the player's choices.
#include <cerrno>
#include <cstring>

#include "mods/runtime.h"
#include "mods/toml_values.h"
#include "platform/atomic_file.h"
#include "util/text.h"

namespace mods {
namespace {

std::string StatePath(const Runtime& runtime) { return runtime.root + "/state.toml"; }

// Carries the ids named so far from line to line, since each line is read alone. read_key stays
// null until the first known header, so the format_version line at the top is passed over.
struct StateReader {
  Runtime& runtime;
  void (*read_key)(StateReader& reader, const KeyValue& line) = nullptr;
  std::string package, feature, resource;

  // The subscript is there to create the entry: a package that is not installed is kept and
  // written out again by StateText.
  void UsePackage(const std::string& id) { runtime.selections[package = id]; }
  void UseFeature(const std::string& id) {
    feature = id;
    Selection();
  }
  // Creates it, once both ids are known.
  FeatureSelection* Selection() {
    // A line that needs the selection is dropped if it comes before both ids. FeatureText writes
    // the ids first for this reason.
    if (package.empty() || feature.empty()) return nullptr;
    return &runtime.selections[package].features[feature];
  }
};

// The id has to come before the version, which is otherwise ignored.
void ReadPackageKey(StateReader& reader, const KeyValue& line) {
  const auto text = parse_string(line.value);
  if (text && line.key == "id") reader.UsePackage(*text);
  if (text && line.key == "version" && !reader.package.empty())
    reader.runtime.selections[reader.package].version = *text;
}

void ReadFeatureKey(StateReader& reader, const KeyValue& line) {
  const auto text = parse_string(line.value);
  if (text && line.key == "package_id") reader.UsePackage(*text);
  if (text && line.key == "id") reader.UseFeature(*text);
  const auto enabled = line.key == "enabled" ? parse_bool(line.value) : std::nullopt;
  if (FeatureSelection* selection = enabled ? reader.Selection() : nullptr) {
    selection->enabled = *enabled;
    // Without this, SelectionOf would put the feature's default over the value just read.
    selection->is_explicit = true;
  }
}

// Takes any key as an option id and does not ask whether the package has such an option. Values
// must be quoted strings, even for numbers and booleans.
void ReadValueKey(StateReader& reader, const KeyValue& line) {
  const auto text = parse_string(line.value);
  if (FeatureSelection* selection = text ? reader.Selection() : nullptr)
    selection->values[std::string(line.key)] = *text;
}

// A resource row may leave out its feature: it is then the first with such a resource.
void InferFeature(StateReader& reader) {
  // Searches the version in use, so it depends on the packages having been discovered and on the
  // [[package]] row having been read earlier. A feature that the row has already named is left
  // alone.
  const Package* package = selected_package(reader.runtime, reader.package);
  if (!package || !reader.feature.empty()) return;
  for (const Feature& feature : package->features)
    if (find_resource(*package, feature.id, reader.resource)) return reader.UseFeature(feature.id);
}

void ReadResourceKey(StateReader& reader, const KeyValue& line) {
  const auto text = parse_string(line.value);
  if (!text) return;
  if (line.key == "package_id") reader.UsePackage(*text);
  if (line.key == "feature_id") reader.UseFeature(*text);
  if (line.key == "id") {
    reader.resource = *text;
    InferFeature(reader);
  }
  // The path goes last in a row: it needs the resource id, and the feature that was named or
  // inferred before it.
  if (line.key == "path" && !reader.resource.empty())
    if (FeatureSelection* selection = reader.Selection())
      selection->resources[reader.resource] = *text;
}

void ReadSharedResourceKey(StateReader& reader, const KeyValue& line) {
  const auto text = parse_string(line.value);
  if (text && line.key == "id") reader.resource = *text;
  if (text && line.key == "path" && !reader.resource.empty())
    reader.runtime.shared_resource_paths[reader.resource] = *text;
}

// A [feature.values] table belongs to the row above it and so must keep the package and feature. A
// shared resource uses neither.
constexpr struct {
  std::string_view header;
  void (*read_key)(StateReader& reader, const KeyValue& line);
  bool keeps_feature;
} kSections[] = {
    {"[[package]]", ReadPackageKey, false},   {"[[feature]]", ReadFeatureKey, false},
    {"[[resource]]", ReadResourceKey, false}, {"[[shared_resource]]", ReadSharedResourceKey, true},
    {"[feature.values]", ReadValueKey, true},
};

void ReadLine(StateReader& reader, std::string_view line) {
  for (const auto& section : kSections) {
    if (line != section.header) continue;
    reader.read_key = section.read_key;
    // Cleared at each header, so that a path in a row without an id is not given to the resource
    // of the row before.
    reader.resource.clear();
    if (!section.keeps_feature) reader.package = reader.feature = "";
    return;
  }
  const auto assignment = SplitAssignment(line);
  if (assignment && reader.read_key) reader.read_key(reader, *assignment);
}

std::string Line(const std::string& key, const std::string& text) {
  return key + " = " + quote_toml(text) + "\n";
}

std::string FeatureText(const std::string& package, const std::string& feature,
                        const FeatureSelection& selection) {
  std::string text = "\n[[feature]]\n" + Line("package_id", package) + Line("id", feature);
  text += selection.enabled ? "enabled = true\n" : "enabled = false\n";
  // The values must be written ahead of the resource rows, whose header clears the package and
  // feature that this table relies on.
  if (!selection.values.empty()) text += "\n[feature.values]\n";
  for (const auto& [option, value] : selection.values) text += Line(option, value);
  // An empty path is left out, and OwnPath then reads the missing entry as empty again.
  for (const auto& [resource, path] : selection.resources)
    if (!path.empty())
      text += "\n[[resource]]\n" + Line("package_id", package) + Line("feature_id", feature) +
              Line("id", resource) + Line("path", path);
  return text;
}

// Packages are written before features, so the versions are known when later rows are read. The
// maps are sorted, so equal choices give equal text, which save_state depends on to skip a
// needless write.
std::string StateText(const Runtime& runtime) {
  std::string text = "format_version = 1\n";
  for (const auto& [key, path] : runtime.shared_resource_paths)
    text += "\n[[shared_resource]]\n" + Line("id", key) + Line("path", path);
  for (const auto& [id, package] : runtime.selections)
    text += "\n[[package]]\n" + Line("id", id) + Line("version", package.version);
  for (const auto& [id, package] : runtime.selections)
    for (const auto& [feature, selection] : package.features)
      text += FeatureText(id, feature, selection);
  return text;
}

void ParseState(Runtime& runtime, std::string_view text) {
  StateReader reader = {runtime};
  // Trimmed after the comment is removed, because ReadLine compares headers exactly and spaces
  // left before a comment would spoil the match.
  for (TextCursor cursor = text; const auto line = NextLine(cursor);)
    ReadLine(reader, Trim(strip_comment(*line)));
}

}  // namespace

Error load_state(Runtime& runtime) {
  // No file is not an error: the selections stay empty and the defaults hold.
  if (!platform::Exists(StatePath(runtime))) return {};
  const auto text = ReadWholeFile(StatePath(runtime));
  if (!text) return "cannot read mod state";
  ParseState(runtime, *text);
  return {};
}

// A missing or unreadable file equals no text, so it leads to a write and not to the early return.
Error save_state(const Runtime& runtime) {
  const std::string text = StateText(runtime);
  // Every start comes this way, and a full disk need not keep the player from the game.
  if (ReadWholeFile(StatePath(runtime)) == text) return {};
  platform::MakeFolders(runtime.root);
  auto file = recomp_atomic_file_begin(StatePath(runtime), text.size());
  if (!file) return "cannot write mod state";
  // Flushed before the commit, so that the contents reach the disk before they take the place of
  // the old state.
  if (!recomp_atomic_file_write(*file, AsBytes(text)) || !platform::FlushToDisk(file->file.get()))
    return "cannot finish writing mod state";
  // The commit takes over the file. Nothing may come between it and the use of errno, which
  // another call could overwrite.
  if (!recomp_atomic_file_commit(std::move(file)))
    return Format("cannot publish mod state: %s", std::strerror(errno));
  return {};
}

}  // namespace mods
