/*
 * Moves the machine's state through a stream as a fixed sequence of blocks, with one walk for
 * saving, loading and measuring. The stream's callback decides which of these happens, and a
 * failure sticks in its flag, so callers test once at the end. snapshot_check_guest makes the same
 * walk over bytes with throwaway objects, sharing the register, port and timing helpers with
 * snes_saveload. A block added or moved in one walk must be added or moved in the other.
 */
#include "machine/snapshot/machine_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "apu/apu.h"
#include "machine/beam/beam.h"
#include "machine/beam/timing_horizon.h"
#include "machine/cart/cart_chip.h"
#include "machine/pads/joypad.h"
#include "machine/snapshot/snapshot.h"
#include "ppu/ppu.h"

namespace {

constexpr uint32_t kDefaultVersion = 16;
// The version in force for snes_saveload. snes_saveload_current swaps it out for the length of one
// walk.
uint32_t s_saveload_version = kDefaultVersion;

// From the start of the stream.
constexpr size_t kDspMainAt = 65'604;
constexpr size_t kDspClockAt = 99'304;
constexpr size_t kDmaAt = 100'042;
// The ring starts 66,504 - 65,604 = 900 bytes into the S-DSP's block, and the range runs to the
// block's end. A change to DspMainState stops the build here, before RtlOracleDiff could skip the
// wrong bytes.
static_assert(kStreamOutputRingBegin == kDspMainAt + offsetof(DspMainState, ring));
static_assert(kStreamOutputRingEnd == kDspMainAt + sizeof(DspMainState));

constexpr size_t kPpuHeadSize = 8;

// Looks ahead without moving the stream. The answer is false for a stream that cannot peek, such
// as a file, and for one that is saving.
bool PpuBlockStartsAt(SaveLoadStream* stream, size_t offset) {
  uint8_t head[kPpuHeadSize];
  return stream->peek && stream->peek(stream, offset, head, sizeof head) &&
         std::memcmp(head, "PPU0", 4) == 0 && LoadLe<uint32_t>(head + 4) == kPpuBlockSize;
}

// The blocks of the machine record are walked by these three, for real and in the dry run alike.
void SaveLoadRegisters(Snes* snes, SaveLoadStream* stream) {
  // One run of bytes from inside Snes, so the order of the fields there is part of the format.
  stream->func(stream, reinterpret_cast<uint8_t*>(snes) + kSnesBlockOffset, kSnesBlockSize);
}

void SaveLoadPorts(Snes* snes, SaveLoadStream* stream) {
  SaveLoadBlock(stream, snes->wram_port_addr);
  SaveLoadBlock(stream, snes->joy_strobe);
  SaveLoadBlock(stream, snes->port1_reads);
  SaveLoadBlock(stream, snes->port2_reads);
  SaveLoadBlock(stream, snes->port1_latch);
  SaveLoadBlock(stream, snes->port2_latch);
}

void SaveLoadTiming(Snes* snes, SaveLoadStream* stream) {
  SaveLoadBlock(stream, snes->nmi_flag);
  SaveLoadBlock(stream, snes->field_odd);
  SaveLoadBlock(stream, snes->alu_op);
  SaveLoadBlock(stream, snes->alu_steps);
  SaveLoadBlock(stream, snes->alu_operand);
  SaveLoadBlock(stream, snes->alu_clock);
  // These clamps also run in the dry run, so odd values are mended and not refused. A divide
  // loaded with 200 steps is left with 16, and an unknown operation becomes none with 0 steps.
  if (snes->alu_op > AluOp::kDivide) snes->alu_op = AluOp::kNone;
  snes->alu_steps = snes->alu_op == AluOp::kNone ? 0 : std::min<uint8_t>(snes->alu_steps, 16);
  SaveLoadBlock(stream, snes->irq_time);
  SaveLoadBlock(stream, snes->autojoy_enable_time);
  SaveLoadBlock(stream, snes->hdma_init_stall);
  SaveLoadBlock(stream, snes->hdma_init_dot);
}

// --- The dry run

// The next `length` bytes; none when the stream is shorter.
ByteSpan Take(MemorySaveLoadStream& stream, size_t length) {
  // The room left is found by subtraction, because adding a huge length to the cursor could wrap
  // and seem to fit.
  if (stream.failed || stream.capacity - stream.cursor < length) {
    stream.failed = true;
    return {};
  }
  stream.cursor += length;
  return {stream.buffer + stream.cursor - length, length};
}

// The offsets count from the start of the stream, so this check has to be the first to run. It
// takes everything before DMA in one piece.
bool SoundValid(MemorySaveLoadStream& stream) {
  const ByteSpan blocks = Take(stream, kDmaAt);
  return !blocks.empty() && blocks[kDspMainAt + offsetof(DspMainState, fir_index)] < kFirTaps &&
         dsp_clock_block_valid(blocks.subspan(kDspClockAt, sizeof(DspClockState)));
}

// Reads through the real dma_saveload into a local. A stream that runs out here is caught by
// PictureValid, whose peek fails on a failed stream.
bool DmaValid(MemorySaveLoadStream& stream) {
  Dma dma{};
  dma_saveload(&dma, &stream);
  return !dma.dma_busy && std::ranges::all_of(dma.channel, [](const DmaChannel& c) {
    return c.mode <= 7 && c.unit_offset <= 3;
  });
}

bool PictureValid(MemorySaveLoadStream& stream) {
  // The head is only peeked at, so the take covers it together with the body.
  return PpuBlockStartsAt(&stream, 0) && !Take(stream, kPpuHeadSize + kPpuBlockSize).empty();
}

bool CartridgeValid(Cart* cart, MemorySaveLoadStream& stream) {
  // The cartridge's block varies in length, so a saving pass without a buffer measures it first.
  auto measure = MemorySaveLoadStream::Saving({});
  cart_saveload(cart, &measure);
  const ByteSpan blocks = Take(stream, measure.cursor);
  if (stream.failed) return false;
  // A chip without a checker passes. The cartridge's RAM leads the block and is skipped before the
  // chip looks at its own part.
  return !cart->chip || !cart->chip->state_valid ||
         cart->chip->state_valid(cart, blocks.subspan(cart->ram_size));
}

bool ConsoleValid(MemorySaveLoadStream& stream) {
  // With the console's eight DMA channels this comes to 192.
  constexpr uint32_t kLongestHdmaInit = kDmaChannels * 24;
  Snes snes{};
  PpuResidue residue{};
  SaveLoadRegisters(&snes, &stream);
  // Blocks with nothing to check are stepped over, which keeps the later reads in place.
  Take(stream, kWramSize);
  SaveLoadPorts(&snes, &stream);
  Take(stream, sizeof(JoypadState));
  SaveLoadTiming(&snes, &stream);
  SaveLoadBlock(&stream, residue);
  // Infinity and NaN are refused because no later addition would get rid of them.
  return !stream.failed && snes.hpos < kLineClocks && snes.vpos < kFieldLines &&
         snes.field_odd <= 1 && snes.h_timer <= 0x1FF && snes.v_timer <= 0x1FF &&
         snes.wram_port_addr < kWramSize && snes.hdma_init_stall <= kLongestHdmaInit &&
         snes.hdma_init_dot < 20 && std::isfinite(snes.apu_catchup) &&
         ppu_rb_residue_valid(&residue);
}

}  // namespace

MemorySaveLoadStream MemorySaveLoadStream::Saving(std::span<uint8_t> buffer, size_t cursor) {
  return {{memory_sli_func, memory_sli_peek, true}, buffer.data(), buffer.size(), cursor};
}

MemorySaveLoadStream MemorySaveLoadStream::Loading(ByteSpan bytes, size_t cursor) {
  // Casting away const is sound because a stream that is not saving only copies out of the buffer.
  return {{memory_sli_func, memory_sli_peek, false},
          const_cast<uint8_t*>(bytes.data()),
          bytes.size(),
          cursor};
}

void memory_sli_func(SaveLoadStream* stream, void* data, size_t length) {
  auto& memory = *static_cast<MemorySaveLoadStream*>(stream);
  const size_t end = memory.cursor + length;
  // `end < length` catches a sum that wrapped. Without a buffer there is no limit, but only when
  // saving, which is how a stream measures.
  if (end < length || (memory.buffer ? end > memory.capacity : !memory.saving))
    memory.failed = true;
  if (memory.failed) return;

  if (memory.buffer && length) {
    uint8_t* here = memory.buffer + memory.cursor;
    std::memcpy(memory.saving ? here : data, memory.saving ? data : here, length);
  }
  // The cursor has not moved yet, so this reports where the block starts. The length is compared
  // too, since a struct and its first member share an address.
  if (memory.watch_out && data == memory.watch_field && length == memory.watch_len)
    *memory.watch_out = memory.cursor;
  memory.cursor = end;
}

bool memory_sli_peek(SaveLoadStream* stream, size_t offset, void* destination, size_t length) {
  const auto& memory = *static_cast<MemorySaveLoadStream*>(stream);
  if (memory.saving || memory.failed || !memory.buffer || memory.cursor > memory.capacity)
    return false;
  const size_t available = memory.capacity - memory.cursor;
  // Two comparisons avoid adding offset and length, which could wrap. With 10 bytes left, offset 8
  // and length 4 are refused, as only 2 remain.
  if (offset > available || available - offset < length) return false;
  std::memcpy(destination, memory.buffer + memory.cursor + offset, length);
  return true;
}

void file_sli_func(SaveLoadStream* stream, void* data, size_t length) {
  if (stream->failed) return;
  std::FILE* file = static_cast<FileSaveLoadStream*>(stream)->file;
  const size_t moved =
      stream->saving ? std::fwrite(data, 1, length, file) : std::fread(data, 1, length, file);
  stream->failed = moved != length;
}

bool dma_block_is_older_form(SaveLoadStream* stream) {
  // The PPU's block follows DMA's directly, so finding its head after 216 bytes and not 222 gives
  // the older form away. When peeking is impossible, the current form is assumed.
  return PpuBlockStartsAt(stream, kOlderDmaBlockSize);
}

void cpu_saveload(SnesCpu* cpu, SaveLoadStream* stream) { SaveLoadBlock(stream, *cpu); }

uint32_t snes_saveload_set_version(uint32_t version) {
  // Zero goes back to the default.
  return s_saveload_version = version ? version : kDefaultVersion;
}
uint32_t snes_saveload_get_version() { return s_saveload_version; }

void snes_saveload(Snes* snes, SaveLoadStream* stream) {
  snes_timing_horizon_invalidate();
  cpu_saveload(snes->cpu, stream);
  apu_saveload(snes->apu, stream);
  dma_saveload(snes->dma, stream);
  ppu_saveload(snes->ppu, stream);
  cart_saveload(snes->cart, stream);
  SaveLoadRegisters(snes, stream);
  stream->func(stream, snes->wram, kWramSize);
  SaveLoadPorts(snes, stream);
  joypad_saveload(stream);
  SaveLoadTiming(snes, stream);

  PpuResidue residue;
  // Filled from the PPU in both directions. Saving needs the values, and a memory stream that
  // fails while loading then sets back what was already there.
  ppu_rb_residue_get(snes->ppu, &residue);
  SaveLoadBlock(stream, residue);
  if (!stream->saving) ppu_rb_residue_set(snes->ppu, &residue);
  // This happens when saving as well, so even a measuring walk changes the CPU shadow. That is why
  // snes_stream_size keeps a copy and puts it back.
  snes->cpu->e = 0;
}

void snes_saveload_current(Snes* snes, SaveLoadStream* stream) {
  const uint32_t version = std::exchange(s_saveload_version, kSnapshotVersion);
  snes_saveload(snes, stream);
  s_saveload_version = version;
}

size_t snes_stream_size(Snes* snes, size_t* wram_offset) {
  auto measure = MemorySaveLoadStream::Saving({});
  measure.watch_field = snes->wram;
  measure.watch_len = kWramSize;
  measure.watch_out = wram_offset;
  const SnesCpu cpu = *snes->cpu;
  snes_saveload_current(snes, &measure);
  *snes->cpu = cpu;
  return measure.failed ? 0 : measure.cursor;
}

bool snapshot_check_guest(Snes* snes, ByteSpan bytes) {
  auto stream = MemorySaveLoadStream::Loading(bytes);
  // Order matters: each check leaves the cursor where the next one begins, and the first failure
  // ends the walk. Bytes after the machine stream are not looked at.
  return SoundValid(stream) && DmaValid(stream) && PictureValid(stream) &&
         CartridgeValid(snes->cart, stream) && ConsoleValid(stream);
}
