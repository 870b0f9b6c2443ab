// A damaged save state with a sound CRC is either refused, and then changes nothing, or runs.
//
// The input is a list of edits to a real state: one of the stand-in, which runs compiled, or one of
// a cartridge of any board that the rest of the input describes.
#include <algorithm>

#include "fuzz/fuzzed_machine.h"
#include "game/game.h"
#include "machine/console/snes.h"
#include "machine/snapshot/machine_stream.h"
#include "machine/snapshot/snapshot.h"
#include "machine/snapshot/snapshot_guard.h"
#include "support/test_files.h"

namespace {

struct Edit {
  uint16_t block;
  uint32_t distance;  // From the block's start, or its end.
  bool from_end;
  uint64_t value;
  size_t width;
};

// Registers are at the ends of the large blocks, so short distances are the likelier.
Edit ConsumeEdit(FuzzedDataProvider& input) {
  constexpr uint32_t kReaches[] = {0x7F, 0x7F, 0x3FF, 0x3FF, 0x8FF, 0xFFFFF};
  Edit edit{input.ConsumeIntegral<uint16_t>()};
  edit.distance = input.ConsumeIntegralInRange(0u, input.PickValueInArray(kReaches));
  edit.from_end = input.ConsumeBool();
  edit.width = input.PickValueInArray({1, 1, 2, 4, 8});
  const uint64_t sign = uint64_t{1} << (8 * edit.width - 1);
  const uint64_t any = input.ConsumeIntegralInRange<uint64_t>(0, 2 * sign - 1);
  edit.value = input.PickValueInArray({any, any, any & 0xFF, sign, sign - 1, ~uint64_t{0}});
  return edit;
}

struct Block {
  size_t offset, length;
};

// Where a snapshot of this machine has its blocks, each as often as it deserves an edit.
std::vector<Block> MapBlocks() {
  struct Mapper : SaveLoadStream {
    size_t cursor = sizeof(StateGuardHeader) + kSnapshotHeadSize;
    const void* previous = nullptr;
    std::vector<Block> blocks;
  } mapper;
  mapper.saving = true;
  mapper.func = [](SaveLoadStream* stream, void* data, size_t length) {
    auto& self = *static_cast<Mapper*>(stream);
    const bool padding = std::exchange(self.previous, data) == data;
    const bool plain_memory = data == g_ram || data == g_sram;
    const size_t weight = padding || plain_memory ? 1 : std::min<size_t>((length + 3) / 4, 200);
    self.blocks.insert(self.blocks.end(), weight, {self.cursor, length});
    self.cursor += length;
  };
  snes_saveload_current(g_snes, &mapper);
  kGameInfo.state_save(&mapper);
  return mapper.blocks;
}

std::span<uint8_t> Locate(ByteArray& snapshot, const std::vector<Block>& blocks, const Edit& edit) {
  const Block& block = blocks[edit.block % blocks.size()];
  const size_t distance = edit.distance % block.length;
  const size_t offset = (edit.from_end ? block.length - 1 - distance : distance) & -edit.width;
  return std::span(snapshot).subspan(block.offset + offset,
                                     std::min(edit.width, block.length - offset));
}

void BootStandIn() {
  static const ByteArray image = ReadFileBytes(BuildPath("standin.sfc")).value();
  static ByteArray title_screen;
  Require(BootImage(image), "the stand-in boots");
  if (title_screen.empty()) {
    PlayFrames(70);
    title_screen = TakeSnapshot();
  }
  Require(RtlLoadSnapshotFromMemoryLocal(title_screen), "the stand-in's state loads");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool stand_in = input.ConsumeIntegral<uint8_t>() < 0x50;
  std::vector<Edit> edits(input.ConsumeIntegralInRange(1, 64));
  std::ranges::generate(edits, [&] { return ConsumeEdit(input); });
  if (stand_in)
    BootStandIn();
  else if (BootFuzzedCartridge(input))
    PlayFrames(1);
  else
    return 0;

  ByteArray snapshot = TakeSnapshot();
  if (snapshot.empty()) return 0;
  const std::vector<Block> blocks = MapBlocks();
  // One edit that is refused would hide all the others, so it is taken back.
  for (const Edit& edit : edits) {
    const std::span<uint8_t> place = Locate(snapshot, blocks, edit);
    const ByteArray original(place.begin(), place.end());
    const ByteArray before = &edit == &edits.back() ? TakeSnapshot() : ByteArray();
    std::memcpy(place.data(), &edit.value, place.size());
    if (RtlLoadSnapshotFromMemoryLocal(snapshot)) continue;
    Require(before.empty() || TakeSnapshot() == before, "a refused state changes nothing");
    std::ranges::copy(original, place.begin());
  }

  Require(snes_snapshot_guard_finish(snapshot, snapshot.size() - kGuardOverhead,
                                     kGameInfo.state_identity(), GuardForm::kFile) &&
              RtlLoadSnapshotFromMemoryLocal(snapshot),
          "the state loads as a file too");
  PlayFrames(2);
  return 0;
}
