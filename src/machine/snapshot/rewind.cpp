/*
 * Takes a snapshot every few frames into a ring of reusable slots and loads back the one picked in
 * the view. Each shown picture is shrunk into live_thumbnail, and the next snapshot takes a copy
 * of it along. An empty ring means that rewind is off. Opening the view stops recording, so
 * selections keep pointing at the same snapshots until it closes.
 */
#include "machine/snapshot/rewind.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "apu/msu1.h"
#include "machine/snapshot/snapshot.h"
#include "util/bytes.h"
#include "util/switches.h"

namespace {

constexpr int kMinDepth = 4, kMaxDepth = 240;
constexpr int kMinInterval = 1, kMaxInterval = 60;

using Thumbnail = std::vector<uint32_t>;  // Empty when there is none.

struct RewindSlot {
  ByteArray buffer;   // Allocated on first use, then reused.
  size_t length = 0;  // 0 while it holds no snapshot.
  Thumbnail thumbnail;
  // A local snapshot leaves the MSU-1 out, so that its music plays on; what the guest reads of it
  // goes back all the same.
  Msu1SnapshotRecord msu;
};

struct Defaults {
  bool enabled = true;
  int depth = 60;
  int interval = 6;
} s_defaults;

// One struct holds the whole state, so a shutdown resets it by a single assignment and lets the
// next configure act again. The defaults lie outside it and survive.
struct Rewind {
  bool configured = false;
  int interval = 0;
  size_t snapshot_size = 0;

  std::vector<RewindSlot> ring;  // Empty while rewind is off.
  int head = 0;                  // The next slot to write.
  int count = 0;
  int tick = 0;  // Frames since the last snapshot.
  Thumbnail live_thumbnail;

  bool open = false;
  int selection = 0;

  int depth() const { return static_cast<int>(ring.size()); }
  bool recording() const { return !ring.empty() && !open; }
  // `head` is the next slot to write, so the newest is one before it. Adding the depth keeps the
  // sum from going negative: with depth 60, head 2 and back 5 it gives 56. `back` must be below
  // the depth, and the ring must not be empty.
  RewindSlot& slot(int back) { return ring[(head - 1 - back + depth()) % depth()]; }
} s_rewind;

int Setting(const char* name, int fallback, int low, int high) {
  // Clamped in 64 bits before the cast, so a huge setting cannot wrap into range. A default depth
  // of 1,000 becomes 240.
  return static_cast<int>(std::clamp<int64_t>(SwitchNumber(name, fallback), low, high));
}

bool ProbeSnapshotSize() {
  if (s_rewind.snapshot_size) return true;
  // An empty buffer asks for the size alone. A result of 0 is not kept as an answer, so the next
  // snapshot asks again.
  const size_t size = s_rewind.snapshot_size = RtlSaveSnapshotToMemoryLocal({});
  if (size == 0) return false;
  std::fprintf(stderr, "[snes_rewind] snapshot is %zu bytes; ring is %.1f MB\n", size,
               static_cast<double>(size) * s_rewind.depth() / (1 << 20));
  return true;
}

// A deep ring is large. When memory runs out the history stops growing, and the game goes on.
bool Reserve(RewindSlot& slot) try {
  const size_t size = s_rewind.snapshot_size;
  // The size is measured once, so there is room for later snapshots that come out longer. A size
  // of 800,000 bytes gives a buffer of 904,096.
  slot.buffer.resize(size + size / 8 + 4096);
  return true;
} catch (const std::bad_alloc&) {
  return false;
}

}  // namespace

bool snes_rewind_set_defaults(bool enabled, int depth, int interval) {
  if (depth > 0) s_defaults.depth = depth;
  if (interval > 0) s_defaults.interval = interval;
  return s_defaults.enabled = enabled;
}

void snes_rewind_configure() {
  if (s_rewind.configured) return;
  // Set before the switches are read, so finding rewind turned off also counts as configured.
  s_rewind.configured = true;
  if (!s_defaults.enabled || !SwitchOn("KORVANE_REWIND", true)) return;

  const int depth = Setting("KORVANE_REWIND_DEPTH", s_defaults.depth, kMinDepth, kMaxDepth);
  s_rewind.interval =
      Setting("KORVANE_REWIND_INTERVAL", s_defaults.interval, kMinInterval, kMaxInterval);
  try {
    // This makes the slot records only. Their large buffers come one at a time as the ring fills.
    s_rewind.ring.resize(depth);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "[snes_rewind] could not allocate %d slots; disabled\n", depth);
    return;
  }
  // Sixty snapshots every 6 frames span 360 frames, shown as 6.0 s at 60 frames a second.
  std::fprintf(stderr, "[snes_rewind] %d snapshots every %d frames (%.1fs of history)\n", depth,
               s_rewind.interval, s_rewind.interval * depth / 60.0);
}

void snes_rewind_shutdown() { s_rewind = {}; }

void snes_rewind_note_frame() {
  if (!s_rewind.recording() || ++s_rewind.tick < s_rewind.interval) return;
  // Reset even if the snapshot then fails, so the next try comes a full interval later and not on
  // the next frame.
  s_rewind.tick = 0;
  RewindSlot& slot = s_rewind.ring[s_rewind.head];
  if (!ProbeSnapshotSize() || !Reserve(slot)) return;
  slot.length = RtlSaveSnapshotToMemoryLocal(slot.buffer);
  // The head stays put, so the same slot is tried again. In a full ring that slot was the oldest
  // and is still counted, now with length 0.
  if (slot.length == 0) return;
  msu1_save_state(&slot.msu);
  slot.thumbnail = s_rewind.live_thumbnail;
  // Once the ring is full, the next slot to write is the oldest snapshot.
  s_rewind.head = (s_rewind.head + 1) % s_rewind.depth();
  s_rewind.count = std::min(s_rewind.count + 1, s_rewind.depth());
}

void snes_rewind_note_framebuffer(const uint32_t* pixels, int width, int height) {
  if (!pixels || width < 1 || height < 1 || !s_rewind.recording()) return;
  s_rewind.live_thumbnail.resize(kRewindThumbWidth * kRewindThumbHeight);
  uint32_t* out = s_rewind.live_thumbnail.data();
  for (int y = 0; y < kRewindThumbHeight; ++y) {
    // Nearest-pixel sampling, multiplying before dividing to keep the fraction: in a picture 224
    // rows high, thumbnail row 1 comes from row 2. The alpha byte is forced to opaque.
    const uint32_t* row = pixels + static_cast<size_t>(height * y / kRewindThumbHeight) * width;
#pragma GCC unroll 8  // It runs for every picture that is shown.
    for (size_t x = 0; x < kRewindThumbWidth; ++x)
      *out++ = row[x * width / kRewindThumbWidth] | 0xFF000000;
  }
}

bool snes_rewind_open() {
  // With a single snapshot there would be nothing older to choose.
  if (s_rewind.count < 2) return false;
  s_rewind.open = true;
  s_rewind.selection = 0;
  return true;
}

bool snes_rewind_is_open() { return s_rewind.open; }

void snes_rewind_step(int direction) {
  if (!s_rewind.open) return;
  // Further back means a higher number. The upper bound is sound because opening needs two
  // snapshots and the count stands still while the view is open.
  s_rewind.selection =
      std::clamp(s_rewind.selection + (direction < 0 ? 1 : -1), 0, s_rewind.count - 1);
}

void snes_rewind_close() {
  s_rewind.open = false;
  s_rewind.selection = 0;
}

bool snes_rewind_commit() {
  if (!s_rewind.open) return false;
  // Read before closing, which resets the selection to 0. The view stays closed even when the load
  // is refused.
  const int back = s_rewind.selection;
  snes_rewind_close();
  const RewindSlot& slot = s_rewind.slot(back);
  // A slot whose last save failed can still be counted, and holds nothing to load.
  if (slot.length == 0) return false;
  if (!RtlLoadSnapshotFromMemoryLocal({slot.buffer.data(), slot.length})) {
    std::fprintf(stderr, "[snes_rewind] snapshot %d refused; staying put\n", back);
    return false;
  }
  msu1_put_back_state(slot.msu);
  // The chosen snapshot becomes the newest. With depth 60, head 3, count 60 and back 5, it lies in
  // slot 57, so the head moves to 58 and the count falls to 55.
  s_rewind.count -= back;
  s_rewind.head = (s_rewind.head - back + s_rewind.depth()) % s_rewind.depth();
  s_rewind.tick = 0;
  return true;
}

int snes_rewind_count() { return s_rewind.count; }
int snes_rewind_selection() { return s_rewind.selection; }
int snes_rewind_interval() { return s_rewind.interval; }

// The span points into the slot itself, so it must not be kept past the slot's next recording or a
// shutdown.
std::span<const uint32_t> snes_rewind_thumbnail(int selection) {
  if (selection < 0 || selection >= s_rewind.count) return {};
  return s_rewind.slot(selection).thumbnail;
}
