/*
 * Holds the state that the desktop host shares, reads its switches, and brings the host back into
 * step after a state load.
 */
#include "host/host_state.h"

#include <cstdlib>

#include "host/field.h"
#include "util/switches.h"
#include "util/text.h"

namespace {

constexpr GameHost kNoGame;

}  // namespace

const GameHost* g_game = &kNoGame;
HostState g_host;

const char* HostGetenv(const char* name) {
  if (const char* value = SwitchText(Format("KORVANE_%s", name).c_str())) return value;
  if (!HasText(g_game->env_prefix)) return nullptr;
  return SwitchText(Format("%s_%s", g_game->env_prefix, name).c_str());
}

int64_t HostGetenvNumber(const char* name, int64_t fallback, int base) {
  const char* text = HostGetenv(name);
  // Text that is not a number gives 0, not `fallback`. With base 0, "0x10" is 16.
  return text ? std::strtoll(text, nullptr, base) : fallback;
}

void AfterStateLoad() {
  DropEnhancedField();
  if (g_game->after_reset) g_game->after_reset();
  g_host.reset_clock = true;
}
