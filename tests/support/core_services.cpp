// The least host that the core can run under: no window, no audio device, no mods.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "machine/console/host_services.h"

namespace {

// Recursive, so the thread that holds the lock can take it again without deadlock; it is free
// again after as many unlocks as locks.
std::recursive_mutex s_audio_mutex;
uint32_t s_fallbacks;

}  // namespace

// Leaves by way of exit, so static destructors and atexit handlers still run.
void Die(const char* message) {
  std::fprintf(stderr, "Error: %s\n", message);
  std::exit(1);
}

void RtlApuLock() { s_audio_mutex.lock(); }
void RtlApuUnlock() { s_audio_mutex.unlock(); }

void host_report_breadcrumb(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
}

void snes_mod_runtime_frame_tick_c() {}
int snes_mod_runtime_filter_apu_write_c(uint16_t, uint8_t) { return 0; }
int snes_mod_runtime_synthetic_sram_size_c() { return 0; }
void snes_text_xlate_on_vram_write_c(uint16_t) {}

// Counts over the whole process and returns the total with this call included: the first gives 1.
uint32_t korvane_execution_note_fallback(const char*) { return ++s_fallbacks; }
uint32_t korvane_execution_fallback_count() { return s_fallbacks; }
int korvane_execution_mode() { return 1; }
