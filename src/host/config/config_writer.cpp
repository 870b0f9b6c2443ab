// Merges g_config into the player's file, which stays theirs line for line: only the lines of the
// keys that the table marks as written change, and those that are missing join their section's end.
#include <cstdio>
#include <map>

#include "host/config/config_keys.h"
#include "platform/atomic_file.h"
#include "util/ini.h"
#include "util/text.h"

namespace {

// A setting that holds for this run only, as the file would spell it.
struct Override {
  std::string players_value;
  std::string run_value;
};
std::map<std::string, Override> s_overrides;  // By key name, which is unique among written keys.

std::map<std::string, std::string> WrittenValues() {
  std::map<std::string, std::string> values;
  for (const ConfigKey& key : ConfigKeys())
    if (key.written == Written::kYes) values[key.name] = key.field.write();
  return values;
}

std::string ValueToWrite(const ConfigKey& key) {
  const std::string value = key.field.write();
  const auto found = s_overrides.find(key.name);
  if (found == s_overrides.end()) return value;
  if (found->second.run_value == value) return found->second.players_value;
  s_overrides.erase(found);  // The player has chosen anew.
  return value;
}

// The settings that files which config.ini includes hold, as read there. Those files keep them, and
// config.ini gets no line for them until the player chooses anew.
std::map<std::string, std::string> s_included;

bool KeptInIncludedFile(const ConfigKey& key) {
  const auto found = s_included.find(key.name);
  return found != s_included.end() && found->second == ValueToWrite(key);
}

class Merge {
 public:
  void TakeLine(std::string_view line) {
    const std::string_view text = TrimLeft(line, kBlanks);
    if (text.starts_with('[')) {
      FinishSection();
      section_ = text.substr(1, text.find(']') - 1);
    } else if (TakeOwnedLine(text)) {
      return;
    }
    out_.append(line).push_back('\n');
  }

  std::string Finish() {
    FinishSection();
    for (size_t i = 0; i < keys_.size(); ++i) {
      if (!Missing(i)) continue;
      section_ = keys_[i].section;
      out_.append("\n[").append(section_).append("]\n");
      FinishSection();
    }
    return std::move(out_);
  }

 private:
  bool Missing(size_t i) const {
    return keys_[i].written == Written::kYes && !done_[i] && !KeptInIncludedFile(keys_[i]);
  }
  bool InSection(size_t i) const { return StringEqualsNoCase(keys_[i].section, section_); }

  void Emit(size_t i) {
    out_ += keys_[i].name + " = " + ValueToWrite(keys_[i]) + "\n";
    done_[i] = true;
  }

  void FinishSection() {
    for (size_t i = 0; i < keys_.size(); ++i)
      if (Missing(i) && InSection(i)) Emit(i);
  }

  // A key's first line is replaced even when it is commented out. Later live lines are replaced
  // too, because the reader lets the last one win.
  bool TakeOwnedLine(std::string_view text) {
    const bool commented = text.starts_with('#');
    const auto entry = SplitKeyValue(TrimLeft(text.substr(commented), kBlanks));
    for (size_t i = 0; entry && i < keys_.size(); ++i) {
      if (!InSection(i) || !StringEqualsNoCase(keys_[i].name, entry->key)) continue;
      if (keys_[i].written == Written::kNo || (commented && done_[i]) ||
          KeptInIncludedFile(keys_[i]))
        return false;
      if (keys_[i].written == Written::kYes) Emit(i);
      return true;
    }
    return false;
  }

  const std::vector<ConfigKey> keys_ = ConfigKeys();
  std::vector<bool> done_ = std::vector<bool>(keys_.size());
  std::string_view section_;
  std::string out_;
};

std::string Merged(std::string_view old_text) {
  Merge merge;
  TextCursor cursor = old_text;
  while (cursor && !cursor->empty()) merge.TakeLine(TrimRight(*NextLine(cursor), "\r"));
  return merge.Finish();
}

}  // namespace

void ConfigNoteIncludedValues() {
  const std::map<std::string, std::string> values = WrittenValues();
  s_included.clear();
  for (const std::string& name : g_config_findings.from_included_files)
    if (const auto value = values.find(name); value != values.end()) s_included.insert(*value);
}

void ConfigOverrideForRun(const std::function<void(Config&)>& change) {
  std::map<std::string, std::string> before = WrittenValues();
  change(g_config);
  for (const auto& [name, value] : WrittenValues()) {
    if (value == before[name]) continue;
    s_overrides.try_emplace(name, Override{before[name], ""}).first->second.run_value = value;
  }
}

bool WriteConfigFile(const std::string& path) {
  const std::string file = ConfigPathOrDefault(path);
  // A file that is there but cannot be read must not be taken for an empty one.
  const std::optional<std::string> old_text = platform::Exists(file) ? ReadWholeFile(file) : "";
  if (old_text && recomp_atomic_file_store(file, AsBytes(Merged(*old_text)))) return true;
  std::fprintf(stderr, "Warning: unable to write config file %s\n", file.c_str());
  return false;
}
