// The stream that all emulated state is saved to and loaded from.
//
// Each chip has one _saveload routine that hands its state to the stream as a fixed sequence of
// blocks. Whether that saves, loads, measures or checks is the stream's business, so the two
// directions cannot drift apart. Blocks are raw little-endian memory, and a block's length never
// depends on the direction. A routine that has loaded an invalid value calls RtlStateStreamFail().
#pragma once

#include <cstddef>
#include <type_traits>

struct SaveLoadStream {
  // Transfers one block. A failed stream ignores it.
  void (*func)(SaveLoadStream* stream, void* data, size_t length) = nullptr;
  // Copies bytes from `offset` ahead without consuming them. Null, or false, when it cannot.
  bool (*peek)(SaveLoadStream* stream, size_t offset, void* destination, size_t length) = nullptr;
  bool saving = false;
  bool failed = false;  // Sticky.
};

inline void RtlStateStreamFail(SaveLoadStream* stream) {
  if (stream) stream->failed = true;
}

template <typename T>
void SaveLoadBlock(SaveLoadStream* stream, T& block) {
  static_assert(std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>);
  stream->func(stream, &block, sizeof block);
}

template <typename... T>
void SaveLoadBlocks(SaveLoadStream* stream, T&... blocks) {
  (SaveLoadBlock(stream, blocks), ...);
}
