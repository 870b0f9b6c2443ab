#include <gmock/gmock.h>

#include <random>

#include "apu/spc_instruction.h"
#include "sound_unit.h"

namespace {

using testing::ElementsAre;

constexpr int32_t kAmple = 1'000'000;

// The S-CPU's side of the boot protocol, answering at once.
class Uploader {
 public:
  explicit Uploader(Apu* apu) : apu_(apu) {
    Await(0, 0xAA);
    Await(1, 0xBB);
  }

  void Send(uint16_t address, ByteSpan bytes) {
    Command(address, 1);
    uint8_t index = 0;
    for (uint8_t byte : bytes) Exchange(index++, byte);
    next_command_ = index + 1 == 0x100 ? 1 : index + 1;
  }

  void Command(uint16_t address, uint8_t kind) {
    apu_writePortNow(apu_, 2, address & 0xFF);
    apu_writePortNow(apu_, 3, address >> 8);
    Exchange(next_command_, kind);
  }

 private:
  void Exchange(uint8_t port0, uint8_t port1) {
    apu_writePortNow(apu_, 0, port0);
    apu_writePortNow(apu_, 1, port1);
    Await(0, port0);
    apu_writePortNow(apu_, 1, ~port1);  // After the echo the loader must not look again.
  }

  void Await(int port, uint8_t value) {
    for (int cycle = 0; cycle < 5000 && apu_->out_ports[port] != value; ++cycle) apu_cycle(apu_);
    ASSERT_EQ(apu_->out_ports[port], value);
  }

  Apu* apu_;
  uint8_t next_command_ = 0xCC;
};

ByteArray RandomBytes(size_t count, std::mt19937& random) {
  ByteArray bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

TEST(BootRom, LoadsBlocksOfAnyLengthAndStartsTheProgram) {
  SoundUnit unit;
  unit.apu->ram.fill(0x55);
  Uploader loader(unit.apu);
  EXPECT_EQ(std::count(&unit.apu->ram[1], &unit.apu->ram[0xF0], 0), 0xEF);

  std::mt19937 random(1);
  const std::pair<uint16_t, size_t> blocks[] = {{0x1080, 700}, {0x7F00, 512}, {0x9000, 255}};
  for (const auto& [address, length] : blocks) {
    const ByteArray bytes = RandomBytes(length, random);
    const uint64_t start = apu_now(unit.apu);
    loader.Send(address, bytes);
    EXPECT_NEAR((apu_now(unit.apu) - start) / double(length), 25, 2.5) << "cycles a byte";
    apu_runCycles(unit.apu, 20);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), &unit.apu->ram[address])) << address;
    EXPECT_EQ(unit.apu->ram[address + length], 0x55);
  }

  loader.Send(kProgramAddress, ByteArray{0xFF});  // STOP
  loader.Command(kProgramAddress, 0);
  apu_runCycles(unit.apu, 50);
  const Spc& spc = *unit.apu->core;
  EXPECT_EQ(spc.pc, kProgramAddress + 1);
  EXPECT_THAT((std::array{spc.a, spc.x, spc.y, spc.sp}), ElementsAre(0, 0, 0, 0xEF));
  EXPECT_EQ(AudioRamWord(unit.apu->ram, 0), kProgramAddress);
}

TEST(BootRom, SecondEntryGreetsWithoutClearing) {
  SoundUnit unit;
  unit.apu->ram[0x20] = 0x77;
  unit.Start({0x5F, 0xC9, 0xFF});
  Uploader loader(unit.apu);
  EXPECT_EQ(unit.apu->ram[0x20], 0x77);
}

// Random vectors almost never let these fall through.
TEST(Spc700, CountingAndComparingBranchesAreTwoCyclesShorterWhenNotTaken) {
  const std::pair<ByteArray, int> cases[] = {
      {{0x2E, 0x10, 0x40}, 5}, {{0xDE, 0x10, 0x40}, 6}, {{0x6E, 0x10, 0x40}, 5}, {{0xFE, 0x40}, 4}};
  for (const auto& [code, cycles] : cases) {
    SoundUnit unit;
    unit.Start(code);
    Spc* spc = unit.apu->core.get();
    spc->a = spc->y = unit.apu->ram[0x10] = 1;
    EXPECT_EQ(spc_runOpcode(spc), cycles);
    EXPECT_EQ(spc->pc, kProgramAddress + code.size());
  }
}

// A run lets an instruction through unlooked-at when it ends before the target, so none may make
// an access at or past its untaken length, whichever way its flags send it.
TEST(Spc700, EveryAccessFallsWithinTheInstructionsLength) {
  struct LatestAccess {
    uint8_t Read(uint16_t address, uint8_t cycle) {
      Note(cycle);
      return ram[address];
    }
    void Write(uint16_t, uint8_t, uint8_t cycle) { Note(cycle); }
    void Note(uint8_t cycle) { latest = std::max(latest, int{cycle}); }
    const AudioRam& ram;
    int latest = -1;
  };
  for (int opcode = 0; opcode < 256; ++opcode) {
    for (const uint8_t flag : {0, 1}) {
      SoundUnit unit;
      unit.Start({static_cast<uint8_t>(opcode)});
      Spc& spc = *unit.apu->core;
      spc.c = spc.z = spc.v = spc.n = flag;
      LatestAccess bus{unit.apu->ram};
      SpcInstruction(spc, bus).Run();
      EXPECT_LT(bus.latest, cyclesPerOpcode[opcode]) << opcode << " " << int{flag};
    }
  }
}

TEST(ApuRegisters, ControlClearsPortsAndHidesTheBootRom) {
  SoundUnit unit;
  for (int port = 0; port < 4; ++port) apu_writePortNow(unit.apu, port, 9);
  apu_cpuWrite(unit.apu, 0xFFFF, 0x12);
  EXPECT_EQ(apu_cpuRead(unit.apu, 0xFFFF), 0xFF);

  apu_cpuWrite(unit.apu, 0xF1, 0x10);
  EXPECT_THAT(unit.apu->in_ports, ElementsAre(0, 0, 9, 9));
  EXPECT_EQ(apu_cpuRead(unit.apu, 0xFFFF), 0x12);
  EXPECT_EQ(apu_cpuRead(unit.apu, 0xF1), 0);
  EXPECT_EQ(unit.apu->ram[0xF1], 0x10);

  // The upper half of the S-DSP's addresses mirrors the lower, for reading only.
  unit.Write({{kMvolL, 0x33}});
  apu_cpuWrite(unit.apu, 0xF2, 0x80 | kMvolL);
  apu_cpuWrite(unit.apu, 0xF3, 0x44);
  EXPECT_EQ(apu_cpuRead(unit.apu, 0xF3), 0x33);
}

TEST(ApuTimers, CountAtTheirPeriodsAndClearWhenRead) {
  const struct {
    int timer, target, cycles, count;
  } cases[] = {
      {0, 1, 128 * 5, 5},  {0, 1, 128 * 5 - 1, 4},  {1, 10, 128 * 39, 3},     {2, 3, 16 * 3 * 7, 7},
      {2, 0, 16 * 256, 1}, {2, 0, 16 * 256 - 1, 0}, {2, 1, 16 * 19, 19 % 16},
  };
  for (const auto& [timer, target, cycles, count] : cases) {
    SoundUnit unit;
    unit.Start({});
    apu_cpuWrite(unit.apu, 0xFA + timer, target);
    apu_cpuWrite(unit.apu, 0xF1, 1 << timer);
    apu_runCycles(unit.apu, cycles / 2);
    apu_cpuWrite(unit.apu, 0xF1, 1 << timer);  // Enabling it again disturbs nothing.
    apu_runCycles(unit.apu, cycles - cycles / 2);
    EXPECT_EQ(apu_cpuRead(unit.apu, 0xFD + timer), count) << timer << " " << cycles;
    EXPECT_EQ(apu_cpuRead(unit.apu, 0xFD + timer), 0);
  }
}

// Timer 2 first ticks in cycle 15. The read is in cycle 2 of its instruction, the probe
// looks at that instruction first, and neither may lose the tick.
TEST(ApuTimers, AReadSeesTicksUpToItsOwnCycle) {
  for (const auto& [delay, count] : {std::pair{13, 0}, {14, 1}}) {
    SoundUnit unit;
    apu_cpuWrite(unit.apu, 0xFC, 1);
    apu_cpuWrite(unit.apu, 0xF1, 4);
    unit.apu->cycles_left = delay;
    unit.Start({0xE4, 0xFF});  // MOV A,$FF
    ASSERT_TRUE(apu_runThroughCycle(unit.apu, 20, kAmple));
    EXPECT_EQ(unit.apu->core->a, count);
    // Timers catch up when looked at, so the tick that the read did not take is still there.
    EXPECT_EQ(apu_cpuRead(unit.apu, 0xFF), 1 - count);
  }
}

TEST(ApuPorts, AReadSeesWritesUpToItsOwnCycle) {
  for (const auto& [stamp, seen] : {std::pair{4, 7}, {5, 0}}) {
    SoundUnit unit;
    unit.Start({0x00, 0xE4, 0xF5});  // NOP, then MOV A,$F5 with its read in cycle 2 + 2.
    ASSERT_TRUE(apu_enqueuePortWriteAt(unit.apu, 1, 7, stamp));
    apu_runCycles(unit.apu, 20);
    EXPECT_EQ(unit.apu->core->a, seen);
    EXPECT_EQ(unit.apu->in_ports[1], 7);
  }
}

TEST(ApuPorts, ARunStopsInFrontOfAnAccessPastItsTarget) {
  SoundUnit unit;
  ByteArray code(50, 0x00);                     // 100 cycles of NOP,
  code.insert(code.end(), {0x8F, 0x42, 0xF4});  // then MOV $F4,#$42, writing in cycle 104.
  unit.Start(code);
  EXPECT_FALSE(apu_runThroughCycle(unit.apu, 103, 10));
  EXPECT_TRUE(apu_runThroughCycle(unit.apu, 103, kAmple));
  EXPECT_EQ(apu_now(unit.apu), 100u);
  EXPECT_EQ(unit.apu->out_ports[0], 0);
  EXPECT_TRUE(apu_runThroughCycle(unit.apu, 104, kAmple));
  EXPECT_EQ(unit.apu->out_ports[0], 0x42);
  EXPECT_TRUE(apu_runThroughCycle(unit.apu, 50, 0));
  EXPECT_EQ(apu_now(unit.apu), 105u);
}

// A run ahead to the next port write stops in front of every instruction that stores to a port,
// and passes those that only read one.
TEST(ApuPorts, ARunToTheNextPortWriteStopsOnlyInFrontOfStores) {
  const std::pair<ByteArray, bool> cases[] = {
      {{0x8F, 0x42, 0xF4}, true},  // MOV $F4,#$42
      {{0xC4, 0xF5}, true},        // MOV $F5,A
      {{0xAB, 0xF6}, true},        // INC $F6
      {{0x6E, 0xF7, 0x00}, true},  // DBNZ $F7,+0
      {{0xE4, 0xF4}, false},       // MOV A,$F4
      {{0x64, 0xF4}, false},       // CMP A,$F4
  };
  for (const auto& [tail, stops] : cases) {
    SoundUnit unit;
    ByteArray code(50, 0x00);  // 100 cycles of NOP first.
    code.insert(code.end(), tail.begin(), tail.end());
    code.insert(code.end(), 20, 0x00);
    unit.Start(code);
    const uint64_t visible = apu_runToPortWrite(unit.apu, 130, kAmple);
    EXPECT_EQ(apu_now(unit.apu) == 100, stops) << int{tail[0]};
    EXPECT_EQ(visible > 100 && visible < 100u + cyclesPerOpcode[tail[0]], stops) << int{tail[0]};
  }
}

// MOV A,[$F4+X] takes its pointer from ports 0 and 1 in cycles 3 and 4 and reads through it in
// cycle 5. A run that has stopped in front of it must look again once a CPU write moves the
// pointer.
TEST(ApuPorts, AStoppedRunLooksAgainWhenAWriteChangesTheInstruction) {
  SoundUnit unit;
  unit.Start({0xE7, 0xF4});
  unit.apu->ram[0x10] = 0x5A;
  apu_writePortNow(unit.apu, 0, 0xF6);  // The pointer reaches port 2, read in cycle 5.
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(apu_runThroughCycle(unit.apu, 4, kAmple));
    EXPECT_EQ(apu_now(unit.apu), 0u) << run;
  }
  ASSERT_TRUE(apu_enqueuePortWriteAt(unit.apu, 0, 0x10, 0));  // Now it reaches RAM.
  ASSERT_TRUE(apu_runThroughCycle(unit.apu, 4, kAmple));
  EXPECT_EQ(unit.apu->core->a, 0x5A);
  EXPECT_EQ(apu_now(unit.apu), 5u);
}

TEST(ApuPorts, WritesLandInTimeOrderAndAFullQueueRefuses) {
  SoundUnit unit;
  unit.Start({});
  for (const auto& [value, stamp] : {std::pair{3, 30}, {1, 10}, {2, 10}}) {
    ASSERT_TRUE(apu_enqueuePortWriteAt(unit.apu, 0, value, stamp));
  }
  apu_runCycles(unit.apu, 20);
  EXPECT_EQ(unit.apu->in_ports[0], 2);
  for (uint32_t i = 1; i < kApuPortQueueSize; ++i) {
    ASSERT_TRUE(apu_enqueuePortWriteAt(unit.apu, 1, 0, 40));
  }
  EXPECT_FALSE(apu_enqueuePortWriteAt(unit.apu, 0, 9, 25));
  EXPECT_FALSE(apu_schedulePortWrite(unit.apu, 0, 9, 25));
  apu_runCycles(unit.apu, 20);
  EXPECT_EQ(unit.apu->in_ports[0], 3);
}

TEST(ApuPorts, TheGuestTimelineIsAnchoredByWrites) {
  SoundUnit unit;
  unit.Start({});
  EXPECT_TRUE(apu_runToGuestCycle(unit.apu, 5000, kAmple));
  EXPECT_EQ(apu_now(unit.apu), 0u);

  ASSERT_TRUE(apu_schedulePortWrite(unit.apu, 0, 1, 5000));
  ASSERT_TRUE(apu_schedulePortWrite(unit.apu, 0, 2, 5300));
  EXPECT_FALSE(apu_runToGuestCycle(unit.apu, 5300, 299));
  EXPECT_EQ(unit.apu->in_ports[0], 1);
  EXPECT_TRUE(apu_runToGuestCycle(unit.apu, 5300, 1));
  EXPECT_EQ(unit.apu->in_ports[0], 2);

  // As after a load: the guest's time starts again, and the APU's goes on.
  ASSERT_TRUE(apu_schedulePortWrite(unit.apu, 0, 3, 100));
  EXPECT_TRUE(apu_runToGuestCycle(unit.apu, 150, kAmple));
  EXPECT_EQ(apu_now(unit.apu), 350u);
  EXPECT_EQ(unit.apu->in_ports[0], 3);
}

// Random code that hammers the registers, under a hail of CPU writes.
void StartChaos(SoundUnit& unit, unsigned seed) {
  std::mt19937 random(seed);
  unit.Poke(0, RandomBytes(0x10000, random));
  for (int address = 0; address < kDspRegisters; ++address) dsp_write(unit.dsp, address, random());
  unit.Write({{kFlg, 0x1C}, {kEsa, 0x80}, {kKoff, 0}});

  ByteArray code;
  const uint8_t direct_page_opcodes[] = {0xE4, 0xC4, 0x84, 0xAB, 0xBA, 0xDA, 0x3A, 0xF4, 0x44};
  for (int i = 0; i < 400; ++i) {
    const auto operand = static_cast<uint8_t>(0xEC + random() % 20);
    code.insert(code.end(), {direct_page_opcodes[random() % 9], operand});
    if (random() % 8 == 0) code.push_back(0xCF);  // MUL, a long one.
    if (random() % 8 == 0) code.insert(code.end(), {0x8F, uint8_t(random() % 0x6C), 0xF2});
    if (random() % 16 == 0) code.insert(code.end(), {0x8F, 0x07, 0xF1});
  }
  code.insert(code.end(), {0x5F, kProgramAddress & 0xFF, kProgramAddress >> 8});
  unit.Start(code);
  for (int i = 0; i < 1000; ++i) {
    const uint32_t bits = random();
    ASSERT_TRUE(apu_enqueuePortWriteAt(unit.apu, bits & 3, bits >> 2, (bits >> 10) % 30000));
  }
}

TEST(ApuClock, OneLongRunEqualsSingleCyclesAndASavedAndReloadedOne) {
  for (unsigned seed = 0; seed < 12; ++seed) {
    SoundUnit bulk, stepped, reloaded;
    StartChaos(bulk, seed);
    apu_runCycles(bulk.apu, 3001 + seed);
    if (seed % 2) bulk.HandOverToPerClock();
    stepped.Load(bulk.Save());

    apu_runCycles(bulk.apu, 30000);
    for (int cycle = 0; cycle < 10000; ++cycle) apu_cycle(stepped.apu);
    reloaded.Load(stepped.Save());
    for (int cycle = 0; cycle < 20000; ++cycle) apu_cycle(stepped.apu);
    // In the pieces that a polling S-CPU would ask for, and the rest at once.
    const uint64_t end = apu_now(bulk.apu);
    for (uint64_t target = apu_now(reloaded.apu); target < end - 100; target += 7) {
      ASSERT_TRUE(apu_runThroughCycle(reloaded.apu, target, kAmple));
    }
    apu_runCycles(reloaded.apu, static_cast<int32_t>(end - apu_now(reloaded.apu)));

    EXPECT_EQ(dsp_usesClock(bulk.dsp), seed % 2 == 1);
    EXPECT_TRUE(stepped.Save() == bulk.Save()) << seed;
    EXPECT_TRUE(reloaded.Save() == bulk.Save()) << seed;
  }
}

// The sanitizers are the judge here.
TEST(ApuSnapshot, GarbageLoadsAndRunsSafely) {
  std::mt19937 random(5);
  SoundUnit unit;
  const size_t size = unit.Save().size();
  ASSERT_EQ(size, 100'018 + sizeof(ApuPortSchedule));
  for (int round = 0; round < 60; ++round) {
    unit.Load(RandomBytes(size, random));
    unit.apu->schedule.cycle = 0;
    unit.apu->schedule.read_index = unit.apu->schedule.write_index - 5;
    for (ApuPortWrite& write : unit.apu->schedule.writes) write.cycle %= 1000;
    if (round % 3 == 0) unit.dsp->coverage.per_clock = 0;
    apu_runCycles(unit.apu, 4000);
    EXPECT_EQ(apu_now(unit.apu), 4000u);
    EXPECT_LE(dsp_available(unit.dsp), kDspRingFrames);
  }
}

TEST(ApuSnapshot, TheDryRunRefusesPerClockPositionsOutOfRange) {
  const auto valid_with = [](size_t offset, uint8_t value) {
    ByteArray block(588);
    block[offset] = value;
    return dsp_clock_block_valid(block);
  };
  EXPECT_TRUE(valid_with(128, 31) && valid_with(230, 7) && valid_with(255 + 44 * 7, 8));
  EXPECT_FALSE(valid_with(128, 32) || valid_with(230, 8));
  EXPECT_FALSE(valid_with(255, 2) || valid_with(255 + 44 * 7, 12));
}

}  // namespace
