// Any config.ini or keybinds.ini is read, and what is written back stays as it is.
#include <SDL3/SDL_scancode.h>

#include <array>

#include "fuzz/fuzzing.h"
#include "host/config/command_map.h"
#include "host/config/config_keys.h"
#include "host/input/keybinds.h"

namespace {

// Settings, findings and bindings are reset before config.ini is loaded and written back, so only
// the file carries anything from one pass to the next. The target repeats this on its input, then
// reads the same bytes as key bindings.
std::string ReadAndRewrite() {
  g_config = {};
  g_config_findings = {};
  ForgetBindings();
  LoadConfiguration("config.ini");
  Require(WriteConfigFile("config.ini"), "the settings can be written");
  return ReadWholeFile("config.ini").value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ConfigSetTraits({kMaxSeats, kMaxInputActions, true, true, true, true, true, true});
  WriteInput("config.ini", {data, size});
  ReadAndRewrite();
  // The first rewrite may still change arbitrary input, so the second is the text that a third
  // must reproduce.
  const std::string rewritten = ReadAndRewrite();
  Require(ReadAndRewrite() == rewritten, "rewriting the file settles");

  WriteInput("keybinds.ini", {data, size});
  keybinds_init_file("keybinds.ini");
  const std::array<bool, SDL_SCANCODE_COUNT> keyboard = {};
  for (int player = 1; player <= kMaxSeats; ++player)
    keybinds_read_player_desktop(keyboard.data(), ~0u, player);
  return 0;
}
