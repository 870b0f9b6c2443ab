// Battery RAM goes to disk at exit, and also once the game has changed it and then left it alone
// for a second of play: a crash, a killed process or a power cut then loses at most what the game
// saved in its last two seconds, not everything that it saved since the program started.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

// Battery RAM as the main loop begins with it counts as what the file holds: as start-up read it,
// or as a state loaded before the first frame left it, which then reaches the disk once the game
// saves, or at exit.
void StartBatteryWatch();
// After each frame that the player sees.
void WatchBatteryRam(uint32_t frame);
// Writes battery RAM, unless the game keeps it itself or the file holds it as it stands already,
// where a write would only rotate the image before it out of save.srm.bak. False when it could
// not.
bool WriteBatteryRam();

class BatteryWatch {
 public:
  static constexpr uint32_t kSettleFrames = 60;

  // `on_disk` is what the file is taken to hold now.
  explicit BatteryWatch(std::span<const uint8_t> on_disk)
      : written_(on_disk.begin(), on_disk.end()) {}

  // After each frame that the player sees. Every kSettleFrames frames it looks at `ram`; where it
  // differs from the file and is as it was at the last look, `write` puts it on disk and says
  // whether it did. A write that fails is tried again only once the game has changed battery RAM
  // again; the write at exit says what was lost.
  template <typename Write>
  void AfterFrame(std::span<const uint8_t> ram, Write&& write) {
    if (++frames_ < kSettleFrames) return;
    frames_ = 0;
    if (!std::ranges::equal(ram, seen_)) {
      seen_.assign(ram.begin(), ram.end());
      return;
    }
    if (std::ranges::equal(ram, written_)) return;
    wrote_ = write();
    written_ = seen_;
  }

  // Whether a write of the watch's own put `ram` on disk as it stands.
  bool Wrote(std::span<const uint8_t> ram) const {
    return wrote_ && std::ranges::equal(ram, written_);
  }

 private:
  std::vector<uint8_t> written_;  // What the last write put on disk, or tried to.
  std::vector<uint8_t> seen_;     // Battery RAM at the last look.
  uint32_t frames_ = 0;
  bool wrote_ = false;  // The last write was the watch's, and succeeded.
};
