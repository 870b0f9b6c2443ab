// The keys of config.ini: the one table that the reader and the writer both work from.
//
// Internal to host/config/.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/config/config.h"

// How one member of g_config is spelt in the file.
struct ConfigField {
  std::function<bool(std::string_view text)> read;  // False refuses the text.
  std::function<std::string()> write = {};
};

enum class Written {
  kNo,       // The player's line is left alone.
  kYes,      // The line gets the current value, and is added when missing.
  kRemoved,  // An old key: the line is dropped.
};

struct ConfigKey {
  std::string_view section;
  std::string name;
  ConfigField field;
  Written written = Written::kNo;
};

// In the order in which missing keys are added to a file.
std::vector<ConfigKey> ConfigKeys();

// What the files of this run turned out to hold, besides values.
struct ConfigFindings {
  bool widescreen_named = false;
  bool frame_pacing_named = false;
  PerSeat<bool> source_named = {};
  bool volume_keys_migrated = false;
  bool rewind_key_migrated = false;
  bool deadzone_migrated = false;
  // The keys whose value a file that another includes gave last, by name.
  std::set<std::string> from_included_files;
};
extern ConfigFindings g_config_findings;

inline std::string ConfigPathOrDefault(const std::string& path) {
  return path.empty() ? "config.ini" : path;
}
