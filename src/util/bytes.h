// Views of memory as bytes, and little-endian numbers in it.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

// The load and store helpers below copy a value's memory as it is, which is little-endian order
// only on a little-endian machine. On any other the build stops here.
static_assert(std::endian::native == std::endian::little, "snapshots are raw memory images");

using ByteSpan = std::span<const uint8_t>;
using ByteArray = std::vector<uint8_t>;

inline ByteSpan AsBytes(const void* data, size_t size) {
  return {static_cast<const uint8_t*>(data), size};
}
inline ByteSpan AsBytes(std::string_view text) { return AsBytes(text.data(), text.size()); }
inline std::string_view AsText(ByteSpan bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

template <typename T>
inline T LoadLe(const void* source) {
  // Copying, unlike a pointer cast, works at any alignment, but `sizeof value` bytes must be
  // readable.
  T value;
  std::memcpy(&value, source, sizeof value);
  return value;
}

template <typename T>
inline void StoreLe(void* destination, T value) {
  std::memcpy(destination, &value, sizeof value);
}

void Append(ByteArray& out, ByteSpan bytes);
void AppendBe32(ByteArray& out, uint32_t value);

// T decides how many bytes are written, so name it when the argument's own type is wider than the
// field.
template <typename T>
inline void AppendLe(ByteArray& out, T value) {
  Append(out, AsBytes(&value, sizeof value));
}
