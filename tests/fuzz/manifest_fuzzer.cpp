// A mod's manifest.toml and, after a form feed, the player's state.toml.
#include "fuzz/fuzzing.h"
#include "mods/runtime.h"

namespace {

constexpr char kPackageFolder[] = "mods/packages/demo/1.0";

// The state.toml that a start of the program leaves, if it gets that far.
std::optional<std::string> Start() {
  mods::Runtime runtime = {"mods", "", "game", std::string(64, 'a')};
  if (mods::mod_runtime_initialize(runtime) || mods::mod_runtime_commit(runtime, ""))
    return std::nullopt;
  return ReadWholeFile("mods/state.toml");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  [[maybe_unused]] static const bool prepared =
      platform::MakeFolders(kPackageFolder) &&
      snes_mod_register_activation_plugin("demo.plugin", [] {});
  const std::string_view text = AsText({data, size});
  const std::string_view manifest = text.substr(0, text.find('\f'));
  WriteInput(std::string(kPackageFolder) + "/manifest.toml", AsBytes(manifest));
  WriteInput("mods/state.toml", AsBytes(text.substr(manifest.size())));

  if (const std::optional<std::string> written = Start())
    Require(Start() == written, "the next start finds the same choices");
  return 0;
}
