// Reads manifest.toml line by line. Each kind of section has a function that knows its keys.
#include <utility>
#include <variant>

#include "mods/package.h"
#include "mods/toml_values.h"
#include "platform/files.h"
#include "util/text.h"

namespace mods {
namespace {

// Collects the keys of one [[plugin]] section until CompletePlugin can check them together.
struct Plugin {
  std::string id, feature;
};

// Leaves the field as it was when the value did not parse, and returns whether it did. The Set
// functions pass that result on, so a bad value fails its line.
template <typename Field, typename Value>
bool Assign(Field& field, std::optional<Value> value) {
  if (value) field = std::move(*value);
  return value.has_value();
}

// For values that are a string with a form of its own inside.
template <typename Parser>
auto Inside(std::string_view value, Parser parse) {
  const auto text = parse_string(value);
  return text ? parse(*text) : std::nullopt;
}

struct TextKey {
  std::string_view key;
  std::string& field;
};

// False means either that no key matched or that the value is not a string. ReadLine reports both
// in the same way. A key given twice is not refused: the later line wins.
bool AssignText(const KeyValue& line, std::initializer_list<TextKey> keys) {
  for (const auto& [key, field] : keys)
    if (key == line.key) return Assign(field, parse_string(line.value));
  return false;
}

std::optional<OptionType> ParseOptionType(std::string_view name) {
  if (name == "boolean") return OptionType::kBoolean;
  if (name == "choice") return OptionType::kChoice;
  if (name == "integer") return OptionType::kInteger;
  return std::nullopt;
}

// Keeps a default as text whatever its type: 5 becomes "5", true stays "true", and a quoted string
// loses its quotes. Whether it suits the option's type is not checked here, since the type may
// come on a later line.
std::optional<std::string> ParseDefault(std::string_view value) {
  if (const auto number = parse_int(value)) return std::to_string(*number);
  return parse_bool(value).has_value() ? std::string(value) : parse_string(value);
}

bool Set(Package& row, const KeyValue& line) {
  const auto& [key, value] = line;
  // Only version 1 is accepted. A value that is no number compares unequal to 1 and fails too. The
  // assignment yields 1, which makes the whole expression true.
  if (key == "format_version") return parse_int(value) == 1 && (row.format_version = 1);
  // Checked but not stored: any other resolver makes the manifest fail.
  if (key == "resolver") return parse_string(value) == "declarative";
  // Must be a string, but its content is dropped.
  if (key == "save_compatibility") return parse_string(value).has_value();
  return AssignText(line, {{"id", row.id},
                           {"version", row.version},
                           {"name", row.name},
                           {"author", row.author},
                           {"source_name", row.source_name},
                           {"source_url", row.source_url},
                           {"description", row.description},
                           {"license", row.license}});
}

bool Set(Target& row, const KeyValue& line) {
  return AssignText(line, {{"game_id", row.game_id}, {"rom_sha256", row.rom_sha256}});
}

bool Set(Feature& row, const KeyValue& line) {
  const auto& [key, value] = line;
  if (key == "default_enabled") return Assign(row.default_enabled, parse_bool(value));
  if (key == "experimental") return Assign(row.experimental, parse_bool(value));
  if (key == "presentation_only") return Assign(row.presentation_only, parse_bool(value));
  // The value is a quoted string with a list inside, so it has to pass two parsers. A failure in
  // either one fails the line.
  if (key == "requires") return Assign(row.requirements, Inside(value, parse_requirements));
  if (key == "distinct_options")
    return Assign(row.distinct_options, Inside(value, parse_option_ids));
  return AssignText(line, {{"id", row.id},
                           {"name", row.name},
                           {"author", row.author},
                           {"source_name", row.source_name},
                           {"source_url", row.source_url},
                           {"description", row.description},
                           {"group", row.group}});
}

bool Set(Option& row, const KeyValue& line) {
  const auto& [key, value] = line;
  // An unknown type name fails the line. An option without this key stays boolean, the default in
  // package.h.
  if (key == "type") return Assign(row.type, Inside(value, ParseOptionType));
  if (key == "default") return Assign(row.default_value, ParseDefault(value));
  if (key == "min") return Assign(row.min, parse_int(value));
  if (key == "max") return Assign(row.max, parse_int(value));
  if (key == "step") return Assign(row.step, parse_int(value));
  return AssignText(line, {{"id", row.id},
                           {"feature", row.feature},
                           {"label", row.label},
                           {"description", row.description},
                           {"group", row.group}});
}

bool Set(Choice& row, const KeyValue& line) {
  return AssignText(line, {{"value", row.value}, {"label", row.label}});
}

bool Set(Plugin& row, const KeyValue& line) {
  return AssignText(line, {{"id", row.id}, {"feature", row.feature}});
}

bool Set(Resource& row, const KeyValue& line) {
  const auto& [key, value] = line;
  // A written size must be positive. Zero means "not checked" and can only come from leaving the
  // key out.
  if (key == "size") return Assign(row.size, parse_int(value)) && row.size > 0;
  if (key == "required") return Assign(row.required, parse_bool(value));
  return AssignText(line, {{"id", row.id},
                           {"feature", row.feature},
                           {"label", row.label},
                           {"description", row.description},
                           {"format", row.format},
                           {"identity", row.identity},
                           {"normalized_sha1", row.normalized_sha1},
                           {"normalized_sha256", row.normalized_sha256},
                           {"sha256", row.sha256},
                           {"shared_key", row.shared_key},
                           {"file_patterns", row.file_patterns},
                           {"file_description", row.file_description}});
}

bool Set(VariantRow& row, const KeyValue& line) {
  const auto& [key, value] = line;
  if (key == "selector_order") return Assign(row.selector_order, parse_int(value));
  if (key == "selector_wram") return Assign(row.selector_wram, Inside(value, parse_wram_predicate));
  if (key == "boot_pokes") return Assign(row.boot_pokes, Inside(value, parse_boot_pokes));
  // The entry must fit in 24 bits: 0xFFFFFF passes and 0x1000000 fails. The field is already set
  // when the range test fails, which does no harm because a package is discarded after an error.
  if (key == "boot_entry")
    return Assign(row.boot_entry, parse_hex_u32(value)) && row.boot_entry < 0x1000000;
  return AssignText(line, {{"id", row.id},
                           {"feature", row.feature},
                           {"display_name", row.display_name},
                           {"module", row.module},
                           {"save_namespace", row.save_namespace},
                           {"selector_group", row.selector_group},
                           {"source_rom", row.source_rom},
                           {"patch", row.patch}});
}

bool Set(PatchRow& row, const KeyValue& line) {
  return AssignText(line, {{"id", row.id},
                           {"feature", row.feature},
                           {"file", row.file},
                           {"target_sha256", row.target_sha256}});
}

// Parsing state for one manifest. A new kind of section needs a Set overload, an alternative in
// this variant and a branch in BeginSection.
struct Reader {
  Package& package;
  // The row that keys apply to: the one that the last section header began.
  std::variant<Package*, Target*, Feature*, Option*, Choice*, Plugin*, Resource*, VariantRow*,
               PatchRow*>
      row = &package;
  Plugin plugin;  // Not a row of the package: once complete, it joins its feature.
};

// Attaches the plugin read so far to its feature. It runs at the next section header and at the
// end of the text, when no more keys can follow. The feature must therefore stand above the plugin
// section, or at least before the next header.
Error CompletePlugin(Reader& reader) {
  // Taking the plugin out leaves a blank one, so it is not attached twice and the next section
  // inherits nothing from it.
  const Plugin plugin = std::exchange(reader.plugin, {});
  // Both empty means that no plugin is waiting, as under most headers.
  if (plugin.id.empty() && plugin.feature.empty()) return {};
  Feature* feature = FindById(reader.package.features, plugin.feature);
  if (!feature || !valid_id(plugin.id)) return "plugin has an invalid feature or id";
  feature->plugins.push_back(plugin.id);
  return {};
}

Error BeginSection(Reader& reader, std::string_view name) {
  // Comes first, while the old plugin is still intact and before a new row is added.
  if (Error error = CompletePlugin(reader)) return error;
  Package& package = reader.package;
  const auto begin = [&](auto& rows) {
    // Adding a row may move the others in the vector, so the pointer is taken afresh from the new
    // one. Nothing leads back to the package itself, so its own keys must stand before the first
    // section.
    reader.row = &rows.emplace_back();
    return Error();
  };
  if (name == "target") return begin(package.targets);
  if (name == "feature") return begin(package.features);
  if (name == "option") return begin(package.options);
  // Both names make the same kind of row, and nothing records which one was used.
  if (name == "resource" || name == "external_rom") return begin(package.resources);
  if (name == "variant") return begin(package.variants);
  if (name == "patch") return begin(package.patches);
  if (name == "option.choice") {
    // A choice belongs to the last option begun, even when sections of other kinds lie in between.
    if (package.options.empty()) return "option.choice appears before option";
    return begin(package.options.back().choices);
  }
  if (name != "plugin") return "unsupported manifest section [[" + std::string(name) + "]]";
  reader.row = &reader.plugin;
  return {};
}

Error ReadLine(Reader& reader, std::string_view line, int number) {
  if (line.empty()) return {};
  // With at least four characters the subtraction cannot wrap. "[[ feature ]]" gives "feature".
  if (line.size() > 3 && line.starts_with("[[") && line.ends_with("]]"))
    return BeginSection(reader, Trim(line.substr(2, line.size() - 4)));
  const auto assignment = SplitAssignment(line);
  if (!assignment) return Format("invalid manifest line %d", number);
  // The type of the current row picks the Set overload, so the same key can be valid in one
  // section and refused in another.
  if (std::visit([&](auto* row) { return Set(*row, *assignment); }, reader.row)) return {};
  return Format("invalid or unsupported manifest field '%s' on line %d",
                std::string(assignment->key).c_str(), number);
}

}  // namespace

Error ParseManifest(std::string_view text, Package& package) {
  Reader reader{package};
  int number = 0;
  // Blank and comment lines are counted too, so the number in a message matches the file. The
  // comment is cut before trimming, which also removes the spaces that stood in front of it.
  for (TextCursor cursor = text; const auto line = NextLine(cursor);)
    if (Error error = ReadLine(reader, Trim(strip_comment(*line)), ++number)) return error;
  // The last plugin has no header after it, so it is completed here, before the package is checked
  // as a whole.
  if (Error error = CompletePlugin(reader)) return error;
  return CheckPackage(package);
}

Error read_manifest(const std::string& path, Package& package) {
  const auto text = ReadWholeFile(path);
  return text ? ParseManifest(*text, package) : "cannot open manifest: " + path;
}

}  // namespace mods
