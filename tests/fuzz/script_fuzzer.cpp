// Both languages of input scripts. What the parsers let through stays inside work RAM and the
// ports.
#include "diagnostics/input_script.h"
#include "fuzz/fuzzing.h"
#include "host/input/script_parser.h"
#include "machine/console/snes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = AsText({data, size});
  for (const ScriptEntry& entry : ParseScript(text).entries) {
    const size_t length = entry.op == ScriptOp::kUntil ? 1 + entry.word : entry.bytes.size();
    Require(entry.address + length <= kWramSize, "a script stays inside work RAM");
  }
  if (std::optional<InputScript> script = ParseInputScript(text)) {
    for (const uint32_t frame : {0u, 1u, 1000u, UINT32_MAX})
      for (int port = 0; port < kInputScriptPorts; ++port) InputScriptButtons(*script, port, frame);
  }
  return 0;
}
