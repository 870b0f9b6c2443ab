// Developer and tuning switches, which are environment variables.
//
// Each call reads the environment, so code that runs often keeps the answer:
//
//   static const bool trace = SwitchOn("KORVANE_REG_TRACE");
#pragma once

#include <cstdint>

// The value, possibly empty, or null when the switch is not set.
const char* SwitchValue(const char* name);

// The value, or null when the switch is not set or is empty.
const char* SwitchText(const char* name);

// Set to anything at all.
inline bool SwitchSet(const char* name) { return SwitchValue(name) != nullptr; }

// Off when the value starts with "0", on for any other; `unset` when missing or empty.
bool SwitchOn(const char* name, bool unset = false);

// The number that the value starts with (0 if none), as strtoll reads it; `unset` when missing or
// empty.
int64_t SwitchNumber(const char* name, int64_t unset, int base = 10);

// Two numbers joined by "-", both included. Empty when the switch is anything else.
struct SwitchRange {
  int64_t first = 0, last = -1;

  bool IsSet() const { return first <= last; }
  bool Contains(int64_t value) const { return value >= first && value <= last; }
};
SwitchRange ReadSwitchRange(const char* name, int base);
