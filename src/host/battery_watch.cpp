#include "host/battery_watch.h"

#include <optional>

#include "diagnostics/host_report.h"
#include "host/game_host.h"
#include "host/host_state.h"
#include "host/overlay/osd.h"
#include "machine/snapshot/saves.h"

namespace {

std::optional<BatteryWatch> s_watch;

constexpr int kFailureToastMs = 5000;

bool WriteNow() { return (g_game->save_sram && !g_game->save_sram()) || RtlTryWriteSram(); }

}  // namespace

void StartBatteryWatch() { s_watch.emplace(RtlBatteryRam()); }

void WatchBatteryRam(uint32_t frame) {
  if (!s_watch) return;
  s_watch->AfterFrame(RtlBatteryRam(), [frame] {
    const bool wrote = WriteNow();
    // Said at once, as a failed save state is: the exit is too late to save elsewhere.
    if (wrote)
      host_report_breadcrumb("battery RAM written after frame %u", frame);
    else
      snes_osd_push("Game save FAILED: save.srm cannot be written", kFailureToastMs);
    return wrote;
  });
}

bool WriteBatteryRam() { return (s_watch && s_watch->Wrote(RtlBatteryRam())) || WriteNow(); }
