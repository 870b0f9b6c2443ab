/*
 * Keeps the buttons of up to eight seats and answers the guest's serial and automatic reads of
 * them. Latch() freezes the live buttons into a report and rewinds the shift counters; each serial
 * read then takes the next bit, while the automatic read takes whole reports at once. WiringOf()
 * decides which seat and counter a port shows, from the multitaps and the WRIO bits. All of this
 * lives in g_jp, which is also the saved block, except for the host's record of unplugged seats.
 */
#include "machine/pads/joypad.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "machine/bus/registers.h"
#include "machine/snapshot/save_load_stream.h"
#include "util/switches.h"

JoypadState g_jp;

namespace {

constexpr uint8_t kReportBits = 16;

// Kept apart from g_jp, so neither a reset nor a loaded state changes what the host has unplugged.
// It starts out false, with each seat plugged in.
bool s_unplugged[kJoypadSeats];

bool AnyMultitap() { return g_jp.multitap[0] || g_jp.multitap[1]; }

// What a port shows just now.
struct Wiring {
  bool multitap;
  uint32_t seat;  // On data line 1. A multitap has the next seat on line 2.
  // A reference into g_jp, so a caller that advances it advances the machine's own counter.
  uint8_t& serial_count;
};

// A WRIO bit of 0 selects a multitap's second pair. With multitaps in both ports, port 1 shows
// seats 4 and 5, or 6 and 7 and counter 3 when iobit7 is 0. With none in port 0, port 1 starts at
// seat 1.
Wiring WiringOf(uint32_t port) {
  const bool multitap = g_jp.multitap[port];
  const bool second_pair = multitap && !(port ? g_jp.iobit7 : g_jp.iobit6);
  const uint32_t first_seat = port == 0 ? 0 : g_jp.multitap[0] ? 4 : 1;
  return {multitap, first_seat + (second_pair ? 2 : 0), g_jp.serial_count[port * 2 + second_pair]};
}

// Without a multitap, the first two seats come from the console's own input words and not from
// pads.
uint16_t LiveButtons(const Snes* snes, uint32_t seat) {
  if (AnyMultitap() || seat > 1) return g_jp.pads[seat];
  return (seat ? snes->input2 : snes->input1) & kJoypadButtonMask;
}

// Also copies the live buttons back into pads, so those agree with the report just taken.
void Latch(Snes* snes) {
  for (uint32_t seat = 0; seat < kJoypadSeats; ++seat)
    g_jp.latched[seat] = g_jp.pads[seat] = LiveButtons(snes, seat);
  std::ranges::fill(g_jp.serial_count, 0);
  snes->port1_latch = g_jp.latched[0];
  snes->port2_latch = g_jp.latched[1];
  snes->port1_reads = snes->port2_reads = 0;
}

// An unplugged seat reads 0 throughout. During the strobe the first button, B, is read again and
// again; after 16 bits a plugged controller gives 1.
bool ControllerBit(const Snes* snes, uint32_t seat, uint8_t index) {
  if (s_unplugged[seat]) return false;
  if (snes->joy_strobe) return LiveButtons(snes, seat) & kJoypadB;
  return index >= kReportBits || (g_jp.latched[seat] >> index & 1);
}

// A multitap follows each report with a bit that says whether the seat is taken.
bool MultitapBit(uint32_t seat, uint8_t index) {
  if (index < kReportBits) return g_jp.latched[seat] >> index & 1;
  // Bit 16 is 1 for a plugged seat and 0 for an empty one; from bit 17 on it is 1 for both.
  return index > kReportBits || !s_unplugged[seat];
}

// The automatic read shifts left, so the first button ends in the top bit.
uint16_t Reversed(uint16_t report) {
  uint16_t reversed = 0;
  for (int bit = 0; bit < kReportBits; ++bit)
    reversed = static_cast<uint16_t>(reversed << 1 | (report >> bit & 1));
  return reversed;
}

}  // namespace

int joypad_player_count() { return 2 + (g_jp.multitap[0] ? 3 : 0) + (g_jp.multitap[1] ? 3 : 0); }

void joypad_set_pad(uint32_t seat, uint16_t buttons) {
  if (seat < kJoypadSeats) g_jp.pads[seat] = buttons & kJoypadButtonMask;
}

uint16_t joypad_get_pad(uint32_t seat) { return seat < kJoypadSeats ? g_jp.pads[seat] : 0; }

void joypad_set_connected(uint32_t seat, bool connected) {
  if (seat >= kJoypadSeats) return;
  g_jp.connected[seat] = connected;
  s_unplugged[seat] = !connected;
}

void joypad_set_multitap(uint32_t port, bool present) {
  // Setting what is already there returns early and so leaves unplugged seats alone. A real change
  // plugs in all the seats that now exist.
  if (port > 1 || joypad_get_multitap(port) == present) return;
  g_jp.multitap[port] = present;
  for (int seat = 0; seat < joypad_player_count(); ++seat) joypad_set_connected(seat, true);
}

bool joypad_get_multitap(uint32_t port) { return port <= 1 && g_jp.multitap[port]; }

void joypad_input_updated(Snes* snes) {
  if (snes->autojoy_enabled && g_jp.auto_read_valid) joypad_auto_read(snes);
}

void RtlApplyMultitapEnv() {
  struct Choice {
    std::string_view name;
    bool port1, port2;
  };
  static constexpr Choice kChoices[] = {
      {"off", false, false},  {"none", false, false}, {"0", false, false},
      {"port1", true, false}, {"1", true, false},     {"port2", false, true},
      {"2", false, true},     {"both", true, true},   {"8", true, true},
  };
  static bool applied = false;
  // Marked as applied before the switch is read, so a first call that finds nothing set also uses
  // up the one chance.
  if (std::exchange(applied, true)) return;
  const char* text = SwitchText("SNES_MULTITAP");
  if (!text) return;

  const auto choice = std::ranges::find(kChoices, std::string_view(text), &Choice::name);
  if (choice == std::end(kChoices)) {
    std::fprintf(
        stderr,
        "SNES_MULTITAP=%s not understood (expected port1, port2, both, or off) — ignoring\n", text);
    return;
  }
  joypad_set_multitap(0, choice->port1);
  joypad_set_multitap(1, choice->port2);
  std::fprintf(stderr, "korvane: multitap port1=%d port2=%d (%d seats)\n", choice->port1,
               choice->port2, joypad_player_count());
}

// Builds a new state and carries over only the multitaps, so buttons, reports and counters are
// cleared. The connected flags are then derived again from s_unplugged.
void joypad_reset_state() {
  JoypadState fresh{};
  std::ranges::copy(g_jp.multitap, fresh.multitap);
  // WRIO comes out of reset as $FF, so a multitap shows its first pair until the game says else.
  fresh.iobit6 = fresh.iobit7 = 1;
  g_jp = fresh;
  for (int seat = 0; seat < joypad_player_count(); ++seat)
    g_jp.connected[seat] = !s_unplugged[seat];
}

void joypad_write_iobit(uint8_t wrio) {
  g_jp.iobit6 = wrio >> 6 & 1;
  g_jp.iobit7 = wrio >> 7;
}

uint8_t joypad_read_iobit() { return static_cast<uint8_t>(g_jp.iobit7 << 7 | g_jp.iobit6 << 6); }

void joypad_write_strobe(Snes* snes, uint8_t value) {
  // Latches on a write of 1 and again on the write that ends the strobe, so the report holds the
  // buttons as they were at its end. Writing 0 when the strobe is already low changes nothing, and
  // a read in progress carries on.
  if ((value & 1) || snes->joy_strobe) Latch(snes);
  snes->joy_strobe = value & 1;
}

uint8_t joypad_read_port(Snes* snes, uint32_t port) {
  if (!snes || port > 1) return 1;
  const auto [multitap, seat, count] = WiringOf(port);
  // A multitap makes itself known by holding line 2 high during the strobe.
  if (snes->joy_strobe) return multitap ? 0b10 : ControllerBit(snes, seat, count);

  const uint8_t index = count;
  // Stops at 255. Wrapping to 0 would start the same report again.
  if (count < 255) ++count;
  if (multitap)
    return static_cast<uint8_t>(MultitapBit(seat + 1, index) << 1 | MultitapBit(seat, index));
  // The console's own counter moves only for a plain controller, and stops at 16.
  uint8_t& reads = port ? snes->port2_reads : snes->port1_reads;
  if (reads < kReportBits) ++reads;
  return ControllerBit(snes, seat, index);
}

// Leaves the machine as if the guest had shifted out all 16 bits itself, so a serial read that
// follows gets what comes after the report.
void joypad_auto_read(Snes* snes) {
  Latch(snes);
  for (uint32_t port = 0; port < 2; ++port) {
    const auto [multitap, seat, count] = WiringOf(port);
    g_jp.auto_read[port] = multitap || !s_unplugged[seat] ? Reversed(g_jp.latched[seat]) : 0;
    g_jp.auto_read[port + 2] = multitap ? Reversed(g_jp.latched[seat + 1]) : 0;
    count = kReportBits;
  }
  snes->port1_reads = snes->port2_reads = kReportBits;
  g_jp.auto_read_valid = 1;
}

// Each word takes two addresses, the low byte at the even one: $421B is the high byte of word 1.
// Without a multitap, words 0 and 1 show the live buttons until an automatic read has been made.
uint8_t joypad_auto_read_reg_addr(const Snes* snes, uint16_t addr) {
  if (addr < Reg::kJoy1L || addr > Reg::kJoy4H) return 0;
  const uint32_t index = (addr - Reg::kJoy1L) / 2;
  uint16_t word = 0;
  if (AnyMultitap())
    word = g_jp.auto_read_valid ? g_jp.auto_read[index] : 0;
  else if (index < 2)
    word = g_jp.auto_read_valid ? g_jp.auto_read[index] : Reversed(LiveButtons(snes, index));
  return static_cast<uint8_t>(addr & 1 ? word >> 8 : word);
}

void joypad_saveload(SaveLoadStream* stream) { SaveLoadBlock(stream, g_jp); }
