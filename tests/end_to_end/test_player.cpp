// The real game, with what the shipped program must not have: a way to point the achievements at
// another server, plugins for test packages to claim, a miscompiled routine on request, and the
// native CX4 job for our own wireframe program, as a build with that program's digests has it.
#include <rc_api_request.h>

#include "game/game.h"
#include "machine/bus/bus.h"
#include "mods/mod_runtime.h"
#include "support/chip_cartridges.h"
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

// Flips bits of the ROM after the routines have been checked against it. The one that was compiled
// from that byte stays in use, and no longer does what the cartridge says.
void MiscompileOnRequest() {
  kGameHost.machine_ready();
  if (const auto address = static_cast<uint32_t>(SwitchNumber("TEST_MISCOMPILE", 0, 16)))
    *const_cast<uint8_t*>(RomPtr(address)) ^= SwitchNumber("TEST_MISCOMPILE_BITS", 1, 16);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* service = SwitchText("TEST_ACHIEVEMENTS_SERVICE")) rc_api_set_host(service);
  cx4_set_wireframe_digests(Cx4WireframeDigests());
  snes_mod_register_activation_plugin("test.select-starts", SelectPressesStart);
  snes_mod_register_activation_plugin("test.deaf-apu", DeafenTheApu);
  static GameHost game = kGameHost;
  game.machine_ready = MiscompileOnRequest;
  return korvane_desktop_main(&game, argc, argv);
}
