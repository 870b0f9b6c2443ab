/*
 * Looks up tilemap entries for any world position straight from the game's work RAM and ROM
 * tables. ChunkAt finds the chunk, and EntryAs goes through block and metatile down to the entry;
 * Patch answers separately for the overlays, so a caller has to combine the two. Island keeps the
 * set of cells joined to the screen's corners. Apart from that set and its key nothing is cached,
 * and each lookup reads memory as it is at the call.
 */
#include "game/widescreen/world_map.h"

#include <vector>

#include "game/feature.h"
#include "machine/bus/bus.h"
#include "ppu/ppu.h"

namespace {

// Work RAM.
constexpr uint16_t kGameMode = 0x0101, kMapNumber = 0x0C8E;
constexpr uint16_t kMapFlags = 0x0C89, kMapKind = 0x0C90;
constexpr uint16_t kOverlays = 0x1500, kOverlaysEnd = 0x1580, kOverlaySize = 32;
constexpr uint16_t kSwapFlags = 0x5400, kChunkMap = 0x8000, kMetatileHighBytes = 0xC000;

// A layer's record.
constexpr uint16_t kCameraX = 0x06, kCameraY = 0x09, kEntryBits = 0x3C;
constexpr uint16_t kTableA = 0x40, kTableB = 0x43, kTableC = 0x46;
constexpr uint16_t kFirstPlane = 0x4C, kPlaneDistance = 0x4E;

// A guest address that offsets wrap in the bank of.
struct FarPointer {
  uint8_t bank;
  uint16_t address;

  uint8_t Byte(unsigned offset) const {
    // Narrowing to 16 bits does the wrapping: address 0xFFFF with offset 1 reads 0x0000 of the
    // same bank.
    const uint16_t at = address + offset;
    if ((bank & 0x7E) == 0x7E) return g_ram[(bank & 1) << 16 | at];
    if (at < 0x2000 && bus_is_system_bank(bank)) return g_ram[at];
    // Hardware registers lie in this range, and on the console reading some of them changes their
    // state.
    if (at < 0x8000) return 0;
    const uint8_t* rom = bus_plain_ptr(bank, at);
    return rom ? *rom : cpu_peek8(bank, at);
  }
  uint16_t Rd16(unsigned offset) const { return Byte(offset) | Byte(offset + 1) << 8; }
};

constexpr FarPointer kColumnMasks = {0x81, 0x9B19}, kSwapBitMasks = {0x81, 0x9AC2};
constexpr FarPointer kSwapLists = {0x8A, 0xA000}, kOverlayLists = {0xA9, 0};

FarPointer PointerAt(uint16_t address) { return {g_ram[address + 2], WramWord(address)}; }

uint8_t ChunkInCell(Point cell) {
  // Columns past 31 count as nothing; otherwise column 32 would read the first chunk of the next
  // row. The row is the caller's to bound.
  return cell.x < kChunkColumns ? g_ram[kChunkMap + cell.y * kChunkColumns + cell.x] : 0;
}

// A block's number is its byte in the chunk, and one bit from each of two or three planes.
unsigned BlockAt(uint16_t record, Point position, uint8_t chunk) {
  const FarPointer table = PointerAt(record + kTableA);
  // Chunk 3 at x 0x1A5, y 0xC7 gives row 3 * 8 + 6 = 30 and column 5, so byte 245 of the table.
  const unsigned row = chunk * 8 + (position.y >> 5 & 7), column = position.x >> 5 & 7;
  const uint16_t column_mask = kColumnMasks.Rd16(2 * column);
  const int planes = g_ram[kMapFlags] == 0 && g_ram[kMapKind] != 4 ? 3 : 2;
  unsigned block = table.Byte(row * 8 + column);
  for (int plane = 0; plane < planes; ++plane) {
    const unsigned start =
        WramWord(record + kFirstPlane) + plane * WramWord(record + kPlaneDistance);
    // Plane bits become bits 8 to 10 of the number: byte 0x25 with planes 0 and 2 set is block
    // 0x525.
    if (table.Rd16(start + row) & column_mask) block |= 0x100 << plane;
  }
  return block;
}

// Metatile 1 is a shut chest. The map's list says which flag turns this one into 2, an open one.
bool Swapped(Point position) {
  constexpr unsigned kEntrySize = 6, kMostEntries = 8;
  const uint16_t list = kSwapLists.Rd16(2 * MapNumber());
  if (list == 0) return false;
  for (unsigned k = 0; k < kMostEntries; ++k) {
    const uint16_t x = kSwapLists.Rd16(list + 1 + k * kEntrySize);
    const uint16_t y = kSwapLists.Rd16(list + 3 + k * kEntrySize);
    // Only the 16-pixel cell counts, which leaves bit 0 of x free to mark the last entry: 0x0121
    // matches position 0x012C and also ends the list. The entry's index picks the flag's bit.
    if ((((x ^ position.x) | (y ^ position.y)) & 0xFFF0) == 0)
      return g_ram[kSwapFlags + kSwapLists.Byte(list)] & kSwapBitMasks.Byte(k);
    if (x & 1) return false;  // The end of the list.
  }
  return true;
}

// Two kinds of overlay show only while a flag of the game's is set.
bool OverlayShown(uint16_t overlay) {
  constexpr uint16_t kKind = 1, kFlag = 14, kFlagBias = 0x6532;
  const uint16_t kind = WramWord(overlay + kKind);
  if (kind != 0xF56C && kind != 0xF5A7) return true;
  // The sum wraps in 16 bits, which subtracts the bias: a word of 0x0010 reads the mask at 0x9ADE.
  const uint8_t flags = FarPointer{0x81, WramWord(overlay + kFlag)}.Byte(-kFlagBias);
  return flags & g_ram[kind == 0xF56C ? 0x0CB0 : 0x0DE6];
}

std::optional<uint16_t> OverlayEntry(uint16_t overlay, Point position) {
  constexpr uint16_t kPhase = 3, kX = 5, kOrder = 7, kY = 8, kLists = 16, kWidth = 20, kHeight = 22;
  const int mask = OnWorldMap() ? 0x1FFF : 0xFFFF;
  // A position left of the overlay turns into a large column and fails the bounds test: 8 pixels
  // to the left gives 8191, or 1023 on the world map.
  const int column = ((position.x - WramWord(overlay + kX)) & mask) / 8;
  const int row = ((position.y - WramWord(overlay + kY)) & mask) / 8;
  // The extent along which the entries run is given in bytes.
  const bool by_columns = g_ram[overlay + kOrder] & 0x80;
  // An entry is two bytes, so a width of 8 by rows is 4 columns, and a height of 6 by columns is 3
  // rows.
  const int width = g_ram[overlay + kWidth] >> !by_columns;
  const int height = g_ram[overlay + kHeight] >> by_columns;
  if (column >= width || row >= height || !OverlayShown(overlay)) return std::nullopt;
  const uint16_t list = kOverlayLists.Rd16(g_ram[overlay + kPhase] + WramWord(overlay + kLists));
  return kOverlayLists.Rd16(list + 2 * (by_columns ? row + column * height : column + row * width));
}

}  // namespace

bool GameIsOnField() { return g_ram[kGameMode] == 2; }
uint16_t MapNumber() { return WramWord(kMapNumber); }

Point CameraOf(uint16_t record) {
  return {WramWord(record + kCameraX), WramWord(record + kCameraY)};
}

uint8_t ChunkAt(Point position) {
  const int rows = OnWorldMap() ? kChunkColumns : kChunkRows;
  // Both sizes are powers of two, so the mask also wraps negative positions: column -1 becomes 31.
  return ChunkInCell({position.x >> 8 & (kChunkColumns - 1), position.y >> 8 & (rows - 1)});
}

uint16_t EntryAs(uint16_t record, Point position, uint8_t chunk) {
  const auto quarter = [&](int size) {
    return (position.y & size ? 2 : 0) + (position.x & size ? 1 : 0);
  };
  // At x 24, y 8 in block 5, the index is 5 * 4 + 1 = 21, and the entry is the last of that
  // metatile's four, quarter 3.
  const unsigned index = BlockAt(record, position, chunk) * 4 + quarter(16);
  const unsigned metatile =
      g_ram[kMetatileHighBytes + index] << 8 | PointerAt(record + kTableB).Byte(index);
  uint16_t entries = metatile * 8;
  if (entries == 8 && (g_ram[kMapKind] & 0xFE) == 2 && Swapped(position)) entries = 16;
  return PointerAt(record + kTableC).Rd16(entries + 2 * quarter(8)) | WramWord(record + kEntryBits);
}

std::optional<uint16_t> Patch(int layer, Point position) {
  constexpr uint16_t kLayer = 10;
  for (uint16_t overlay = kOverlays; overlay < kOverlaysEnd; overlay += kOverlaySize) {
    if (g_ram[overlay] == 0 || g_ram[overlay + kLayer] >> 7 != layer) continue;
    if (const auto entry = OverlayEntry(overlay, position)) return entry;
  }
  return std::nullopt;
}

void Island::Follow(Point camera) {
  std::array<Point, 4> corners;
  decltype(key_) key = {MapNumber()};
  for (int i = 0; i < 4; ++i) {
    const Point cell = corners[i] = {(camera.x + i % 2 * (kPpuPictureWidth - 1)) >> 8 & 0xFF,
                                     (camera.y + i / 2 * (kPpuPictureLines - 1)) >> 8 & 0xFF};
    key[1 + 3 * i] = cell.x;
    key[2 + 3 * i] = cell.y;
    // The chunk bytes are in the key so that a map that changes under a corner is flooded again; a
    // change elsewhere does not trigger it.
    key[3 + 3 * i] = ChunkInCell(cell);
  }
  if (key == key_) return;
  key_ = key;
  cells_.reset();
  for (const Point corner : corners) Flood(corner);
}

void Island::Flood(Point start) {
  for (std::vector<Point> open = {start}; !open.empty();) {
    const Point cell = open.back();
    open.pop_back();
    if (cell.x < 0 || cell.y < 0 || cell.y >= kChunkRows || ChunkInCell(cell) == 0) continue;
    // This is a bitset reference, not a copy: setting it marks the cell in cells_, and that is
    // what ends the flood.
    auto reached = cells_[cell.y * kChunkColumns + cell.x];
    if (reached) continue;
    reached = true;
    // Diagonal neighbours count as joined.
    for (int i = 0; i < 9; ++i) open.push_back({cell.x + i % 3 - 1, cell.y + i / 3 - 1});
  }
}

bool Island::Contains(Point position) const {
  const Point cell = {position.x >> 8, position.y >> 8};
  return cell.x >= 0 && cell.x < kChunkColumns && cell.y >= 0 && cell.y < kChunkRows &&
         cells_[cell.y * kChunkColumns + cell.x];
}
