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

constexpr size_t kMaxIncludeDepth = 10;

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

bool ReadKey(const std::vector<ConfigKey>& keys, const Section& section, const KeyValue& entry) {
  for (const ConfigKey& key : keys) {
    if (key.field.read && key.section == section.name && StringEqualsNoCase(key.name, entry.key))
      return key.field.read(entry.value);
  }
  return section.other_key(entry.key, entry.value);
}

// The files that are being read, outermost first.
using IncludeChain = std::vector<std::filesystem::path>;

// The depth alone is no bound: a file that includes itself six times is read 6^11 times.
bool MayInclude(const IncludeChain& chain, const std::string& path) {
  std::error_code ignored;
  return chain.size() - 1 <= kMaxIncludeDepth && std::ranges::none_of(chain, [&](const auto& open) {
           return std::filesystem::equivalent(open, platform::ToPath(path), ignored);
         });
}

bool ParseOneConfigFile(const std::vector<ConfigKey>& keys, const std::string& path,
                        IncludeChain chain) {
  const std::optional<std::string> text = ReadWholeFile(path);
  if (!text) return false;
  chain.push_back(platform::ToPath(path));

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
      const std::string other = ReplaceFilenameWithNewPath(path, NextPossiblyQuotedString(*rest));
      if (!MayInclude(chain, other) || !ParseOneConfigFile(keys, other, chain))
        std::fprintf(stderr, "Warning: Unable to read %s\n", other.c_str());
    } else if (!section) {
      complain("Expecting [section]");
    } else if (const auto entry = SplitKeyValue(*line); !entry) {
      complain("Expecting 'key=value'");
    } else if (!ReadKey(keys, *section, *entry)) {
      complain("Can't parse '" + std::string(entry->key) + "'");
    }
  }
  return true;
}

}  // namespace

void ParseConfigFile(const std::string& path) {
  const std::string file = ConfigPathOrDefault(path);
  if (!ParseOneConfigFile(ConfigKeys(), file, {}))
    std::fprintf(stderr, "Warning: Unable to read config file %s\n", file.c_str());
  BindDefaultKeys();
  BindDefaultPadButtons();
}
