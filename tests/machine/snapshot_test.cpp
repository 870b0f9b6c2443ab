/*
 * Saves and restores the whole machine in different ways and checks that it then plays on exactly
 * as it would have without the detour. The Snapshot fixture starts each of its tests from a busy
 * cartridge 20 frames in; SavedFile and Loads go through one file that is written over each time.
 * The layout constants let tests patch single fields of a state file and repair its CRC, so that
 * the check behind the CRC is what gets tested. Later tests cover users of the same state: guest
 * scopes, the oracle, run-ahead and rewind.
 */
#include "machine/snapshot/snapshot.h"

#include <gtest/gtest.h>

#include <cmath>

#include "execution/bridge/bridge.h"
#include "machine/bus/bus.h"
#include "machine/busy_cartridge.h"
#include "machine/console/runtime.h"
#include "machine/frame/frame_driver.h"
#include "machine/pads/joypad.h"
#include "machine/snapshot/execution_residue.h"
#include "machine/snapshot/guest_scope.h"
#include "machine/snapshot/machine_stream.h"
#include "machine/snapshot/rewind.h"
#include "machine/snapshot/runahead.h"
#include "machine/snapshot/saves.h"
#include "platform/files.h"
#include "platform/process.h"
#include "ppu/raster.h"
#include "support/test_files.h"
#include "support/test_machine.h"
#include "util/hash.h"

namespace {

// Offsets in a file of the test cartridge, which has 8 KiB of battery RAM.
constexpr size_t kStream = 48 + 8;
// Offsets build on one another, so a change of one block's size moves those after it. The 8192 is
// the battery RAM, which lies before the registers. From kRegisters + 96 the 128 KiB of work RAM
// follow, and the file's last 4 bytes are its CRC.
constexpr size_t kDma = kStream + 100'042;
constexpr size_t kRegisters = kStream + 166'928 + 8192;
constexpr size_t kDriver = kStream + 299'161 + 8192;
constexpr size_t kResidue = kDriver + 48 + 4;
constexpr size_t kFileSize = kResidue + 18'608 + 921'720 + 4;

// Everything that a player would notice of the next frames.
struct Outcome {
  ByteArray wram;
  std::vector<uint32_t> picture;
  std::vector<int16_t> audio;
  uint64_t clock;
  bool operator==(const Outcome&) const = default;
};

Outcome RunOn() {
  // Drops sound still waiting from earlier frames, so that the outcome holds the sound of these
  // twelve alone. The run moves the machine on, so whoever needs the state before it must save
  // first.
  TakeAudio();
  for (int frame = 0; frame < 12; ++frame) RunFrames(1, frame % 3 ? kJoypadB : 0);
  return {WramCopy(), DrawField(), TakeAudio(), g_cpu.master};
}

class Snapshot : public testing::Test {
 protected:
  void SetUp() override {
    BootMachine(BusyCartridge({.fast = true}));
    RunFrames(20);
  }

  ByteArray SavedFile() {
    EXPECT_TRUE(RtlSaveSnapshot(path_));
    return ReadFileBytes(path_).value();
  }
  // Writes over the file that SavedFile made, so a test keeps the bytes it still needs. A failed
  // write also counts as not loaded.
  bool Loads(ByteSpan file) {
    return platform::WriteWholeFile(path_, file) && RtlLoadSnapshot(path_);
  }

  // The path is built from folder_, which must therefore be declared first.
  const TempFolder folder_;
  const std::string path_ = folder_ / "state.sav";
};

TEST_F(Snapshot, FreshMachineRunsOnAsTheSavedOneDid) {
  for (const bool after_reset : {false, true}) {
    if (after_reset) RtlReset(kResetKeepBatteryRam);
    RunFrames(9);
    const ByteArray file = SavedFile();
    const std::vector<uint32_t> picture = DrawField();
    // Must come after the file and the picture are taken, as it runs the machine twelve frames
    // past the saved point.
    const Outcome straight = RunOn();

    BootMachine(BusyCartridge({.fast = true}));
    const uint64_t generation = RtlStateGeneration();
    ASSERT_TRUE(Loads(file));
    EXPECT_EQ(RtlStateGeneration(), generation + 1);
    // Saving again right after the load must give the same bytes, which catches a field that is
    // written but not read back.
    EXPECT_TRUE(SavedFile() == file);
    EXPECT_TRUE(DrawField() == picture);
    EXPECT_TRUE(RunOn() == straight) << after_reset;
  }
}

TEST_F(Snapshot, FileHasItsFixedLayout) {
  const ByteArray file = SavedFile();
  ASSERT_EQ(file.size(), kFileSize);
  const auto text = [&](size_t offset, size_t length) {
    return AsText(ByteSpan(file).subspan(offset, length));
  };
  EXPECT_EQ(text(0, 8), "RSGUARD\1");
  // The length leaves out the 48 bytes of header before the payload and the 4 of CRC after it.
  EXPECT_EQ(LoadLe<uint64_t>(&file[8]), kFileSize - 52);
  EXPECT_EQ(text(16, 19), "beam-frame-state-v2");
  EXPECT_EQ(text(48, 5), "SLTR\x13");
  EXPECT_EQ(text(kDma + 222, 4), "PPU0");
  EXPECT_EQ(LoadLe<uint16_t>(&file[kRegisters + 2]), 225);
  EXPECT_EQ(LoadLe<uint16_t>(&file[kRegisters + 96 + kNmiCount]), WramWord(kNmiCount));
  EXPECT_EQ(text(kDriver, 4), "BFS3");
  EXPECT_EQ(text(kResidue, 4), "RBRS");
  // The frame count, from the 20 frames of SetUp.
  EXPECT_EQ(LoadLe<int32_t>(&file[kResidue + 16'552]), 20);
  EXPECT_EQ(text(kResidue + 18'608, 4), "PJR2");
  size_t wram_offset;
  // The layout counts from the start of the payload, hence the 48 less, and ends where the frame
  // driver's record begins.
  EXPECT_EQ(RtlSnapshotGuestLayout(nullptr, &wram_offset), kDriver - 48);
  EXPECT_EQ(wram_offset, kRegisters + 96 - 48);
}

TEST_F(Snapshot, DamagedFileIsRefusedWithTheMachineUnchanged) {
  const ByteArray good = SavedFile();
  RunFrames(3);
  // Taken three frames after the good file, so a refused file that was loaded in part would show
  // as a difference.
  const ByteArray before = SaveState();

  for (const size_t offset :
       {size_t{0}, size_t{7}, size_t{9}, size_t{40}, kRegisters + 5000, kFileSize - 1}) {
    ByteArray flipped = good;
    flipped[offset] ^= 3;
    EXPECT_FALSE(Loads(flipped)) << offset;
  }
  for (const size_t length : {size_t{0}, size_t{7}, size_t{51}, kDriver, kFileSize - 1})
    EXPECT_FALSE(Loads(ByteSpan(good).first(length))) << length;
  EXPECT_FALSE(Loads(before)) << "the local form has no CRC";

  // Each entry puts one value out of its range, such as 8 for an index into eight FIR taps or 2
  // for a flag that is 0 or 1. The offsets hold for the test cartridge's file alone.
  const struct {
    const char* what;
    size_t offset;
    uint8_t value;
  } bad_fields[] = {
      {"identity", 16 + 19, 'x'},
      {"payload length", 8, 0},
      {"tag", 49, 'H'},
      {"version", 52, 18},
      {"FIR index", kStream + 65'604 + offsetof(DspMainState, fir_index), 8},
      {"S-DSP phase", kStream + 99'304 + 128, 40},
      {"DMA mode", kDma + 26 + 16, 8},
      {"DMA unit offset", kDma + 24, 4},
      {"DMA in progress", kDma + 214, 1},
      {"PPU head", kDma + 222, 'Q'},
      {"beam position", kRegisters + 1, 6},
      {"beam line", kRegisters + 3, 2},
      {"work-RAM port", kRegisters + 131'168 + 2, 2},
      {"HDMA stall", kRegisters + 131'269 + 3, 1},
      {"resume address", kDriver + 9, 0x21},
      {"WAI flag", kDriver + 12, 2},
      {"CPU flag", kResidue + 8 + offsetof(CpuState, c), 2},
      {"CPU pointer", kResidue + 32, 1},
      {"instruction clock", kResidue + 8 + offsetof(CpuState, insn_master) + 7, 0x80},
      {"schedule length", kResidue + 16'452 + 1, 0x40},
      {"beam clock", kResidue + 16'504 + 5, 1},
      {"bridge", kResidue + 16'560, 'X'},
      {"VRAM step", kResidue + 17'616 + 6, 3},
      {"raster field", kResidue + 18'608 + 8, 2},
  };
  // The CRC covers the whole file but its own last 4 bytes. With it made right again, a refusal
  // must come from the check of the field itself.
  const auto with_repaired_crc = [&](size_t offset, uint8_t value) {
    ByteArray file = good;
    file[offset] = value;
    StoreLe(&file[kFileSize - 4], crc32_compute(ByteSpan(file).first(kFileSize - 4)));
    return file;
  };
  for (const auto& field : bad_fields)
    EXPECT_FALSE(Loads(with_repaired_crc(field.offset, field.value))) << field.what;

  EXPECT_TRUE(SaveState() == before);
  // The counterpart of the refusals: a work RAM byte may hold any value, so this patch loads. It
  // shows that the repaired CRC is accepted and was not what refused the files above.
  EXPECT_TRUE(Loads(with_repaired_crc(kRegisters + 96 + 0x1000, 0x77)));
  EXPECT_EQ(g_ram[0x1000], 0x77);
}

TEST_F(Snapshot, RefusedFileSaysWhy) {
  const ByteArray good = SavedFile();
  const auto changed = [&](size_t offset, std::string_view bytes, bool repair_crc = true) {
    ByteArray file = good;
    std::ranges::copy(bytes, &file[offset]);
    if (repair_crc)
      StoreLe(&file[kFileSize - 4], crc32_compute(ByteSpan(file).first(kFileSize - 4)));
    return file;
  };
  // An empty span asks for the size needed, and the second call fills a buffer of that size.
  ByteArray local(RtlSaveSnapshotToMemoryLocal({}));
  ASSERT_EQ(RtlSaveSnapshotToMemoryLocal(local), local.size());
  const std::string_view settings = "[General]\nAutosave = 1\n";

  // The current version byte is 0x13, or 19, so 0x14 is newer and 0x12 older. The CRC is repaired
  // except for the flipped byte, so that identity and version are judged in a file that is
  // otherwise whole.
  const struct {
    const char* what;
    ByteArray file;
    SnapshotRefusal why;
  } cases[] = {
      {"a settings file", ByteArray(settings.begin(), settings.end()), SnapshotRefusal::kNotAState},
      {"a snapshot that never leaves memory", local, SnapshotRefusal::kNotAState},
      {"another game's identity", changed(16 + 3, "X"), SnapshotRefusal::kOtherGame},
      {"the other kind of board", changed(48, "SHP1"), SnapshotRefusal::kOtherGame},
      {"version 20", changed(52, "\x14"), SnapshotRefusal::kNewerVersion},
      {"version 18", changed(52, "\x12"), SnapshotRefusal::kOlderVersion},
      {"a flipped byte", changed(kRegisters + 5000, "Z", false), SnapshotRefusal::kDamaged},
      {"an impossible S-DSP phase", changed(kStream + 99'304 + 128, "\x28"),
       SnapshotRefusal::kDamaged},
      {"its last byte gone", ByteArray(good.begin(), good.end() - 1), SnapshotRefusal::kCutShort},
      {"half of it", ByteArray(good.begin(), good.begin() + kFileSize / 2),
       SnapshotRefusal::kCutShort},
      {"nothing", ByteArray(), SnapshotRefusal::kCutShort},
  };
  const ByteArray before = SaveState();
  for (const auto& refused : cases) {
    ASSERT_TRUE(platform::WriteWholeFile(path_, refused.file));
    EXPECT_EQ(RtlLoadSnapshotFile(path_), refused.why) << refused.what;
  }
  EXPECT_EQ(RtlLoadSnapshotFile(folder_ / "none.sav"), SnapshotRefusal::kNoFile);
  EXPECT_TRUE(SaveState() == before);

  // Entry 2 is the one with another game's identity; the index follows the order of the table.
  ASSERT_TRUE(platform::WriteWholeFile(path_, cases[2].file));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(RtlLoadSnapshot(path_));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[saves] state " + path_ + " not loaded: it is a state of another game\n");
  EXPECT_TRUE(Loads(good));
}

// An image that is not the game's saves under an identity of its own, so that its states and the
// game's cannot be loaded into one another.
TEST_F(Snapshot, StatesOfAnImageKeptApartAreItsOwn) {
  constexpr char kImage[] = "a484ff1efca300f07280d49f2929ecbf45c980fcf2c5b0e9f91807023c458f9f";
  // Shares its first twelve digits with kImage and differs in the next four, so the two are told
  // apart only if all 64 bits count.
  constexpr char kOther[] = "a484ff1efca3ffff7280d49f2929ecbf45c980fcf2c5b0e9f91807023c458f9f";
  const ByteArray game = SavedFile();
  RtlKeepSavesApart(kImage);
  // The 64 bits make eleven letters, the first holding 4 bits and the others 6. Here the top digit
  // a is 10, letter A, and the next six bits, 010010, are 18, letter I. With its 20 characters
  // before them and the closing zero the identity fills its 32 bytes exactly.
  const ByteArray apart = SavedFile();
  // The 64 bits of the digits in six-bit letters, 0-9, A-Z, a-z, + and _, from the top.
  EXPECT_EQ(AsText(ByteSpan(apart).subspan(16, 32)),
            std::string("beam-frame-state-v2-AI4_nxyem3m") + '\0');
  const struct {
    const char* what;
    const char* image;  // Null: the game's.
    const ByteArray& file;
    SnapshotRefusal why;
  } cases[] = {
      {"the game's, on the image", kImage, game, SnapshotRefusal::kOtherGame},
      {"the image's own", kImage, apart, SnapshotRefusal::kNone},
      {"the image's, on another", kOther, apart, SnapshotRefusal::kOtherGame},
      {"the image's, on the game", nullptr, apart, SnapshotRefusal::kOtherGame},
      {"the game's own", nullptr, game, SnapshotRefusal::kNone},
  };
  for (const auto& [what, image, file, why] : cases) {
    if (image)
      RtlKeepSavesApart(image);
    else
      RtlUseGameSaves();
    ASSERT_TRUE(platform::WriteWholeFile(path_, file));
    EXPECT_EQ(RtlLoadSnapshotFile(path_), why) << what;
  }
}

TEST_F(Snapshot, IdentityMustLeaveRoomForItsEnd) {
  static constexpr char kFull[] = "thirty-two characters, no room..";
  static_assert(sizeof kFull == 32 + 1);
  // The file must be saved before the identity is changed below, since no state can be saved after
  // that.
  ByteArray file = SavedFile();
  std::copy_n(kFull, 32, &file[16]);
  StoreLe(&file[kFileSize - 4], crc32_compute(ByteSpan(file).first(kFileSize - 4)));
  TestGame().state_identity = [] { return kFull; };
  EXPECT_FALSE(RtlSaveSnapshot(path_));
  // Zero is the size reported when the state cannot be saved.
  EXPECT_EQ(RtlSaveSnapshotToMemoryLocal({}), 0u);
  EXPECT_FALSE(Loads(file)) << "even though the file carries the same 32 characters";
}

TEST_F(Snapshot, OlderDriverRecordLoadsWithoutALastInstruction) {
  uint32_t resume = 0;
  snes_beam_frame_driver_get_position(&resume, nullptr);
  ASSERT_NE(resume, 0u);
  // A value other than zero goes into the file, so that the zeros expected at the end cannot be
  // left over from it.
  snes_beam_frame_driver_set_last_instruction(resume, 5);
  ByteArray file = SavedFile();
  ASSERT_EQ(AsText(ByteSpan(file).subspan(kDriver, 4)), "BFS3");
  // The older record ends before the last instruction and the reserved word.
  file.erase(file.begin() + kDriver + 32, file.begin() + kDriver + 48);
  file[kDriver + 3] = '2';
  StoreLe(&file[kDriver + 4], uint32_t{32});
  StoreLe(&file[8], LoadLe<uint64_t>(&file[8]) - 16);
  StoreLe(&file[file.size() - 4], crc32_compute(ByteSpan(file).first(file.size() - 4)));

  RunFrames(2);
  ASSERT_TRUE(Loads(file));
  // These start at 1 so that a zero must have been written by the call.
  uint32_t loaded = 0, last = 1;
  uint64_t dma_since = 1;
  snes_beam_frame_driver_get_position(&loaded, nullptr);
  EXPECT_EQ(loaded, resume);
  EXPECT_EQ(snes_beam_frame_driver_get_last_instruction(&last, &dma_since), 0u);
  EXPECT_EQ(dma_since, 0u);
}

TEST(FrameDriverRecord, ResumesOnlyWhereAnInstructionCanStart) {
  // In banks $00 and $80 the registers from $2000 to $5FFF and the vectors from $FFE0 on are no
  // place to resume. The same offsets in banks $40 and $C0 are plain memory, so 0x40FFE0 and
  // 0xC02100 pass.
  const struct {
    uint32_t pc24;
    bool resumable;
  } cases[] = {
      {0x7E0000, true},  {0x7FFFF0, true}, {0x001FFF, true}, {0x002000, false},
      {0x805FFF, false}, {0x006000, true}, {0x00FFDF, true}, {0x00FFE0, false},
      {0x80FFFF, false}, {0x40FFE0, true}, {0xC02100, true},
  };
  for (const auto& [pc24, resumable] : cases)
    EXPECT_EQ(cpu_pc24_resumable(pc24), resumable) << std::hex << pc24;
}

TEST_F(Snapshot, GameWithoutIdentityUsesBarePayloadsAndReadsTheOlderDmaBlock) {
  // Clears the game's other settings, its identity among them. The file then has no header, driver
  // record, residue or CRC, and offsets into it are 48 less than in the full file.
  TestGame() = {.run_frame = TestGame().run_frame};
  const ByteArray file = SavedFile();
  ASSERT_EQ(file.size(), kDriver - 48);
  ByteArray older = file;
  // The older DMA block ends 6 bytes sooner. The loader has to accept the shorter file and still
  // reach the state that the newer one gives.
  const auto tail = older.begin() + (kDma - 48) + 208;
  older.erase(tail, tail + 6);
  ASSERT_TRUE(Loads(file));
  const ByteArray loaded = SavedFile();
  RunFrames(2);
  ASSERT_TRUE(Loads(older));
  EXPECT_TRUE(SavedFile() == loaded);
  EXPECT_FALSE(Loads(ByteSpan(file).first(file.size() - 1)));
}

TEST_F(Snapshot, MusicPackTravelsInFilesOnly) {
  folder_.Write("pack.msu", "0123456789");
  platform::SetEnv("KORVANE_MSU1", (folder_ / "pack.msu").c_str());
  // The machine is booted again because the variable was set after the fixture's first boot.
  SetUp();
  // Sets the data port's position to 4, low byte first; the write to $2003 completes it. The next
  // byte read is then '4'.
  for (uint16_t reg = 0x2000; reg <= 0x2003; ++reg)
    cpu_write8(&g_cpu, 0, reg, reg == 0x2000 ? 4 : 0);
  const ByteArray file = SavedFile();
  EXPECT_EQ(file.size(), kFileSize + 72);
  EXPECT_EQ(SaveState().size(), kFileSize);
  // This read moves the port on to '5', so the same '4' after the load shows that the position
  // came back.
  EXPECT_EQ(cpu_read8(&g_cpu, 0, 0x2001), '4');
  ASSERT_TRUE(Loads(file));
  EXPECT_EQ(cpu_read8(&g_cpu, 0, 0x2001), '4');
}

TEST_F(Snapshot, GuestScopeLeavesNoTraceEvenWhenItsBudgetEndsIt) {
  const ByteArray before = SaveState();
  static bool nested;
  const auto scribble = [](void* forever) {
    // A scope inside a scope is refused, so this stays false. The variable is static because the
    // callback has no captures.
    nested = RtlGuestScopeRun([](void*) { return true; }, nullptr, 1);
    cpu_write8(&g_cpu, 0, 0x2100, 0x80);
    cpu_write8(&g_cpu, 0, 0x420D, 0);
    cpu_write16(&g_cpu, 0x7E, 0x1000, 0xFD1A);  // INC A, then BRA back to it.
    // Overwrites the high byte of the word before, leaving 1A 80 FD at $7E1000. The branch offset
    // -3 counts from $7E1003 and so leads back to $7E1000.
    cpu_write16(&g_cpu, 0x7E, 0x1001, 0xFD80);
    if (forever) interp_bridge_run_ex2(&g_cpu, {.pc24 = 0x7E1000, .exit_s = g_cpu.S});
    return true;
  };
  EXPECT_TRUE(RtlGuestScopeRun(scribble, nullptr, 1000));
  // Any pointer but null makes the callback loop without end, so this run ends by its budget and
  // returns false. The changes to the machine must be undone all the same.
  EXPECT_FALSE(RtlGuestScopeRun(scribble, this, 1000));
  EXPECT_FALSE(nested);
  EXPECT_TRUE(SaveState() == before);
}

using OracleShot = std::unique_ptr<RtlOracleSnapshot, decltype(&RtlOracleFree)>;
OracleShot OracleSave() { return OracleShot(RtlOracleSave(), RtlOracleFree); }

TEST_F(Snapshot, OracleComparesAllButTheSoundBeingPlayed) {
  const OracleShot start = OracleSave();
  // Empties the waiting sound after the first shot, which must not count as a difference.
  TakeAudio();
  EXPECT_EQ(RtlOracleDiff(start.get(), OracleSave().get()), 0u);
  g_ram[5] ^= 1;
  // The result is the offset of the differing byte plus one, as 0 means equal. Here that is byte 5
  // of work RAM, counted from kStream.
  EXPECT_EQ(RtlOracleDiff(start.get(), OracleSave().get()), kRegisters - kStream + 96 + 5 + 1);
  RunFrames(1);
  RtlOracleLoad(start.get());
  EXPECT_EQ(RtlOracleDiff(start.get(), OracleSave().get()), 0u);
}

// What a run left of the MSU-1 would be read by the run that the oracle compares with it.
TEST_F(Snapshot, OraclePutsBackWhatTheMusicChipShowsTheGuest) {
  folder_.Write("pack.msu", "0123456789");
  platform::SetEnv("KORVANE_MSU1", (folder_ / "pack.msu").c_str());
  SetUp();
  const OracleShot start = OracleSave();
  const uint8_t status = cpu_read8(&g_cpu, 0, 0x2000);
  // The read moves the data port on after the shot was taken, so '0' can only be read again if the
  // load puts the port back.
  EXPECT_EQ(cpu_read8(&g_cpu, 0, 0x2001), '0');
  cpu_write8(&g_cpu, 0, 0x2004, 7);  // A track that the pack lacks.
  cpu_write8(&g_cpu, 0, 0x2005, 0);
  ASSERT_NE(cpu_read8(&g_cpu, 0, 0x2000), status);
  RtlOracleLoad(start.get());
  EXPECT_EQ(cpu_read8(&g_cpu, 0, 0x2000), status);
  EXPECT_EQ(cpu_read8(&g_cpu, 0, 0x2001), '0');
}

// B is held from frame 10 on.
struct Session {
  std::vector<uint32_t> states;
  std::vector<int16_t> audio;
  int frame = 0;
  int first_green_frame = -1;
};

Session PlayWithRunahead(int frames) {
  Session session;
  const RunaheadCaptureFn capture = [](void* context, bool commit) {
    auto& session = *static_cast<Session*>(context);
    // Frames run ahead only to be thrown away come with commit false and are skipped. The mask
    // picks the green of the top left pixel, and -1 means that none has been seen yet.
    if (commit && (DrawField()[0] & 0xFF00) && session.first_green_frame < 0)
      session.first_green_frame = session.frame;
  };
  snes_runahead_set_capture(capture, &session);
  snes_runahead_set_frames(frames);
  for (; session.frame < 20; ++session.frame) {
    const uint32_t input = session.frame >= 10 ? kJoypadB : 0;
    // False means that no frame was run, as with a run-ahead of 0. The frame is then run plainly
    // and captured by hand, so that both ways fill the session alike.
    if (!snes_runahead_run_frame(input)) {
      RtlRunFrame(input);
      capture(&session, true);
    }
    std::ranges::copy(TakeAudio(), std::back_inserter(session.audio));
    // A checksum for each frame finds a state that strays for a while, not just one that ends up
    // different.
    session.states.push_back(crc32_compute(SaveState()));
  }
  return session;
}

TEST_F(Snapshot, RunaheadShowsAPressSoonerAndChangesNothingElse) {
  const ByteArray start = SaveState();
  const auto play = [&](int frames) {
    EXPECT_TRUE(RtlLoadSnapshotFromMemoryLocal(start));
    // Read after the load, which raises it. The run-ahead's own rolling back must not.
    const uint64_t generation = RtlStateGeneration();
    const Session session = PlayWithRunahead(frames);
    EXPECT_EQ(RtlStateGeneration(), generation);
    return session;
  };
  const Session plain = play(0);
  // The press at frame 10 shows two frames later. Running one frame ahead shows it at 11 and two
  // at 10.
  ASSERT_EQ(plain.first_green_frame, 12);
  for (const int frames : {1, 2}) {
    const Session ahead = play(frames);
    EXPECT_EQ(ahead.first_green_frame, 12 - frames);
    EXPECT_EQ(ahead.states, plain.states);
    EXPECT_TRUE(ahead.audio == plain.audio);
  }
}

// A game that reads a byte of the MSU-1's data file in each vertical blank, and keeps them.
TEST_F(Snapshot, RunaheadTakesBackWhatItsFramesReadOfTheMusicChip) {
  std::string data(256, 0);
  // Byte n of the data has the value n, so the guest's n-th read, counted from 0, must store n at
  // $0400 + n. Bytes read in discarded frames and not taken back would leave a gap.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i);
  folder_.Write("pack.msu", data);
  platform::SetEnv("KORVANE_MSU1", (folder_ / "pack.msu").c_str());
  const auto play = [](int frames) {
    BootMachine(TestCartridge(R"(
      reset:  sei | clc | xce | rep #$10 | ldx #$01FF | txs | ldx #$0000 | stx $10
              lda #$80 | sta $4200
      idle:   bra idle
      nmi:    jml vblank
      .org $808100
      vblank: lda $4210 | ldx $10 | lda $2001 | sta $0400,x | inx | stx $10 | rti
    )"));
    snes_runahead_set_capture([](void*, bool) {}, nullptr);
    snes_runahead_set_frames(frames);
    for (int frame = 0; frame < 20; ++frame)
      if (!snes_runahead_run_frame(0)) RtlRunFrame(0);
    snes_runahead_set_frames(0);
    return WramCopy();
  };
  const ByteArray plain = play(0);
  ASSERT_EQ(plain[0x10], 19);  // No NMI in the first frame.
  ASSERT_EQ(plain[0x400 + 18], 18);
  EXPECT_TRUE(play(2) == plain);
}

TEST_F(Snapshot, RunaheadGivesUpOnAGameThatCannotRollBack) {
  TestGame().rollback_extra_bound = [] { return size_t{0}; };
  snes_runahead_set_capture([](void*, bool commit) { EXPECT_TRUE(commit); }, nullptr);
  // Seven is more than is allowed and is cut to 4. With no rollback possible, frames are still
  // run, each of them committed, until the 120th; after that the call returns false and ends the
  // loop below.
  snes_runahead_set_frames(7);
  EXPECT_EQ(snes_runahead_frames(), 4);
  int frames = 0;
  while (snes_runahead_run_frame(0)) ++frames;
  EXPECT_EQ(frames, 120);
}

// The game of the test above, taken back some frames by rewind and run forward again: it must
// read the same bytes of the data file as it did the first time.
TEST_F(Snapshot, RewindTakesTheMusicChipsDataPortBackToo) {
  std::string data(256, 0);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i);
  folder_.Write("pack.msu", data);
  platform::SetEnv("KORVANE_MSU1", (folder_ / "pack.msu").c_str());
  BootMachine(TestCartridge(R"(
    reset:  sei | clc | xce | rep #$10 | ldx #$01FF | txs | ldx #$0000 | stx $10
            lda #$80 | sta $4200
    idle:   bra idle
    nmi:    lda $4210 | ldx $10 | lda $2001 | sta $0400,x | inx | stx $10 | rti
  )"));
  snes_rewind_shutdown();
  // Keeps 4 states, one every 2 frames: after 12 frames those of 6, 8, 10 and 12. Three steps back
  // from the newest choose frame 6, so 6 frames have to be run again.
  snes_rewind_set_defaults(true, 4, 2);
  snes_rewind_configure();
  for (int frame = 0; frame < 12; ++frame) {
    RunFrames(1);
    snes_rewind_note_frame();
  }
  const ByteArray straight = WramCopy();
  ASSERT_EQ(straight[0x10], 11);  // No NMI in the first frame.
  const int end = snes_frame_counter;
  ASSERT_TRUE(snes_rewind_open());
  for (int i = 0; i < 3; ++i) snes_rewind_step(-1);
  ASSERT_TRUE(snes_rewind_commit());
  ASSERT_EQ(end - snes_frame_counter, 6);
  RunFrames(6);
  EXPECT_TRUE(WramCopy() == straight);
}

TEST_F(Snapshot, RewindKeepsTheNewestAndDropsWhatFollowsTheChoice) {
  snes_rewind_set_defaults(true, 1, 2);  // Too shallow, so 4.
  snes_rewind_configure();
  EXPECT_FALSE(snes_rewind_open());
  const auto play = [](int frames) {
    while (frames--) {
      RunFrames(1);
      const uint32_t pixel = snes_frame_counter;
      // The frame's number serves as its thumbnail's colour, so a thumbnail tells which frame it
      // belongs to. It is handed over before the frame is noted.
      snes_rewind_note_framebuffer(&pixel, 1, 1);
      snes_rewind_note_frame();
    }
  };
  play(13);  // Frames 26, 28, 30 and 32 are kept.
  ASSERT_TRUE(snes_rewind_open());
  // Nine steps go past the oldest state and stop there, at frame 26. One step forward then chooses
  // 28.
  for (int i = 0; i < 9; ++i) snes_rewind_step(-1);
  EXPECT_EQ(snes_rewind_thumbnail(snes_rewind_selection()).back(), 0xFF000000 | 26);
  snes_rewind_step(1);
  ASSERT_TRUE(snes_rewind_commit());
  EXPECT_EQ(snes_frame_counter, 28);
  // Frames 26 and 28 remain; 30 and 32 came after the choice and are dropped. Entry 0 is the
  // newest.
  EXPECT_EQ(snes_rewind_count(), 2);
  play(2);
  EXPECT_EQ(snes_rewind_thumbnail(0)[0], 0xFF000000 | 30);
  EXPECT_EQ(snes_rewind_thumbnail(1)[0], 0xFF000000 | 28);
}

}  // namespace

TEST(SnapshotOfSa1, LoadsWhenTheCpuWasRunningInIram) {
  // The loop is INC $10 and a branch back to it.
  BootMachine(TestCartridge(R"(
    reset: sei | clc | xce | lda #$FF | sta $2229 | rep #$20
           lda #$10E6 | sta $3000 | lda #$FC80 | sta $3002 | jmp $3000
  )",
                            {.chipset = 0x35}));
  // The CPU now runs E6 10 80 FC from $3000, an address that lies among the registers on a plain
  // board. The state must load although its resume address is there.
  RunFrames(2);
  const ByteArray state = SaveState();
  const uint16_t count_when_saved = WramWord(0x10);
  RunFrames(1);
  const uint16_t count = WramWord(0x10);
  // Unless the counter moves within a frame, the comparison at the end would prove nothing.
  ASSERT_NE(count, count_when_saved);
  ASSERT_TRUE(RtlLoadSnapshotFromMemoryLocal(state));
  RunFrames(1);
  EXPECT_EQ(WramWord(0x10), count);
}
