/*
 * Computes SHA-1, SHA-256 and CRC-32, and turns bytes into hexadecimal and a SHA-256 text back
 * into bytes. Both SHA functions hand their starting state and their rounds to Digest, which walks
 * the message in 64-byte blocks, pads the end and writes the state out big-endian. The CRC needs
 * no padding and works from tables built at compile time. Nothing is kept between calls.
 */
#include "util/hash.h"

#include <algorithm>
#include <bit>
#include <charconv>

namespace {

constexpr size_t kBlockSize = 64;

template <size_t kWords>
using State = std::array<uint32_t, kWords>;

// A message schedule whose first sixteen words are the block's, big-endian.
template <size_t kWords>
State<kWords> StartSchedule(const uint8_t* block) {
  State<kWords> w{};
  // Each shift pushes the earlier bytes up: 0x61, 0x62, 0x63, 0x80 become 0x61626380. The words
  // from 16 on stay zero until the rounds fill them.
  for (size_t i = 0; i < kBlockSize; ++i) w[i / 4] = w[i / 4] << 8 | block[i];
  return w;
}

// The padding and output that SHA-1 and SHA-256 share. `mix` runs the rounds of one block.
template <size_t kWords, typename Mix>
std::array<uint8_t, kWords * 4> Digest(ByteSpan bytes, State<kWords> state, Mix mix) {
  const auto absorb = [&](ByteSpan blocks) {
    for (size_t at = 0; at < blocks.size(); at += kBlockSize) {
      const State<kWords> mixed = mix(state, &blocks[at]);
      // The rounds return only the mixed words. Adding them to the state from before the block is
      // what chains one block to the next.
      for (size_t i = 0; i < kWords; ++i) state[i] += mixed[i];
    }
  };
  const size_t left_over = bytes.size() % kBlockSize;
  absorb(bytes.first(bytes.size() - left_over));

  uint8_t tail[2 * kBlockSize] = {};
  std::ranges::copy(bytes.last(left_over), tail);
  tail[left_over] = 0x80;
  // The 0x80 byte and the 8-byte length must fit behind the left-over bytes. With 55 left over, 55
  // + 1 + 8 = 64 just fills one block; with 56 the sum is 65, so a second block is used.
  const size_t tail_size = left_over + 1 + 8 <= kBlockSize ? kBlockSize : 2 * kBlockSize;
  const uint64_t bit_count = uint64_t{bytes.size()} * 8;
  for (size_t i = 0; i < 8; ++i) tail[tail_size - 1 - i] = static_cast<uint8_t>(bit_count >> 8 * i);
  absorb({tail, tail_size});

  std::array<uint8_t, kWords * 4> digest;
  for (size_t i = 0; i < digest.size(); ++i)
    digest[i] = static_cast<uint8_t>(state[i / 4] >> (24 - i % 4 * 8));
  return digest;
}

uint32_t Choose(uint32_t x, uint32_t y, uint32_t z) { return (x & y) ^ (~x & z); }
uint32_t Majority(uint32_t x, uint32_t y, uint32_t z) { return (x & y) ^ (x & z) ^ (y & z); }

State<5> Sha1Rounds(State<5> v, const uint8_t* block) {
  constexpr uint32_t kRoundConstants[] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
  auto w = StartSchedule<80>(block);
  for (int i = 16; i < 80; ++i) w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  for (int i = 0; i < 80; ++i) {
    const auto [a, b, c, d, e] = v;
    const int stage = i / 20;
    // Rounds 0-19 choose, rounds 40-59 take the majority, and the other two stages share the plain
    // XOR.
    const uint32_t f = stage == 0 ? Choose(b, c, d) : stage == 2 ? Majority(b, c, d) : b ^ c ^ d;
    v = {std::rotl(a, 5) + f + e + kRoundConstants[stage] + w[i], a, std::rotl(b, 30), c, d};
  }
  return v;
}

constexpr uint32_t kSha256RoundConstants[64] = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2};

State<8> Sha256Rounds(State<8> v, const uint8_t* block) {
  using std::rotr;
  auto w = StartSchedule<64>(block);
  for (int i = 16; i < 64; ++i) {
    // The shift binds tighter than the XOR, so the last term is the word shifted, not rotated; the
    // same holds for s1.
    const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ w[i - 15] >> 3;
    const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ w[i - 2] >> 10;
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  for (int i = 0; i < 64; ++i) {
    const auto [a, b, c, d, e, f, g, h] = v;
    const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + Choose(e, f, g) +
                        kSha256RoundConstants[i] + w[i];
    const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + Majority(a, b, c);
    v = {t1 + t2, a, b, c, d + t1, e, f, g};
  }
  return v;
}

// Slice k is the effect of a byte followed by k zero bytes.
constexpr auto kCrcSlices = [] {
  std::array<std::array<uint32_t, 256>, 8> slices{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t crc = byte;
    for (auto& slice : slices) {
      // `crc` is not reset between slices, so each further slice carries the same byte through
      // eight more zero bits.
      for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (crc & 1 ? 0xEDB88320 : 0);
      slice[byte] = crc;
    }
  }
  return slices;
}();

}  // namespace

Sha1Digest snes_sha1_compute(ByteSpan bytes) {
  return Digest<5>(bytes, {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0}, Sha1Rounds);
}

Sha256Digest sha256_compute(ByteSpan bytes) {
  constexpr State<8> kStart = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                               0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
  return Digest<8>(bytes, kStart, Sha256Rounds);
}

uint32_t crc32_update(uint32_t crc, ByteSpan bytes) {
  for (; bytes.size() >= 8; bytes = bytes.subspan(8)) {
    // The CRC so far is folded into the first four bytes. The byte at offset i has 7 - i bytes
    // behind it in the group, which picks its slice: offset 0 uses slice 7, offset 7 uses slice 0.
    const uint64_t word = LoadLe<uint64_t>(bytes.data()) ^ crc;
    crc = 0;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) crc ^= kCrcSlices[7 - i][word >> 8 * i & 0xFF];
  }
  // The last zero to seven bytes go singly, through the slice with no zero bytes behind.
  for (const uint8_t byte : bytes) crc = crc >> 8 ^ kCrcSlices[0][(crc ^ byte) & 0xFF];
  return crc;
}

std::string ToHex(ByteSpan bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const uint8_t byte : bytes) hex += {kDigits[byte >> 4], kDigits[byte & 15]};
  return hex;
}

std::optional<Sha256Digest> ParseSha256(std::string_view hex) {
  Sha256Digest digest{};
  if (hex.size() != 2 * digest.size()) return std::nullopt;
  for (size_t i = 0; i < digest.size(); ++i) {
    const char* pair = &hex[2 * i];
    // The parse stops at the first character that is not a hexadecimal digit, so the end must be
    // compared: for "4g" it stops at the "g", and the whole text is refused.
    if (std::from_chars(pair, pair + 2, digest[i], 16).ptr != pair + 2) return std::nullopt;
  }
  return digest;
}
