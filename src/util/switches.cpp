/*
 * Reads switches from the environment, passing them through SwitchText so that the parsers below
 * treat an empty value like a missing one.
 */
#include "util/switches.h"

#include <cstdlib>

const char* SwitchValue(const char* name) { return std::getenv(name); }

const char* SwitchText(const char* name) {
  const char* value = SwitchValue(name);
  return value && *value ? value : nullptr;
}

bool SwitchOn(const char* name, bool unset) {
  const char* value = SwitchText(name);
  return value ? value[0] != '0' : unset;
}

int64_t SwitchNumber(const char* name, int64_t unset, int base) {
  const char* value = SwitchText(name);
  return value ? std::strtoll(value, nullptr, base) : unset;
}

// In base 16, "10-1F" gives 16 to 31. "9-3" parses too, but its first number exceeds its last, so
// IsSet() is false.
SwitchRange ReadSwitchRange(const char* name, int base) {
  const char* value = SwitchText(name);
  if (!value) return {};
  char *dash, *end;
  const int64_t first = std::strtoll(value, &dash, base);
  if (dash == value || *dash != '-') return {};
  const int64_t last = std::strtoll(dash + 1, &end, base);
  return end == dash + 1 ? SwitchRange{} : SwitchRange{first, last};
}
