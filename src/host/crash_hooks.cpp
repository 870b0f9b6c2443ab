#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "diagnostics/post_mortem.h"
#include "execution/compiled/call_stack.h"
#include "execution/interpreter/cpu_state.h"
#include "host/fatal.h"
#include "host/session_log.h"
#include "platform/crash.h"
#include "util/text.h"

namespace {

const char* InnermostRoutine() { return TextOr(g_last_recomp_func, "(unknown)"); }

void dump_cpu_state() {
  fprintf(stderr,
          "  CpuState: A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X PB=%02X P=%02X m=%u x=%u e=%u\n",
          g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.S, g_cpu.D, g_cpu.DB, g_cpu.PB, g_cpu.P, g_cpu.m,
          g_cpu.x, g_cpu.e);
}

// The process ends without its exit handlers, so the output is seen off here. Should that hang on
// a lock that the crash left taken, the platform cuts it short.
void FinishCrashReport(const char* reason, const platform::Fault* fault) {
  dump_cpu_state();
  RecompStackDump();
  fflush(stderr);
  fflush(stdout);
  recomp_post_mortem_dump(reason, fault);
  SnesDesktopFinishLogging();
}

void crash_handler(int signal) {
  fprintf(stderr, "\n*** CRASH (signal %d) in recomp func: %s ***\n", signal, InnermostRoutine());
  FinishCrashReport("signal", nullptr);
}

void seh_handler(const platform::Fault& fault) {
  fprintf(stderr, "\n*** SEH CRASH code=0x%08X at %016" PRIX64 ", last recomp func: %s ***\n",
          fault.code, fault.address, InnermostRoutine());
  if (fault.access) {
    fprintf(stderr, "    access violation: %s at 0x%016" PRIX64 "\n", fault.access,
            fault.accessed_address);
  }
  FinishCrashReport("seh", &fault);
}

void post_mortem_atexit() { recomp_post_mortem_dump("atexit", nullptr); }

}  // namespace

void InstallCrashHooks() {
  platform::InstallCrashHandlers(crash_handler, seh_handler);
  std::atexit(post_mortem_atexit);
}
