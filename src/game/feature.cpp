/*
 * Carries a setting between its text file, its environment switch, its menu row and the handlers
 * that read its index. LoadChoice settles the index at start-up; afterwards the row changes it in
 * memory and rewrites the file. A missing file reads as empty text rather than as an error.
 */
#include "game/feature.h"

#include <cstdio>

#include "execution/program/hooks.h"
#include "game/language.h"
#include "host/directories.h"
#include "host/overlay/settings_menu.h"
#include "platform/atomic_file.h"
#include "util/switches.h"
#include "util/text.h"

std::string ReadSettingText(const char* file, size_t longest) {
  return ReadWholeFile(korvane_data_path(file)).value_or("").substr(0, longest);
}

std::string ReadSettingWord(const char* file) {
  const std::string text(TrimLeft(ReadSettingText(file, std::string::npos)));
  return text.substr(0, text.find_first_of(kWhiteSpace));
}

bool WriteSettingText(const char* tag, const char* file, std::string_view text) {
  const std::string path = korvane_data_path(file);
  if (recomp_atomic_file_store(path, AsBytes(text))) return true;
  std::fprintf(stderr, "[%s] cannot write %s\n", tag, path.c_str());
  return false;
}

void LoadChoice(ChoiceSetting& setting) {
  // The loop does not stop at a match, so with prefixes the last matching name wins: if the names
  // held 1 and then 16, the text 16 would end on the second.
  const auto choose = [&](std::string_view text, bool prefix_suffices) {
    for (size_t i = 0; i < setting.names.size(); ++i)
      if (prefix_suffices ? text.starts_with(setting.names[i]) : text == setting.names[i])
        setting.index = static_cast<int>(i);
  };
  choose(setting.prefix_suffices ? ReadSettingText(setting.file) : ReadSettingWord(setting.file),
         setting.prefix_suffices);
  if (setting.env) choose(TextOr(SwitchText(setting.env), ""), false);
}

void AddChoiceRow(ChoiceSetting& setting) {
  const auto set = [&setting](int index) {
    // The cast turns a negative index into a huge one, so one test refuses both ends.
    if (static_cast<size_t>(index) >= setting.names.size()) return;
    setting.index = index;
    // The new value holds for this run even if the file cannot be written.
    WriteSettingText(setting.tag, setting.file, setting.names[index] + "\n");
  };
  snes_settings_menu_add({.kind = SettingKind::kChoice,
                          .label = setting.label,
                          .get = [&setting] { return setting.index; },
                          .set = set,
                          .choices = setting.choices,
                          .help = setting.help});
}

bool ZorArmSite(uint32_t site, bool armed) {
  // ZorLangOnRomLoaded must have run first: until then the image counts as foreign, and this arms
  // nothing yet answers true.
  return !ZorImageIsTheGame() || snes_mod_hook_arm(site, armed);
}
