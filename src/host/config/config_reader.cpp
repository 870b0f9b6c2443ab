// Reads config.ini into g_config and the command maps. Nothing in a file stops the program: each
// fault is one line on standard error.
#include <algorithm>
#include <cstdio>

#include "host/config/command_map.h"
#include "host/config/config_keys.h"
#include "platform/files.h"
#include "util/ini.h"
#include "util/text.h"

namespace {

constexpr int kDeepestInclude = 11;  // Levels below the top file.

bool Ignore(std::string_view, std::string_view) { return true; }
bool Refuse(std::string_view, std::string_view) { return false; }

struct Section {
  std::string_view name;
  // Takes the lines that the key table has no reader for.
  bool (*other_key)(std::string_view key, std::string_view value);
};

constexpr Section kSections[] = {
    {"KeyMap", BindKeyList}, {"GamepadMap", BindPadButtonList},
    {"Graphics", Refuse},    {"Sound", Refuse},
    {"General", Refuse},     {"Features", Refuse},
    {"Netplay", Refuse},     {"Diagnostics", Refuse},
    {"Controller", Ignore},  {"Rewind", Ignore},
    {"Video", Ignore},       {"Emulation", Ignore},
};
constexpr Section kSkippedSection = {"", Ignore};

const Section* FindSection(std::string_view header) {
  for (const Section& section : kSections)
    if (StringEqualsNoCase(header, "[" + std::string(section.name) + "]")) return &section;
  // A launcher's controller profiles.
  return StringStartsWithNoCase(header, "[Controller.") ? &kSkippedSection : nullptr;
}

// Notes where a key's value comes from: an included file keeps it, and config.ini gets none of it.
bool ReadKey(const std::vector<ConfigKey>& keys, const Section& section, const KeyValue& entry,
             int depth) {
  for (const ConfigKey& key : keys) {
    if (!key.field.read || key.section != section.name || !StringEqualsNoCase(key.name, entry.key))
      continue;
    if (!key.field.read(entry.value)) return false;
    std::set<std::string>& included = g_config_findings.from_included_files;
    if (depth > 0) {
      included.insert(key.name);
    } else {
      included.erase(key.name);
    }
    return true;
  }
  return section.other_key(entry.key, entry.value);
}

// One load of a configuration file with what it includes.
struct ConfigLoad {
  const std::vector<ConfigKey>& keys;
  // Every file read so far, and those of them that a later include has named again. The depth
  // alone is no bound: eleven files that each include the next five times would be read 5^10
  // times.
  std::vector<std::filesystem::path> read, named_again;
};

bool IsAmong(const std::vector<std::filesystem::path>& files, const std::filesystem::path& file) {
  std::error_code ignored;
  return std::ranges::any_of(
      files, [&](const auto& other) { return std::filesystem::equivalent(other, file, ignored); });
}

bool ParseOneConfigFile(ConfigLoad& load, const std::string& path, int depth);

void Include(ConfigLoad& load, const std::string& path, int depth) {
  const std::filesystem::path file = platform::ToPath(path);
  if (!IsAmong(load.read, file)) {
    if (depth > kDeepestInclude || !ParseOneConfigFile(load, path, depth))
      std::fprintf(stderr, "Warning: Unable to read %s\n", path.c_str());
  } else if (!IsAmong(load.named_again, file)) {
    load.named_again.push_back(file);
    std::fprintf(stderr, "Warning: %s is included again; it is read once\n", path.c_str());
  }
}

bool ParseOneConfigFile(ConfigLoad& load, const std::string& path, int depth) {
  const std::optional<std::string> text = ReadWholeFile(path);
  if (!text) return false;
  load.read.push_back(platform::ToPath(path));

  int line_number = 0;
  const auto complain = [&](const std::string& message) {
    std::fprintf(stderr, "%s:%d: %s\n", path.c_str(), line_number, message.c_str());
  };
  const Section* section = nullptr;
  TextCursor cursor = *text;
  while (const auto line = NextLineStripComments(cursor)) {
    ++line_number;
    if (line->empty()) continue;
    if (line->starts_with('[')) {
      section = FindSection(*line);
      if (section) continue;
      complain("Invalid .ini section " + std::string(*line));
      section = &kSkippedSection;
    } else if (auto rest = SkipPrefix(*line, "!include ")) {
      Include(load, ReplaceFilenameWithNewPath(path, NextPossiblyQuotedString(*rest)), depth + 1);
    } else if (!section) {
      complain("Expecting [section]");
    } else if (const auto entry = SplitKeyValue(*line); !entry) {
      complain("Expecting 'key=value'");
    } else if (!ReadKey(load.keys, *section, *entry, depth)) {
      complain("Can't parse '" + std::string(entry->key) + "'");
    }
  }
  return true;
}

}  // namespace

void ParseConfigFile(const std::string& path) {
  const std::string file = ConfigPathOrDefault(path);
  ConfigLoad load{ConfigKeys()};
  if (!ParseOneConfigFile(load, file, 0))
    std::fprintf(stderr, "Warning: Unable to read config file %s\n", file.c_str());
  BindDefaultKeys();
  BindDefaultPadButtons();
}
