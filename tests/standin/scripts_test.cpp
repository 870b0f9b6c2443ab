// What the stand-in's input scripts promise to the tests and benchmarks that run on them.
#include <gtest/gtest.h>

#include <array>
#include <bitset>
#include <sstream>

#include "diagnostics/headless_capture.h"
#include "execution/bridge/bridge.h"
#include "execution/interpreter/cpu_state.h"
#include "host/host_args.h"
#include "machine/console/snes.h"
#include "platform/files.h"
#include "support/test_files.h"
#include "support/test_machine.h"

namespace {

// Set in an address to name the same byte in the upper banks: 0x008463 becomes 0x808463.
constexpr uint32_t kFastMirror = 0x800000;
constexpr uint64_t kFieldClocks = 357368;

constexpr std::array<uint32_t, 21> kHookSites = {
    0x008463, 0x008494, 0x00BA99, 0x00BBDE, 0x00C6EE, 0x00C71E, 0x02A3B2,
    0x03CFFA, 0x03D057, 0x079E1B, 0x079FE4, 0x07AC2F, 0x07AC44, 0x07AC54,
    0x07AC62, 0x0ADDEC, 0x0ADE1C, 0x0ADE99, 0x0ADEF8, 0x14ED23, 0x14F2FC};
constexpr std::array<uint32_t, 15> kOperandSites = {
    0x00B4F3, 0x00B4F5, 0x00B4FA, 0x00B5C0, 0x00B5C2, 0x00B5C7, 0x00BBE1, 0x00BBE3,
    0x00BBE8, 0x03D5A9, 0x07B4F7, 0x07B500, 0x07B509, 0x07B512, 0x07B527};

// One bit for each 24-bit address. This and g_wait_began are globals because the hooks are lambdas
// without captures.
std::bitset<1 << 24> g_executed;
uint64_t g_wait_began;

// Reads pairs of a hex address and a name, and opens the file anew on each call, so callers in a
// loop should keep the result.
uint32_t Label(const std::string& name) {
  std::istringstream lines(ReadWholeFile(BuildPath("standin.labels")).value());
  uint32_t address;
  for (std::string label; lines >> std::hex >> address >> label;)
    if (label == name) return address;
  throw std::runtime_error("no label " + name);
}

void Boot(const std::string& script) {
  HostArgs args;
  args.input_script = SourcePath("standin/" + script);
  HeadlessCapture_Configure(&args);
  BootMachine(AsBytes(ReadWholeFile(BuildPath("standin.sfc")).value()));
}

// Both ends are included and numbering starts at 1. A later call goes on from the next number, as
// 121 follows 120 below.
void Play(int first, int last) {
  for (int frame = first; frame <= last; ++frame) RunFrames(1, HeadlessCapture_InputWord(frame));
}

TEST(Standin, TheTourExecutesEverySiteAndUsesBothMirrors) {
  Boot("tour.txt");
  g_interp_bridge_pc_hook = [](uint32_t pc24, bool, bool) { g_executed[pc24] = true; };
  Play(1, 3120);

  int slow = 0, fast = 0;
  for (const uint32_t site : kHookSites) {
    slow += g_executed[site];
    fast += g_executed[site | kFastMirror];
    // Either mirror will do for a single site; the two counts show that both were in use
    // somewhere.
    EXPECT_TRUE(g_executed[site] || g_executed[site | kFastMirror]) << std::hex << site;
  }
  for (const uint32_t site : kOperandSites)
    EXPECT_TRUE(g_executed[site] || g_executed[site | kFastMirror]) << std::hex << site;
  EXPECT_GT(slow, 0);
  EXPECT_GT(fast, 0);
}

TEST(Standin, TheFieldWalkIsBusyButNeverLate) {
  Boot("field.txt");
  Play(1, 120);
  // Static, so that the lambda can read it without a capture.
  static const uint32_t wait_frame = Label("WaitFrame");
  g_interp_bridge_pc_hook = [](uint32_t pc24, bool, bool) {
    if (pc24 == wait_frame) g_wait_began = g_cpu.master;
  };
  const uint32_t sprite_count = Label("sprite_count");
  for (int frame = 121; frame <= 1320; ++frame) {
    const uint64_t start = g_cpu.master;
    Play(frame, frame);
    // If the frame never reached WaitFrame, g_wait_began still holds a clock from before start,
    // and this fails. It must come before the next check, whose unsigned subtraction would wrap.
    ASSERT_GT(g_wait_began, start) << "frame " << frame << " was not finished in time";
    // Waiting may begin no sooner than 178684 clocks into the frame, which is what makes the walk
    // busy.
    ASSERT_GE(g_wait_began - start, kFieldClocks / 2) << "frame " << frame;
    ASSERT_GE(WramWord(sprite_count), 32) << "frame " << frame;
  }
  // 1200 measured frames at 8 frames a step ask for at least 150 steps.
  EXPECT_GE(WramWord(Label("steps_taken")), 1200 / 8);
}

}  // namespace
