/*
 * Doubles the hero's step while B is held, by means of two hooks that share s_pad_step.
 * ZorRunPadStep marks the coming step as the pad's; ZorRunSpeed uses the mark up and either goes
 * on at the doubled step or returns 0 and leaves the game's own pace.
 */
#include <cstdio>
#include <utility>

#include "execution/program/hooks.h"
#include "game/comforts.h"
#include "game/feature.h"
#include "util/switches.h"

namespace {

enum RunMode { kOff, kHoldB };

ChoiceSetting s_run = {
    .tag = "run",
    .file = "run.txt",
    .env = "ZOR_RUN",
    .label = "RUN",
    .help = "Hold B: walk at twice the speed while B is held. Events keep their own pace.",
    .names = {"off", "hold_b"},
    .choices = {"OFF", "HOLD B"},
    .prefix_suffices = true};

bool s_pad_step = false;  // The step about to be taken comes from the pad, not from an event.

}  // namespace

uint32_t ZorRunPadStep(CpuState*, uint32_t) {
  s_pad_step = true;
  return 0;
}

uint32_t ZorRunSpeed(CpuState* cpu, uint32_t site) {
  constexpr uint16_t kNoRunning = 0x83, kPadHigh = 0x0CAB, kDoubleStep = 0x9FF4;
  constexpr uint8_t kButtonB = 0x80;
  static const bool always_held = SwitchSet("ZOR_RUN_TEST_HELD");
  // The exchange stands first so that it runs whatever the other tests give. A mark left over
  // would let a later event's step be doubled.
  const bool allowed = std::exchange(s_pad_step, false) && s_run.index == kHoldB &&
                       g_ram[static_cast<uint16_t>(cpu->D + kNoRunning)] == 0;
  return allowed && (always_held || g_ram[kPadHigh] & kButtonB) ? ContinueAt(site, kDoubleStep) : 0;
}

void ZorRunOnMachineReady() {
  LoadChoice(s_run);
  if (!ZorArmSite(0x879E1B, true) || !ZorArmSite(0x879FE4, true))
    std::fputs("[run] no mod_hook at $879E1B/$879FE4 in this build; hold to run is unavailable\n",
               stderr);
  AddChoiceRow(s_run);
}
