// The desktop's answer to what the core asks of it. The audio lock is in audio_lock.cpp; the
// breadcrumbs and the mod callbacks are their own modules'.
#include "machine/console/host_services.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "diagnostics/host_report.h"
#include "host/dialogs.h"
#include "host/fatal.h"
#include "host/host_state.h"

namespace {

void (*s_rescue)() = nullptr;

}  // namespace

void SetFatalRescue(void (*rescue)()) { s_rescue = rescue; }

void Die(const char* message) {
  host_report_fatal(message);
  fprintf(stderr, "Error: %s\n", message);
  // Never released: the audio thread must stay out of what exit() is about to destroy.
  RtlApuLock();
  // Before the box, which the player may answer by killing the process.
  if (const auto rescue = std::exchange(s_rescue, nullptr)) rescue();
  ShowErrorBox(g_host.window_title, message);
  std::exit(1);
}
