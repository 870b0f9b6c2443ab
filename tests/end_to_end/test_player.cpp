// The real game, with the two things that the shipped program must not have: a way to point the
// achievements at another server, and plugins for test packages to claim.
#include <rc_api_request.h>

#include "game/game.h"
#include "mods/mod_runtime.h"
#include "util/switches.h"

namespace {

constexpr uint32_t kSelect = 1 << 2, kStart = 1 << 3;

void SelectPressesStart() {
  snes_mod_register_input_transform(
      [](uint32_t pad, const ModInputContext*) { return pad & kSelect ? kStart : pad; });
}

void DeafenTheApu() {
  snes_mod_register_apu_write_filter([](uint32_t, uint32_t) { return 1; });
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* service = SwitchText("TEST_ACHIEVEMENTS_SERVICE")) rc_api_set_host(service);
  snes_mod_register_activation_plugin("test.select-starts", SelectPressesStart);
  snes_mod_register_activation_plugin("test.deaf-apu", DeafenTheApu);
  return korvane_desktop_main(&kGameHost, argc, argv);
}
