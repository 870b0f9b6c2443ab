// The console as the host drives it:
//
//   RtlRegisterGame(&kGameInfo);
//   if (!SnesInit(image)) Die(...);
//   for (;;) {
//     RtlRunFrame(input);
//     kGameInfo.draw_ppu_frame();
//   }
//
// There is one machine to a process, and it lives until the exit. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "machine/console/game_info.h"
#include "machine/console/snes.h"

// Builds the machine and leaves it at the reset vector. Null when the image is refused; an empty
// image gives a machine without a cartridge. `image_path`, when the image came from a file, is
// where a coprocessor also looks for the firmware that the player placed beside it.
[[nodiscard]] Snes* SnesInit(std::span<const uint8_t> image, std::string_view image_path = {});

// The reset button, between two frames.
inline constexpr int kResetKeepBatteryRam = 1;
void RtlReset(int flags);
// Restarts the frame counter and everything that ties sound and refresh to frames.
void rtl_reset_host_pacing();

// Runs one frame. `input` holds the buttons (joypad.h) of player 1 in bits 0-11 and of player 2 in
// bits 12-23. Always returns 0.
int RtlRunFrame(uint32_t input);

// Grows at every reset and every load, but not at run-ahead's rollbacks, so that whoever remembers
// anything about the machine can tell when to forget it.
uint64_t RtlStateGeneration();
// Grows at every load, rollbacks included.
uint32_t RtlLoadSequence();

// Called after the guest has run each frame, with the number of that frame.
extern void (*g_framedump_callback)(uint32_t frame, const uint8_t* wram);

// Controller seats 0-7. Opposite directions pressed together cancel; the stored word is returned.
uint16_t RtlSetPadState(uint32_t seat, uint16_t buttons);
uint16_t RtlGetPadState(uint32_t seat);
void RtlSetPadConnected(uint32_t seat, bool connected);
int RtlPlayerCount();

uint64_t rtl_cpu_master_now();
uint8_t rtl_cpu_open_bus();
// The beam's line and clock within it; 0 and 0 without a machine.
void snes_beam_probe_for_audio_trace(int16_t* line, uint16_t* dot);
// The machine's charge hook: DMA and HDMA stalls reach the CPU's clock here.
void rtl_snes_charge_master_cycles(Snes* snes, uint64_t clocks);
void rtl_write_tier2_coverage_manifest();
