// Keeping the APU near the CPU.
//
// An APU that follows the master clock is brought up by every port access and at the end of the
// frame, and reaches the same state however that time is divided, so the bridge leaves it alone.
// Under the other clock models, or when KORVANE_LLE_APU_FLUSH_THRESH asks for it, the bridge
// collects the CPU's clocks and runs the APU in batches.
#include <algorithm>
#include <utility>

#include "apu/apu.h"
#include "execution/bridge/bridge_state.h"
#include "machine/beam/apu_clock.h"
#include "machine/beam/beam.h"
#include "machine/bus/apu_ports.h"
#include "machine/console/host_services.h"
#include "util/switches.h"

namespace {

constexpr const char* kThresholdSwitch = "KORVANE_LLE_APU_FLUSH_THRESH";
constexpr int64_t kDefaultThreshold = 1024;
constexpr double kApuCyclesPerMasterClock = double{kApuCyclesPerFrame} / kFieldClocks;

bool HasSa1() { return g_snes->cart->type == CartType::kSa1 && g_snes->cart->sa1; }

// Whether the frame's timeline, rather than the count of clocks, says how far the APU must run.
bool FollowsFrameTimeline() {
  return g_apu_frame_time_valid &&
         (HasSa1() || (g_extended_frame_timing && g_snes->apu->schedule.guest_sync_active));
}

}  // namespace

void bridge_apu_choose_batching() {
  static const bool kAsked = SwitchText(kThresholdSwitch) != nullptr;
  g_bridge.batches_apu = g_snes && (kAsked || !rtl_apu_master_clock());
}

bool bridge_apu_credit(uint64_t clocks) {
  static const uint64_t kThreshold =
      std::max<int64_t>(SwitchNumber(kThresholdSwitch, kDefaultThreshold, 0), 0);
  if (g_bridge.nesting.depth == 0) return false;
  if (!g_extended_frame_timing && HasSa1() && g_apu_frame_time_valid) return false;
  g_bridge.apu_pending_master += clocks;
  return g_bridge.apu_pending_master >= kThreshold;
}

void bridge_apu_flush(CpuState* cpu) {
  const uint64_t pending = std::exchange(g_bridge.apu_pending_master, 0);
  if (pending == 0) return;
  static const bool kSilenced = SwitchSet("KORVANE_INTERP_NOAPU");
  if (kSilenced || !g_snes) return;

  const ApuLockGuard lock;
  g_apu_last_sync_master = cpu->master;
  if (!FollowsFrameTimeline()) {
    g_snes->apu_catchup += static_cast<double>(pending) * kApuCyclesPerMasterClock;
    snes_catchupApu(g_snes);
  }
  rtl_sync_apu_to_cpu_locked();
}

void bridge_apu_skip(uint64_t clocks) {
  // Each piece stays below the most that one catch-up will run.
  constexpr uint64_t kLargestPiece = 188'220;
  if (!g_bridge.batches_apu) return;
  for (uint64_t left = g_bridge.apu_pending_master + clocks; left > 0;) {
    g_bridge.apu_pending_master = std::min(left, kLargestPiece);
    left -= g_bridge.apu_pending_master;
    bridge_apu_flush(&g_cpu);
  }
}
