// Any image of any board runs, and whatever state it gets the console into can be loaded again.
#include "fuzz/fuzzed_machine.h"
#include "machine/console/runtime.h"
#include "machine/snapshot/snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool reset = input.ConsumeIntegral<uint8_t>() >= 0xE0;
  if (!BootFuzzedCartridge(input)) return 0;
  PlayFrames(2);
  const ByteArray snapshot = TakeSnapshot();
  Require(snapshot.empty() || RtlLoadSnapshotFromMemoryLocal(snapshot), "what was saved loads");
  if (reset) RtlReset(kResetKeepBatteryRam);
  PlayFrames(1);
  return 0;
}
