// The raster recorder in snapshots: a head and both fields, each padded with zeros to full size.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "machine/snapshot/save_load_stream.h"
#include "ppu/raster.h"
#include "ppu/raster_field.h"

namespace {

// Writes the raster recorder to a snapshot as one block of fixed size and reads it back. Saving
// streams the used part of each field and fills the rest with zeros, so events left from earlier
// fields stay out. Loading goes through a staging block that is checked in full before g_raster is
// touched.
constexpr std::array<char, 4> kTag = {'P', 'J', 'R', '2'};

// The flags are whole words, so any stored value can be read and range-checked before it becomes a
// bool.
struct Head {
  std::array<char, 4> tag;
  uint32_t size;
  uint32_t current, armed, have_completed, memory_mode;
};

struct Block {
  Head head;
  std::array<RasterField, 2> fields;
};
// 24 bytes of head and two fields of 460848 make 921720.
static_assert(sizeof(Block) == kRasterStateSize);

// Three events of 6 bytes give 67632 + 18 = 67650. The count must already be in range, as
// recorded() does not check it.
size_t UsedBytes(const RasterField& field) {
  return offsetof(RasterField, events) + field.recorded().size_bytes();
}

// Before the first boundary only the current field has content; after it both do, and disarmed
// neither.
bool InUse(int field) {
  return g_raster.armed && (g_raster.have_completed || field == g_raster.current);
}

void SaveZeros(SaveLoadStream* stream, size_t count) {
  static uint8_t zeros[16384];
  while (count > 0) {
    const size_t piece = std::min(count, sizeof zeros);
    stream->func(stream, zeros, piece);
    count -= piece;
  }
}

// The generations count this process's writes and loads, and a replay only needs to see them move.
// Saved as 0, they let equal machines give equal snapshots.
void SaveField(SaveLoadStream* stream, RasterField& field) {
  // This clears the live field, not a copy. The recorder's check for unchanged VRAM keeps its own
  // generation and is not affected.
  field.picture.vram_generation = field.picture.oam_generation = 0;
  stream->func(stream, &field, UsedBytes(field));
  SaveZeros(stream, sizeof field - UsedBytes(field));
}

// A block being checked may lie at any alignment within a snapshot.
template <typename T>
T ReadAt(const uint8_t* bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

bool FieldValid(const uint8_t* field, bool memory_mode) {
  const auto count = ReadAt<int32_t>(field, offsetof(RasterField, count));
  const auto overflow = ReadAt<int32_t>(field, offsetof(RasterField, overflow));
  // The count is checked first, as it bounds the reads below. In memory mode a field that lost
  // events cannot be replayed.
  if (count < 0 || count > kRasterMaxEvents || overflow < 0 || (memory_mode && overflow != 0))
    return false;
  for (int i = 0; i < count; ++i) {
    const auto event =
        ReadAt<RasterEvent>(field, offsetof(RasterField, events) + i * sizeof(RasterEvent));
    if (event.line < 0 || event.line >= kRasterLines || !RasterKeeps(event.address, memory_mode))
      return false;
  }
  return true;
}

}  // namespace

bool ppu_rasterStateValid(const void* block, size_t size) {
  if (!block || size != kRasterStateSize) return false;
  const auto* bytes = static_cast<const uint8_t*>(block);
  const auto head = ReadAt<Head>(bytes, 0);
  const uint8_t* fields = bytes + offsetof(Block, fields);
  // The OR exceeds 1 as soon as one word does: 1 | 2 is 3. Only then is memory_mode used to judge
  // the fields.
  return head.tag == kTag && head.size == kRasterStateSize &&
         (head.current | head.armed | head.have_completed | head.memory_mode) <= 1 &&
         FieldValid(fields, head.memory_mode) &&
         FieldValid(fields + sizeof(RasterField), head.memory_mode);
}

bool ppu_rasterStateSave(SaveLoadStream* stream) {
  if (g_raster.rendering) return false;
  // The head has no place for a deferred picture, so it is taken before the field is written.
  ppu_rasterTakeDeferredPicture();
  // Checked before the first byte goes out, so a refusal leaves the stream untouched.
  for (const int field : {0, 1})
    if (g_raster.memory_mode && InUse(field) && g_raster.fields[field].overflow != 0) return false;

  const bool armed = g_raster.armed;
  Head head{.tag = kTag,
            .size = kRasterStateSize,
            .current = armed && g_raster.current != 0,
            .armed = armed,
            .have_completed = armed && g_raster.have_completed,
            .memory_mode = g_raster.memory_mode};
  SaveLoadBlock(stream, head);
  for (const int field : {0, 1}) {
    if (InUse(field))
      SaveField(stream, g_raster.fields[field]);
    else
      SaveZeros(stream, sizeof(RasterField));
  }
  return true;
}

bool ppu_rasterStateLoad(SaveLoadStream* stream) {
  static std::unique_ptr<Block> staging;
  if (!staging) staging.reset(new (std::nothrow) Block);
  if (!staging) return false;
  // Staging outlives the call; without this, a short read could leave the last load's valid head
  // in place.
  staging->head = {};
  SaveLoadBlock(stream, *staging);
  if (stream->failed || !ppu_rasterStateValid(staging.get(), sizeof *staging)) return false;

  for (const int field : {0, 1}) {
    const RasterField& loaded = staging->fields[field];
    // Older events may remain past the count, where recorded() does not reach.
    std::memcpy(&g_raster.fields[field], &loaded, UsedBytes(loaded));
  }
  ppu_rasterForgetVram();
  g_raster.current = static_cast<int>(staging->head.current);
  g_raster.armed = staging->head.armed;
  g_raster.have_completed = staging->head.have_completed;
  g_raster.memory_mode = staging->head.memory_mode;
  // A saved field already has its picture; deferring would replace it with the PPU's present
  // state.
  g_raster.picture_deferred = false;
  g_raster.rendering = nullptr;
  return true;
}
