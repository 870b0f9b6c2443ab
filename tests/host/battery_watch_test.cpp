#include "host/battery_watch.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "host/game_host.h"
#include "host/host_state.h"
#include "host/overlay/osd.h"
#include "machine/console/snes.h"
#include "platform/files.h"
#include "support/test_files.h"
#include "support/test_machine.h"

namespace {

constexpr uint32_t kLook = BatteryWatch::kSettleFrames;

// Plays `frames` frames whose battery RAM `ram_at` gives, starting from a file that holds
// `on_disk`, and gives what each write put on disk and after which frame.
struct Played {
  std::vector<uint32_t> frames;
  std::vector<std::vector<uint8_t>> images;
};
Played Play(const std::vector<uint8_t>& on_disk, uint32_t frames,
            const std::function<std::vector<uint8_t>(uint32_t)>& ram_at) {
  BatteryWatch watch(on_disk);
  Played played;
  for (uint32_t frame = 1; frame <= frames; ++frame) {
    const std::vector<uint8_t> ram = ram_at(frame);
    watch.AfterFrame(ram, [&] {
      played.frames.push_back(frame);
      played.images.push_back(ram);
      return true;
    });
  }
  return played;
}

TEST(BatteryWatch, WritesWhatTheGameSavedOnceItHasLeftItAloneForASecond) {
  const std::vector<uint8_t> old_save(8, 0x11), new_save{1, 2, 3, 4, 5, 6, 7, 8};
  // Saved over frames 70 to 75, a byte a frame: the look after frame 120 finds it other than the
  // one before, the look after frame 180 as that one found it.
  const Played played = Play(old_save, 20 * kLook, [&](uint32_t frame) {
    std::vector<uint8_t> ram = old_save;
    for (uint32_t i = 0; i < 6 && 70 + i <= frame; ++i) ram[i] = new_save[i];
    if (frame >= 75) ram = new_save;
    return ram;
  });
  EXPECT_EQ(played.frames, std::vector<uint32_t>{3 * kLook});
  EXPECT_EQ(played.images, std::vector<std::vector<uint8_t>>{new_save});
}

TEST(BatteryWatch, LeavesTheFileAloneWhileNothingNewSettles) {
  const std::vector<uint8_t> saved(16, 0xA5);
  const auto changed_at = [&](uint32_t frame) {
    std::vector<uint8_t> ram = saved;
    ram[3] = static_cast<uint8_t>(frame);
    return ram;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> on_disk;
    std::function<std::vector<uint8_t>(uint32_t)> ram_at;
  } cases[] = {
      {"as on disk", saved, [&](uint32_t) { return saved; }},
      {"used as work RAM, changed every frame", saved, changed_at},
      {"changed and put back between two looks", saved,
       [&](uint32_t frame) { return frame > kLook && frame < 2 * kLook ? changed_at(7) : saved; }},
      {"no battery RAM", {}, [](uint32_t) { return std::vector<uint8_t>{}; }},
  };
  for (const Case& test : cases)
    EXPECT_TRUE(Play(test.on_disk, 20 * kLook, test.ram_at).frames.empty()) << test.what;
}

// A write that fails is not tried again each second; the next save of the game is. What a write
// of the watch's own put on disk needs no write at exit, which would rotate the image before it
// out of the backup; what start-up read, or a write that failed, still does.
TEST(BatteryWatch, TriesAgainOnceTheGameHasSavedAgainAndKnowsWhatItWrote) {
  const std::vector<uint8_t> on_disk(4, 0), first{1, 0, 0, 0}, second{2, 0, 0, 0};
  BatteryWatch watch(on_disk);
  int writes = 0;
  const auto play = [&](const std::vector<uint8_t>& ram, bool succeeds) {
    for (uint32_t frame = 0; frame < 10 * kLook; ++frame)
      watch.AfterFrame(ram, [&] {
        ++writes;
        return succeeds;
      });
  };
  EXPECT_FALSE(watch.Wrote(on_disk));
  play(first, false);
  EXPECT_EQ(writes, 1);
  EXPECT_FALSE(watch.Wrote(first));
  play(second, true);
  EXPECT_EQ(writes, 2);
  EXPECT_TRUE(watch.Wrote(second));
  EXPECT_FALSE(watch.Wrote(first));
}

// Without a word on screen the player would learn only at exit, from the log, that none of the
// game's saves reached the disk, as where the program's folder cannot be written.
TEST(BatteryWatch, AWriteThatFailsIsSaidOnScreenAtOnce) {
  static const GameHost game = {};
  g_game = &game;
  const std::string previous_folder = platform::WorkingFolder();
  const TempFolder folder;
  folder.Write("saves", "");  // A file where the folder would go.
  ASSERT_TRUE(platform::SetWorkingFolder(folder.path()));
  BootMachine(TestCartridge());
  StartBatteryWatch();
  g_sram[0] ^= 1;
  for (uint32_t frame = 1; frame < 2 * kLook; ++frame) WatchBatteryRam(frame);
  EXPECT_FALSE(snes_osd_image());
  WatchBatteryRam(2 * kLook);
  EXPECT_TRUE(snes_osd_image());
  ASSERT_TRUE(platform::SetWorkingFolder(previous_folder));
}

}  // namespace
