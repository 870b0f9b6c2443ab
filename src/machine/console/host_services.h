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
uint32_t korvane_execution_fallback_count();
// The first call says how the guest will be executed.
int korvane_execution_mode();

// The audio trace, which counts what happens on the audio path (diagnostics/audio_trace.cpp, in
// the program and in tests alike). Hold the audio lock. Occupancy is that of the output ring.
enum class AudioProducer { kNone, kEmulation, kDevice };
void audio_trace_set_producer(AudioProducer producer);
void audio_trace_set_beam_probe(void (*probe)(int16_t* scanline, uint16_t* hclock));
void audio_trace_on_sample(int16_t left, int16_t right, bool dropped, uint32_t occupancy);
void audio_trace_on_consume(uint32_t frames, uint32_t occupancy);
void audio_trace_on_fast_forward_discard(uint32_t frames, uint32_t occupancy);
void audio_trace_on_output_underflow(uint32_t occupancy, uint32_t missing_frames);
void audio_trace_on_output_priming(uint32_t occupancy);
void audio_trace_on_reg_write(uint8_t address, uint8_t value);
void audio_trace_on_pace(bool catching_up, uint64_t credit);
void audio_trace_on_guest_sync(bool frame_boundary, uint64_t apu_cycles);
void audio_trace_on_cpu_port_write(uint8_t port, uint8_t value);
void audio_trace_on_cpu_port_apply(uint8_t port, uint8_t value);
void audio_trace_on_cpu_port_read(uint8_t port, uint8_t value);
void audio_trace_on_spc_port_read(uint8_t port, uint8_t value);
void audio_trace_on_spc_port_write(uint8_t port, uint8_t value);

// The trace's readers that the core needs; they take the audio lock themselves.
uint64_t audio_trace_wall_ms();
// Stereo frames that the S-DSP has produced in this process.
uint64_t audio_trace_produced();
// Copies up to `capacity` interleaved frames, from number `first_wanted` on or the oldest kept, and
// returns how many. The latest 65,536 are kept while KORVANE_DSPOUT is set, and none otherwise.
// `first_kept` and `end` may be null.
uint32_t audio_trace_copy_pcm(uint64_t first_wanted, uint32_t capacity, int16_t* samples,
                              uint64_t* first_kept, uint64_t* end);
