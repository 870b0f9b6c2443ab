// A developer's record of guest writes. Neither form changes what the guest does.
//
// The scope log (KORVANE_WLOG=path) lists the writes of the first KORVANE_WLOG_MAXCALLS calls of
// a routine; the call stack and the tier dispatcher open and close the scopes.
// The address watch (KORVANE_WLOG_ADDR=lo:hi:path) lists the writes to a range of addresses, and
// with KORVANE_WLOG_ADDR_HALT=offset:min stops the program at the first large enough one.
#pragma once

#include <cstdint>

// Whether either form is on. Constant for the process.
bool wlog_configured();

// True while the scope log is open and has calls left to record.
bool wlog_scope_available();
void wlog_scope_enter(const char* tag);
// Closes the open scope, if there is one.
void wlog_scope_exit();

// False once it is known that a CPU write has nowhere to go: no scope open, no address watch.
extern bool g_wlog_writes_wanted;
void wlog_note_write_wanted(uint8_t bank, uint16_t addr, uint16_t value, int size);

// From the CPU's bus: `size` is 1 or 2.
inline void wlog_note_write(uint8_t bank, uint16_t addr, uint16_t value, int size) {
  if (g_wlog_writes_wanted) [[unlikely]]
    wlog_note_write_wanted(bank, addr, value, size);
}
// The address watch alone; `via` (may be null) says how the write came.
void wlog_addr_note_via(uint8_t bank, uint16_t addr, uint16_t value, int size, const char* via);
void wlog_addr_note_direct(uint32_t wram_offset, uint8_t value, const char* via);
