// The two controller ports, with up to two multitaps: two, five or eight seats.
//
// The host sets each seat's buttons before a frame. The guest reads them bit by bit through $4016
// and $4017, or from $4218-$421F after the automatic read at the start of vertical blank.
#pragma once

#include <cstdint>

#include "machine/console/snes.h"

// A seat's button word, in the order in which a controller shifts it out.
enum JoypadButton : uint16_t {
  kJoypadB = 1 << 0,
  kJoypadY = 1 << 1,
  kJoypadSelect = 1 << 2,
  kJoypadStart = 1 << 3,
  kJoypadUp = 1 << 4,
  kJoypadDown = 1 << 5,
  kJoypadLeft = 1 << 6,
  kJoypadRight = 1 << 7,
  kJoypadA = 1 << 8,
  kJoypadX = 1 << 9,
  kJoypadL = 1 << 10,
  kJoypadR = 1 << 11,
};
inline constexpr int kJoypadButtonCount = 12;
inline constexpr uint16_t kJoypadButtonMask = (1 << kJoypadButtonCount) - 1;
inline constexpr uint32_t kJoypadSeats = 8;

// Laid out as the machine stream holds it.
struct JoypadState {
  uint16_t pads[kJoypadSeats];
  uint8_t connected[kJoypadSeats];
  uint8_t multitap[2];
  uint8_t iobit6, iobit7;  // WRIO: which pair of seats each port's multitap shows.
  uint16_t latched[kJoypadSeats];
  uint8_t serial_count[4];  // Bits shifted out: port * 2, plus 1 for a multitap's second pair.
  uint16_t auto_read[4];    // $4218, $421A, $421C, $421E.
  uint8_t auto_read_valid;
  uint8_t reserved;
};
static_assert(sizeof(JoypadState) == 58);
extern JoypadState g_jp;

// The host's side. Multitaps and unplugged seats survive a reset.
int joypad_player_count();
void joypad_set_pad(uint32_t seat, uint16_t buttons);
uint16_t joypad_get_pad(uint32_t seat);
void joypad_set_connected(uint32_t seat, bool connected);
void joypad_set_multitap(uint32_t port, bool present);
bool joypad_get_multitap(uint32_t port);
// Shows new buttons in $4218-$421F at once, if the guest uses the automatic read.
void joypad_input_updated(Snes* snes);
// Plugs in the multitaps that SNES_MULTITAP names; only the first call does anything.
void RtlApplyMultitapEnv();

// The console's side.
void joypad_reset_state();
void joypad_write_iobit(uint8_t wrio);
uint8_t joypad_read_iobit();
void joypad_write_strobe(Snes* snes, uint8_t value);
// The port's two data lines in bits 0 and 1.
uint8_t joypad_read_port(Snes* snes, uint32_t port);
void joypad_auto_read(Snes* snes);
uint8_t joypad_auto_read_reg_addr(const Snes* snes, uint16_t addr);
void joypad_saveload(SaveLoadStream* stream);
