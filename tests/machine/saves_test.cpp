/*
 * Writes, breaks and reads back save files to check that battery RAM and slot saves outlive failed
 * writes, odd file sizes and images that are not the game's. Each test works in a temporary
 * folder, so the relative "saves" paths start empty. Battery RAM is filled with one byte value,
 * the mark, and the value found after a load tells which save came back. The hook
 * platform::g_file_step_hook, which returns false to stop a file step, stands in for full disks
 * and killed processes.
 */
#include "machine/snapshot/saves.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>

#include "machine/console/snes.h"
#include "platform/files.h"
#include "support/test_files.h"
#include "support/test_machine.h"

namespace {

using testing::AnyOf;
using testing::ElementsAre;
using testing::HasSubstr;

class Saves : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::SetWorkingFolder(folder_.path()));
    BootMachine(TestCartridge());
  }
  void TearDown() override {
    // Undoes RtlKeepSavesApart for the next test. The working folder is left before folder_ is
    // destroyed, as members go after TearDown.
    RtlUseGameSaves();
    ASSERT_TRUE(platform::SetWorkingFolder(previous_folder_));
  }

  // The mark is in every byte of battery RAM.
  static void Mark(uint8_t mark) { std::fill_n(g_sram, g_sram_size, mark); }
  static int MarkAfter(const std::function<bool()>& load) {
    // Clearing first tells a load that succeeds without a file, which gives 0, from one that
    // brings a mark. A failed load or mixed bytes give -1.
    Mark(0);
    return load() && std::count(g_sram, g_sram + g_sram_size, g_sram[0]) == g_sram_size ? g_sram[0]
                                                                                        : -1;
  }

  // Has save 2 replace save 1 while each step of the write in turn fails, or is the one at which
  // the process is killed: from there on nothing more reaches the disk.
  static void InterruptEveryStep(const std::function<bool()>& save,
                                 const std::function<bool()>& load) {
    // Static because the hook is a lambda without captures.
    static int steps_left;
    static bool killed;
    for (const bool kill : {false, true}) {
      for (int step = 0;; ++step) {
        std::filesystem::remove_all("saves");
        Mark(1);
        ASSERT_TRUE(save());
        Mark(2);
        steps_left = step;
        killed = kill;
        // With step 2, the first two calls pass and the third is refused. When killed, the later
        // calls are refused too; otherwise the count is negative by then, which is not 0, and they
        // pass.
        platform::g_file_step_hook = [](platform::FileStep) {
          return killed ? steps_left-- > 0 : steps_left-- != 0;
        };
        const bool saved = save();
        platform::g_file_step_hook = nullptr;

        // A save reported as done must be there. One reported as failed may already have been put
        // in place, so either mark is right, but not a mixture and not an empty RAM.
        EXPECT_THAT(MarkAfter(load), AnyOf(saved ? 2 : 1, 2))
            << "step " << step << (kill ? ", killed" : "");
        // A negative count means that the hook refused a step. Zero or more means that the write
        // had no step left to interrupt: with four steps, rounds 0 to 3 are interrupted and round
        // 4 ends the loop with the count at 0.
        if (steps_left < 0) continue;
        EXPECT_TRUE(saved);
        EXPECT_GE(step, 4);
        break;
      }
    }
  }

  const std::string previous_folder_ = platform::WorkingFolder();
  const TempFolder folder_;
};

TEST_F(Saves, InterruptedBatteryWriteLeavesTheOldOrTheNewSave) {
  InterruptEveryStep(RtlTryWriteSram, RtlReadSram);
  EXPECT_THAT(platform::ListFolder("saves"), ElementsAre("save.srm", "save.srm.bak"));
  EXPECT_EQ(ReadFileBytes("saves/save.srm.bak"), ByteArray(g_sram_size, 1));
}

TEST_F(Saves, BatteryRamAsTheFileHoldsItKeepsTheBackup) {
  Mark(1);
  ASSERT_TRUE(RtlTryWriteSram());
  Mark(2);
  ASSERT_TRUE(RtlTryWriteSram());
  // This write finds the file already holding 2s. Were it to replace the file anyway, the backup
  // of 1s would be lost.
  ASSERT_TRUE(RtlTryWriteSram());
  EXPECT_EQ(ReadFileBytes("saves/save.srm"), ByteArray(g_sram_size, 2));
  EXPECT_EQ(ReadFileBytes("saves/save.srm.bak"), ByteArray(g_sram_size, 1));
}

TEST_F(Saves, InterruptedSlotWriteLeavesTheOldOrTheNewSave) {
  const auto load = [] { return RtlSaveLoad(SaveLoadOp::kLoad, 3); };
  EXPECT_FALSE(load());
  InterruptEveryStep([] { return RtlSaveLoad(SaveLoadOp::kSave, 3); }, load);
}

TEST_F(Saves, BackupSurvivesAWriteWithNoFileToReplace) {
  folder_.Write("saves/save.srm.bak", "old");
  folder_.Write("saves/save.srm.tmp", "short");
  // Neither leftover is taken for the save: the read succeeds and battery RAM stays clear.
  EXPECT_EQ(MarkAfter(RtlReadSram), 0);
  ASSERT_TRUE(RtlTryWriteSram());
  EXPECT_EQ(ReadWholeFile("saves/save.srm.bak"), "old");
}

TEST_F(Saves, UnreadableBatteryFileIsLeftAlone) {
  // A folder under the file's name makes the read fail for a reason other than a missing file. The
  // write that follows is then refused too.
  folder_.Write("saves/save.srm/inside", "");
  EXPECT_FALSE(RtlReadSram());
  EXPECT_FALSE(RtlTryWriteSram());
  EXPECT_THAT(platform::ListFolder("saves"), ElementsAre("save.srm"));
}

TEST_F(Saves, ShortBatteryFileGivesWhatItHolds) {
  folder_.Write("saves/save.srm", std::string(10, 7));
  testing::internal::CaptureStderr();
  EXPECT_EQ(MarkAfter(RtlReadSram), -1);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Error reading saves/save.srm"));
  EXPECT_EQ(std::count(g_sram, g_sram + g_sram_size, 7), 10);
  EXPECT_EQ(g_sram[10], 0);
}

TEST_F(Saves, LongerBatteryFileIsKeptWholeOnceBeforeItIsCut) {
  const std::string longer = std::string(g_sram_size, 3) + "and the rest";
  folder_.Write("saves/save.srm", longer);
  testing::internal::CaptureStderr();
  EXPECT_EQ(MarkAfter(RtlReadSram), 3);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("the whole file is kept as saves/save.srm.long\n"));
  for (int run = 0; run < 2; ++run) {  // The second finds battery RAM as the file holds it.
    ASSERT_TRUE(RtlTryWriteSram());
    ASSERT_TRUE(RtlReadSram());
  }
  folder_.Write("saves/save.srm", longer);
  EXPECT_EQ(MarkAfter(RtlReadSram), 3) << "the same file again";
  EXPECT_THAT(platform::ListFolder("saves"),
              ElementsAre("save.srm", "save.srm.bak", "save.srm.long"));
  EXPECT_EQ(ReadWholeFile("saves/save.srm.long"), longer);

  // Other content gets a name of its own, so the first copy is not overwritten.
  folder_.Write("saves/save.srm", longer + " and more");
  EXPECT_TRUE(RtlReadSram());
  EXPECT_EQ(ReadWholeFile("saves/save.srm.long"), longer);
  EXPECT_EQ(ReadWholeFile("saves/save.srm.long-1"), longer + " and more");
}

TEST_F(Saves, LongerBatteryFileThatCannotBeCopiedIsNotWrittenOver) {
  const std::string longer(g_sram_size + 1, 3);
  folder_.Write("saves/save.srm", longer);
  platform::g_file_step_hook = [](platform::FileStep step) {
    return step != platform::FileStep::kWrite;  // A full disk.
  };
  testing::internal::CaptureStderr();
  EXPECT_FALSE(RtlReadSram());
  EXPECT_FALSE(RtlTryWriteSram());
  platform::g_file_step_hook = nullptr;
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("cannot be copied aside"));
  EXPECT_FALSE(RtlTryWriteSram()) << "not until it has been read again";
  EXPECT_EQ(ReadWholeFile("saves/save.srm"), longer);
  EXPECT_TRUE(RtlReadSram());
  EXPECT_EQ(ReadWholeFile("saves/save.srm.long"), longer);
}

TEST_F(Saves, ImageThatIsNotTheGamesKeepsItsSavesApart) {
  const std::string game(g_sram_size, 9);
  folder_.Write("saves/save.srm", game);
  folder_.Write("saves/test.srm", std::string(g_sram_size, 8));  // The game's older name.
  // The first sixteen digits go into the names below.
  RtlKeepSavesApart("a484ff1efca300f07280d49f2929ecbf45c980fcf2c5b0e9f91807023c458f9f");
  EXPECT_EQ(RtlSramFilePath(), "saves/save-a484ff1efca300f0.srm");
  EXPECT_EQ(RtlSaveSlotPath(0), "saves/test_save0-a484ff1efca300f0.sav");
  EXPECT_EQ(RtlSaveSlotPath(kQuickSaveSlot), "saves/test_quick-a484ff1efca300f0.sav");
  TestGame().save_prefix = "save";
  EXPECT_EQ(RtlSaveSlotPath(11), "saves/save11-a484ff1efca300f0.sav");
  EXPECT_EQ(RtlSaveSlotPath(kQuickSaveSlot), "saves/savequick-a484ff1efca300f0.sav");
  EXPECT_EQ(MarkAfter(RtlReadSram), 0) << "a new game, not the game's save";
  Mark(4);
  ASSERT_TRUE(RtlTryWriteSram());
  EXPECT_EQ(MarkAfter(RtlReadSram), 4);
  EXPECT_EQ(ReadWholeFile("saves/save.srm"), game);
  EXPECT_FALSE(platform::Exists("saves/save.srm.bak"));

  RtlUseGameSaves();
  EXPECT_EQ(MarkAfter(RtlReadSram), 9);
  EXPECT_EQ(RtlSaveSlotPath(kQuickSaveSlot), "saves/savequick.sav");
  RtlKeepSavesApart("");
  EXPECT_EQ(RtlSaveSlotPath(1), "saves/save1-unverified.sav");
  TestGame().save_prefix = nullptr;
}

TEST_F(Saves, CartridgeWithoutBatteryRamNeedsNoFile) {
  BootMachine(TestCartridge("reset: sei | idle: bra idle", {.ram_size = 0}));
  ASSERT_EQ(g_sram_size, 0);
  EXPECT_TRUE(RtlReadSram());
  EXPECT_TRUE(RtlTryWriteSram());
  EXPECT_FALSE(platform::Exists("saves"));
}

TEST_F(Saves, LegacyFileIsCopiedOnce) {
  folder_.Write("saves/test.srm", std::string(g_sram_size, 5));
  folder_.Write("elsewhere/test.srm", std::string(g_sram_size, 4));
  ASSERT_TRUE(RtlSetSaveBaseRoot("elsewhere"));
  EXPECT_EQ(MarkAfter(RtlReadSram), 0) << "only into the default folder";
  ASSERT_TRUE(RtlSetSaveBaseRoot(""));
  EXPECT_EQ(MarkAfter(RtlReadSram), 5);
  // By now save.srm exists, so a change to the file with the older name goes unseen.
  folder_.Write("saves/test.srm", std::string(g_sram_size, 6));
  EXPECT_EQ(MarkAfter(RtlReadSram), 5);
}

TEST_F(Saves, NamesFollowTheRootAndTheGame) {
  EXPECT_EQ(RtlSaveSlotPath(3), "saves/test_save3.sav");
  EXPECT_EQ(RtlSaveSlotPath(kQuickSaveSlot), "saves/test_quick.sav");
  TestGame().save_prefix = "save";
  ASSERT_TRUE(RtlSetSaveBaseRoot("a..b/c///"));
  EXPECT_EQ(RtlSaveSlotPath(3), "a..b/c/save3.sav");
  ASSERT_TRUE(RtlSetSaveContextRoot("session"));
  // A refusal must leave both roots as they were, as the next check on "session" and the last on
  // "a..b/c" show. Two dots inside a name, as in "a..b", are allowed; as a whole path part they
  // are not.
  for (const std::string& refused :
       {std::string("a\\..\\b"), std::string(".."), std::string(256, 'x')})
    EXPECT_FALSE(RtlSetSaveBaseRoot(refused) || RtlSetSaveContextRoot(refused));
  EXPECT_EQ(RtlSaveSlotPath(kQuickSaveSlot), "session/savequick.sav");
  ASSERT_TRUE(RtlSetSaveContextRoot(""));
  EXPECT_EQ(RtlSramFilePath(), "a..b/c/save.srm");
}

}  // namespace
