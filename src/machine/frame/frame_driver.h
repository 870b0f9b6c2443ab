// The beam frame driver: runs the guest for one field, and draws the field afterwards.
//
// A field lasts until the beam reaches line 225. Within it the guest runs in slices, which near
// either end of the field stop at each DRAM refresh; between slices NMI and IRQ are delivered with
// the 65816's timing. A game puts these functions into its RtlGameInfo, or starts from
// snes_beam_frame_driver_game_info().
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "machine/console/game_info.h"

struct Ppu;

// A table with the driver in every slot that it can fill.
RtlGameInfo snes_beam_frame_driver_game_info(const char* id);

// Offers the field to the frame oracle, and runs it if that declines. The results mean nothing.
int snes_beam_frame_driver_run_frame();
int run_frame_body();
// The next field starts at the reset vector.
void snes_beam_frame_driver_reset();

// Replays the last completed field into the PPU's output, if this thread has asked for pixels.
// The callback, if any, follows each of the lines 1-224.
using PpuLineCallback = void (*)(Ppu* ppu, int line, void* user);
void snes_beam_frame_driver_draw_ppu_frame_observed(PpuLineCallback callback, void* user);
void snes_beam_frame_driver_draw_ppu_frame();

// Native pacing (KORVANE_NATIVE_PACE): a game that is still busy as the field ends gets extra CPU
// time that it cannot see, instead of lagging.
bool snes_beam_frame_driver_native_pace_active();
// The game's wait-for-next-frame loop, both ends included; 0 and 0 for none.
void snes_beam_frame_driver_set_native_pace_wait_pc(uint32_t lo, uint32_t hi);
void snes_beam_frame_driver_set_native_pace_replay(bool replaying);

// The snapshot slots: the driver's position, the execution residue and the recorded field.
const char* snes_beam_frame_driver_state_identity();
bool snes_beam_frame_driver_state_preflight(std::span<const uint8_t> payload);
void snes_beam_frame_driver_state_save(SaveLoadStream* stream);
void snes_beam_frame_driver_state_load(SaveLoadStream* stream, uint32_t version);
void snes_beam_frame_driver_state_loaded(uint32_t version);

// Whether code can sensibly run at this address: not among the vectors or the I/O registers.
bool cpu_pc24_resumable(uint32_t pc24);

// Where the guest resumes (0: at the reset vector) and whether WAI has halted it.
bool snes_beam_frame_driver_get_position(uint32_t* pc24, bool* halted);
void snes_beam_frame_driver_set_position(uint32_t pc24, bool halted);
// When WAI halted the CPU and when its IRQ will rise; both 0 unless it is halted.
void snes_beam_frame_driver_get_wai_clocks(uint64_t* halt_clock, uint64_t* rise_clock);
void snes_beam_frame_driver_set_wai_clocks(uint64_t halt_clock, uint64_t rise_clock);
// The last instruction started (0: none) and the DMA clocks charged since.
uint32_t snes_beam_frame_driver_get_last_instruction(uint32_t* pc24, uint64_t* dma_since);
void snes_beam_frame_driver_set_last_instruction(uint32_t pc24, uint64_t dma_since);

// What the frame oracle needs to run a field twice and compare the two runs.
struct OracleFrameOps {
  int (*run)();
  void (*keep_save)(void* record);
  void (*keep_restore)(const void* record);
  size_t keep_size;
  size_t compare_size;  // The leading bytes of the record on which two runs must agree.
};
struct DriverKeep {
  uint32_t resume_pc, wai_halted, last_pc, reserved;
  uint64_t deadline, hard_deadline, last_dma;
};
static_assert(sizeof(DriverKeep) == 40);
void driver_keep_save(void* record);
void driver_keep_restore(const void* record);

// The frame oracle, while it is on. True when it has run the field itself.
extern bool (*g_frame_oracle)(const OracleFrameOps* ops);
