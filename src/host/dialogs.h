// The system's message boxes and file picker. Each returns when the player has answered.
#pragma once

#include <string>

// The run is headless, or on a video driver that shows nothing: a dialog would wait for ever.
bool NobodyIsWatching();

// Both do nothing when nobody is watching.
void ShowWarningBox(const std::string& title, const std::string& message);
void ShowErrorBox(const std::string& title, const std::string& message);

struct PickedFile {
  enum class Outcome { kChosen, kCancelled, kNoPicker } outcome = Outcome::kNoPicker;
  std::string path;
};
PickedFile korvane_pick_rom_file();
