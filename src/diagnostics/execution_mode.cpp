/*
 * Reports the execution path once per process, refusing the retired switches on that first call,
 * and keeps an atomic count of fallbacks.
 */
#include "diagnostics/execution_mode.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "util/switches.h"

namespace {

bool s_resolved = false;
std::atomic<uint32_t> s_fallbacks = 0;

}  // namespace

int korvane_execution_mode() {
  if (std::exchange(s_resolved, true)) return 1;
  if (SwitchText("KORVANE_EXECUTION_MODE") || SwitchOn("KORVANE_FORCE_FLOOR")) {
    fputs(
        "[execution_mode] runtime execution overrides are retired; build KORVANE_ENGINE_PATH=lle "
        "or qa-stop explicitly\n",
        stderr);
    std::exit(2);
  }
  fputs(
      "[execution_mode] path=hle build_profile=quick debug_rings=0 interpreter_fallback=linked "
      "optimized=allowed publishes=optimized registered=0\n",
      stderr);
  return 1;
}

uint32_t korvane_execution_note_fallback(const char* name) {
  // The atomic increment gives each caller its own total, so two threads do not both print the
  // same one. Totals 1 to 8 are printed, 9 to 255 are silent, then 256, 512 and so on.
  const uint32_t total = ++s_fallbacks;
  if (total <= 8 || total % 256 == 0) {
    fprintf(stderr, "[execution_mode] FALLBACK to floor: %s (total %u)\n",
            name ? name : "(unnamed)", total);
  }
  return total;
}

uint32_t korvane_execution_fallback_count() { return s_fallbacks; }
