// The machine stream: the blocks that snes_saveload() walks, and the two plain ways to carry them.
//
//   CPU shadow | APU | S-DSP | SPC700 | DMA | PPU | cartridge | registers | work RAM | the rest
//
// Only the cartridge's block varies in length. Whoever walks the machine holds the audio lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "machine/dma/dma.h"
#include "machine/snapshot/save_load_stream.h"
#include "util/bytes.h"

void memory_sli_func(SaveLoadStream* stream, void* data, size_t length);
bool memory_sli_peek(SaveLoadStream* stream, size_t offset, void* destination, size_t length);
void file_sli_func(SaveLoadStream* stream, void* data, size_t length);

struct MemorySaveLoadStream : SaveLoadStream {
  uint8_t* buffer = nullptr;  // A saving stream without one only measures.
  size_t capacity = 0;
  size_t cursor = 0;

  // When the block at `watch_field` passes, its position goes to `*watch_out`.
  const void* watch_field = nullptr;
  size_t watch_len = 0;
  size_t* watch_out = nullptr;

  static MemorySaveLoadStream Saving(std::span<uint8_t> buffer, size_t cursor = 0);
  static MemorySaveLoadStream Loading(ByteSpan bytes, size_t cursor = 0);
};

struct FileSaveLoadStream : SaveLoadStream {
  std::FILE* file;

  FileSaveLoadStream(std::FILE* file, bool saving)
      : SaveLoadStream{file_sli_func, nullptr, saving}, file(file) {}
};

// snes_saveload() in the current layout, whatever version is in force.
void snes_saveload_current(Snes* snes, SaveLoadStream* stream);
// The stream's length, without disturbing the machine. `wram_offset` may be null.
size_t snes_stream_size(Snes* snes, size_t* wram_offset = nullptr);

// The dry run before a load: whether `stream` begins with a whole machine stream for this cartridge
// in which nothing that becomes an index or a loop bound is out of range. Touches nothing.
[[nodiscard]] bool snapshot_check_guest(Snes* snes, ByteSpan stream);

// Where the S-DSP's output ring lies in the stream: what has been played is not the guest's state.
inline constexpr size_t kStreamOutputRingBegin = 66'504;
inline constexpr size_t kStreamOutputRingEnd = 99'284;

// DMA's block. An older form lacks two bytes of padding before the counters and four after them,
// and is known by the PPU's block starting that much sooner.
struct DmaBlock {
  std::array<DmaChannel, kDmaChannels> channel;
  uint8_t tail[14] = {};

  // The four bytes of `dma_clocks`, and then `dma_busy`.
  uint8_t* counters(bool older_form) { return tail + (older_form ? 0 : 2); }
};
static_assert(sizeof(DmaBlock) == 222);
inline constexpr size_t kOlderDmaBlockSize = 216;
bool dma_block_is_older_form(SaveLoadStream* stream);
