/*
 * Holds the pointer to the registered game table and hands out an empty table while there is none,
 * so callers test single slots and never the table itself.
 */
#include "machine/console/game_info.h"

#include <cstdlib>
#include <utility>

#include "apu/msu1.h"
#include "execution/coverage/coverage.h"
#include "machine/console/host_services.h"

const RtlGameInfo* g_rtl_game_info;

namespace {

constexpr RtlGameInfo kNoGame;
size_t (*s_state_extra_bound)();

}  // namespace

void RtlRegisterGame(const RtlGameInfo* info) {
  static bool exit_report_registered = false;
  g_rtl_game_info = info;
  korvane_execution_mode();
  if (!std::exchange(exit_report_registered, true)) std::atexit(rtl_report_execution_at_exit);
  // Registration drops the earlier bound, so RtlSetStateExtraBound() has to be called after
  // RtlRegisterGame(), not before.
  s_state_extra_bound = nullptr;
  tier2_capture_set_default_enabled(rtl_game().coverage_capture_default != 0);
  msu1_init();
}

const RtlGameInfo& rtl_game() { return g_rtl_game_info ? *g_rtl_game_info : kNoGame; }
const char* rtl_game_title() { return rtl_game().id ? rtl_game().id : "unknown"; }

void RtlSetStateExtraBound(size_t (*bound)()) { s_state_extra_bound = bound; }
size_t rtl_state_extra_bound() { return s_state_extra_bound ? s_state_extra_bound() : 0; }
