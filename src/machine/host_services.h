// Everything that the core asks of the program around it.
//
// Whoever links the core defines these: the desktop in host/host_services.cpp, the tests in
// tests/support/core_services.cpp.
#pragma once

#include <cstdint>

#include "util/compiler.h"

// Reports a fatal error and exits with code 1.
[[noreturn]] void Die(const char* message);

// The recursive lock that the emulation and the audio thread hold around the APU, the S-DSP and
// the output ring. Frames that the watchdog's long jump can cross must not hold it.
void RtlApuLock();
void RtlApuUnlock();

struct ApuLockGuard {
  ApuLockGuard() { RtlApuLock(); }
  ~ApuLockGuard() { RtlApuUnlock(); }
  ApuLockGuard(const ApuLockGuard&) = delete;
  ApuLockGuard& operator=(const ApuLockGuard&) = delete;
};

// Prints a line and keeps it for crash reports.
void host_report_breadcrumb(const char* format, ...) VG_PRINTF(1, 2);

// Mods: their callbacks after each real frame, their veto on a write to an APU port (nonzero drops
// it), and the battery RAM that they want when the cartridge has none.
void snes_mod_runtime_frame_tick_c();
int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value);
int snes_mod_runtime_synthetic_sram_size_c();
// A byte has been written to this VRAM word.
void snes_text_xlate_on_vram_write_c(uint16_t word_address);

// Counts one case that a fast path had to leave to its reference model, and returns the total.
uint32_t korvane_execution_note_fallback(const char* name);
