/*
 * Changes what the program's compiled routines were made from, then asks the dispatch tables which
 * of them are still offered. The first tests edit the loaded ROM, or hand over another buffer, and
 * re-apply the program sources. The later ones select small hand-made tables in place of the
 * program's and look addresses up under chosen register widths, banks and RAM contents. All of
 * them work on the global machine and CPU, so a lookup depends on the tables selected last and on
 * the CPU's mode at that moment.
 */
#include "execution/program/program_sources.h"

#include <gmock/gmock.h>

#include <algorithm>

#include "compiled/both_tiers.h"
#include "execution/compiled/dispatch.h"
#include "machine/cart/cart.h"
#include "platform/files.h"
#include "support/test_files.h"
#include "util/text.h"

namespace {

using testing::HasSubstr;

class Patches : public BothTiers {
 protected:
  // Keeps the low 15 bits only, so $00:FFFC becomes offset 0x7FFC. The bank is dropped: an address
  // in another bank would land in the same first 32 KB.
  static uint8_t& Rom(uint32_t pc24) { return g_snes->cart->rom[pc24 & 0x7FFF]; }
  static void Apply() {
    snes_program_sources_apply(nullptr, g_snes->cart->rom, g_snes->cart->rom_image_size, "test");
  }
  static bool Compiled(const char* name) { return cpu_dispatch_has_entry(&g_cpu, Label(name)); }

  static std::string Report() {
    const TempFolder folder;
    // The opened file is a temporary that closes at the end of this statement, so the report is
    // complete on disk before the next line reads it.
    snes_program_sources_report(platform::OpenFile(folder / "report", "w").get());
    return ReadWholeFile(folder / "report").value();
  }
};

TEST_F(Patches, OneByteWithdrawsItsRoutineAndTheCallers) {
  ASSERT_EQ(snes_program_sources_invalidated(), 0u);
  const uint32_t callee = Label("PatchedCallee");
  Rom(callee + 1) = 7;
  Apply();
  EXPECT_FALSE(Compiled("PatchedCallee"));
  EXPECT_FALSE(Compiled("Patched"));
  EXPECT_TRUE(Compiled("Unpatched"));
  // A label inside the callee has to go along with its entry, or execution could resume in the
  // stale routine halfway through.
  EXPECT_EQ(aot_resume_find(&g_cpu, callee + 3, nullptr), nullptr);
  EXPECT_EQ(CallBoth(Label("Patched"), 1000).cpu.A, 8);
  // The caller's own bytes are unchanged, so its line gives the callee's four-byte span and names
  // the callee as the way the difference reached it.
  EXPECT_THAT(
      Report(),
      HasSubstr(Format("invalidated stat_%06X_M0X0: span 0x%x+0x4 differs via stat_%06X_M0X0\n",
                       Label("Patched"), callee & 0x7FFF, callee)));

  // 1 is the byte the routine was compiled from; applying again compares afresh, so a withdrawal
  // lasts only as long as the difference.
  Rom(callee + 1) = 1;
  Apply();
  EXPECT_TRUE(Compiled("Patched"));
}

TEST_F(Patches, AnotherVectorIsAnotherProgram) {
  // Flips the lowest bit of the reset vector, 8100 to 8101, and the same XOR below flips it back.
  // Unlike a changed code byte, this empties both tables.
  Rom(0xFFFC) ^= 1;
  Apply();
  EXPECT_EQ(cpu_dispatch_entry_count() + cpu_aot_resume_count(), 0u);
  EXPECT_THAT(Report(), HasSubstr("program vector/root at 0x7ffc changed (8100 -> 8101)"));
  Rom(0xFFFC) ^= 1;
  Apply();
  EXPECT_TRUE(Compiled("Unpatched"));
}

TEST_F(Patches, AnotherBufferIsDistrustedUntilTheNextMachine) {
  const ByteArray copy = TestImage();
  snes_program_sources_apply(nullptr, copy.data(), copy.size(), "test");
  // Going back to the cart's own buffer does not restore trust, as restoring a byte does; only the
  // new SetUp below does.
  Apply();
  EXPECT_FALSE(Compiled("Unpatched"));
  EXPECT_THAT(Report(), HasSubstr("program/image pointer or size changed after selection"));
  SetUp();
  EXPECT_TRUE(Compiled("Unpatched"));
}

// The label test tells these three apart by address. Their different return values also keep a
// linker that folds identical functions from merging them.
RecompResult Nothing(CpuState*) { return 0; }
RecompResult Other(CpuState*) { return 1; }
RecompResult Third(CpuState*) { return 2; }

using RamGuard = BothTiers;

TEST_F(RamGuard, OffersARoutineOnlyWhileItsBytesAreThere) {
  constexpr uint8_t kCode[] = {0x1A, 0x6B};
  // Only the first row has a guard, and both fill only the first width variant, which is why M1X0
  // is still refused once the bytes match.
  const DispatchEntry rows[] = {{0x7E2000, {Nothing}, 0}, {0x7E3000, {Nothing}, 0}};
  const RamRoutineGuard guard{0x7E2000, sizeof kCode, Fnv1a32(kCode)};
  cpu_select_program(rows, 2, &guard, 1);
  EXPECT_FALSE(cpu_dispatch_has_entry(&g_cpu, 0x7E2000));
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x7E2000, kM0X0), "ram_guard_mismatch");
  // No table is selected again after this copy, so the guard must be compared with work RAM at
  // lookup.
  std::ranges::copy(kCode, g_cpu.wram + 0x2000);
  EXPECT_TRUE(cpu_dispatch_has_entry(&g_cpu, 0x7E2000));
  EXPECT_FALSE(cpu_dispatch_has_entry(&g_cpu, 0xFE2000));
  EXPECT_FALSE(cpu_dispatch_has_entry(&g_cpu, 0x7E3000));
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x7E3000, kM0X0), "ram_guard_missing");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x7E2000, kM1X0), "missing_exact_variant");
}

using Dispatch = BothTiers;

// The stand-in maps banks $00 and $80 alike at $8000 and above, and puts no ROM below.
TEST_F(Dispatch, AMirrorFindsARoutineOnlyWhereBothBanksReadTheSameRomByte) {
  // The last row has an address but no routine for any widths, which must be reported differently
  // from having no row at all.
  const DispatchEntry rows[] = {
      {0x006000, {Nothing, Nothing, Nothing, Nothing}, 0},
      {0x008100, {Nothing, Nothing, Nothing, Nothing}, 0},
      {0x008200, {}, 0},
  };
  cpu_select_program(rows, std::size(rows), nullptr, 0);
  EXPECT_TRUE(cpu_dispatch_has_entry(&g_cpu, 0x808100));
  EXPECT_TRUE(cpu_dispatch_pc_matches(0x008100, 0x808100));
  EXPECT_FALSE(cpu_dispatch_has_entry(&g_cpu, 0x806000));
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x806000, kM1X1), "missing_entry");
  for (const uint32_t pc24 : {0x008200u, 0x808200u}) {
    EXPECT_FALSE(cpu_dispatch_has_entry(&g_cpu, pc24));
    for (uint32_t mode = kM0X0; mode <= kM1X1; ++mode)
      EXPECT_STREQ(cpu_dispatch_entry_reason(pc24, mode), "missing_exact_variant");
  }
}

// Two routines hold $00:8100 in 8-bit A; one of them goes on at $00:8103 in 16-bit A.
TEST_F(Dispatch, ALabelIsFoundByItsAddressWidthsAndRoutine) {
  // The rows at $40:8100 and $7E:2000 make the refusals below meaningful: without them, $C0:8100
  // and $7E:2000 would fail merely for want of a row.
  const AotResumeEntry labels[] = {
      {0x008100, kM1X0, Nothing}, {0x008100, kM1X0, Other},   {0x008103, kM0X0, Other},
      {0x408100, kM1X0, Nothing}, {0x7E2000, kM1X0, Nothing},
  };
  cpu_select_program_resumes(labels, std::size(labels));
  const auto find = [](uint32_t pc24, uint8_t mode, CompiledRoutine routine = nullptr) {
    // The mode packs m above x, so M1X0 sets m to 1 and x to 0. The emulation flag is left alone,
    // and the callers set it.
    g_cpu.m = mode >> 1;
    g_cpu.x = mode & 1;
    return aot_resume_find(&g_cpu, pc24, routine);
  };
  g_cpu.e = 0;
  const struct {
    const char* what;
    uint32_t pc24;
    uint8_t mode;
    CompiledRoutine routine, found;
  } kCases[] = {
      {"the first of two rows", 0x008100, kM1X0, nullptr, Nothing},
      {"the second, asked for", 0x008100, kM1X0, Other, Other},
      {"a routine with no label there", 0x008100, kM1X0, Third, nullptr},
      {"a mirror of the same ROM byte", 0x808100, kM1X0, nullptr, Nothing},
      {"the second row, at the mirror", 0x808100, kM1X0, Other, Other},
      {"other widths", 0x008100, kM0X0, nullptr, nullptr},
      {"the widths of the label", 0x808103, kM0X0, nullptr, Other},
      {"no label at the next byte", 0x008101, kM1X0, nullptr, nullptr},
      {"no mirror outside the LoROM half banks", 0xC08100, kM1X0, nullptr, nullptr},
      {"never in work RAM", 0x7E2000, kM1X0, nullptr, nullptr},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(find(c.pc24, c.mode, c.routine), c.found) << c.what;
    // Where the bit is clear the lookup has nothing to find.
    if (c.found) {
      EXPECT_TRUE(aot_label_may_be_at(&g_cpu, c.pc24)) << c.what;
    }
  }
  EXPECT_FALSE(aot_label_may_be_at(&g_cpu, 0x008101));
  g_cpu.e = 1;
  EXPECT_EQ(find(0x008100, kM1X0), nullptr) << "emulation mode";

  cpu_select_program_resumes(nullptr, 0);
  // Leaves emulation mode again, so that the empty table alone accounts for the null result.
  g_cpu.e = 0;
  EXPECT_EQ(find(0x008100, kM1X0), nullptr);
  EXPECT_FALSE(aot_label_may_be_at(&g_cpu, 0x008100));
}

}  // namespace
