// The game's maps, read as the game reads them, but for any place and without side effects.
//
//   chunk map   256 rows of 32 chunks, in work RAM        a chunk is 256 x 256 pixels; 0 is nothing
//   table A     a chunk's 8 x 8 blocks, and bit planes    a block is 32 x 32
//   table B     a block's four metatiles                  a metatile is 16 x 16
//   table C     a metatile's four tilemap entries
//
// A layer's record holds its camera and its three tables. Up to four overlays (doors, flags, water)
// lie over the result. Positions are world pixels.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>

struct Point {
  int x = 0, y = 0;
};

inline constexpr uint16_t kPrimaryLayerRecord = 0x0CC0;
inline constexpr uint16_t kSecondLayerRecord = 0x0D20;  // For a BG2 that scrolls on its own.
inline constexpr int kChunkRows = 256, kChunkColumns = 32;

bool GameIsOnField();
uint16_t MapNumber();
// The world map wraps at 32 x 32 chunks.
inline bool OnWorldMap() { return MapNumber() == 0; }

Point CameraOf(uint16_t record);
// The chunk under a position, wrapped as the current map wraps.
uint8_t ChunkAt(Point position);

// The tilemap entry at a position, were it in that chunk.
uint16_t EntryAs(uint16_t record, Point position, uint8_t chunk);
// The entry of an overlay of that layer, if one covers the position.
std::optional<uint16_t> Patch(int layer, Point position);

// One chunk map holds many rooms, with nothing between them. An island is the room on the screen:
// the chunks that can be reached from it without crossing nothing.
class Island {
 public:
  // Floods again only when the screen's corners or the map have changed.
  void Follow(Point camera);
  bool Contains(Point position) const;

 private:
  void Flood(Point start);

  std::bitset<kChunkRows * kChunkColumns> cells_;
  std::array<int, 13> key_ = {-1};
};
