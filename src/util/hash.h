// Checksums over a whole buffer. Digests are in their standard byte order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/bytes.h"

using Md5Digest = std::array<uint8_t, 16>;
using Sha1Digest = std::array<uint8_t, 20>;
using Sha256Digest = std::array<uint8_t, 32>;

Md5Digest Md5(ByteSpan bytes);
Sha1Digest snes_sha1_compute(ByteSpan bytes);
Sha256Digest sha256_compute(ByteSpan bytes);

// The reflected IEEE CRC-32. The update neither starts nor ends with an inversion, so it chains.
uint32_t crc32_update(uint32_t crc, ByteSpan bytes);
inline uint32_t crc32_compute(ByteSpan bytes) { return ~crc32_update(0xFFFFFFFF, bytes); }

// FNV-1a. Pass an earlier result as `hash` to continue it.
inline uint32_t Fnv1a32(ByteSpan bytes, uint32_t hash = 0x811C9DC5) {
  for (const uint8_t byte : bytes) hash = (hash ^ byte) * 0x01000193;
  return hash;
}
inline uint64_t Fnv1a64(ByteSpan bytes, uint64_t hash = 0xCBF29CE484222325) {
  for (const uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001B3;
  return hash;
}

// Two lower-case digits a byte.
std::string ToHex(ByteSpan bytes);
// Exactly 64 hexadecimal digits of either case.
std::optional<Sha256Digest> ParseSha256(std::string_view hex);
