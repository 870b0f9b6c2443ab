/*
 * Computes MD5. Whole blocks are read in place, the rest is copied into a padded tail, and Absorb
 * adds the effect of each 64-byte block to the four-word state.
 */
#include <algorithm>
#include <bit>
#include <cmath>

#include "util/hash.h"

namespace {

constexpr size_t kBlockSize = 64;
using State = std::array<uint32_t, 4>;

// The first 32 bits after the point of |sin(1)| to |sin(64)|.
std::array<uint32_t, 64> RoundConstants() {
  std::array<uint32_t, 64> constants;
  for (int i = 0; i < 64; ++i)
    constants[i] = static_cast<uint32_t>(std::ldexp(std::abs(std::sin(i + 1)), 32));
  return constants;
}

void Absorb(State& state, const uint8_t* block) {
  constexpr int kRotations[4][4] = {
      {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
  static const auto constants = RoundConstants();
  State v = state;
  for (int i = 0; i < 64; ++i) {
    const auto [a, b, c, d] = v;
    const uint32_t mixed[] = {(b & c) | (~b & d), (d & b) | (~d & c), b ^ c ^ d, c ^ (b | ~d)};
    // The word that each round would read at step i, before the reduction modulo 16. At i = 17 the
    // second round has 5 * 17 + 1 = 86, which is word 6.
    const int word[] = {i, 5 * i + 1, 3 * i + 5, 7 * i};
    const int round = i / 16;
    const uint32_t sum =
        a + mixed[round] + constants[i] + LoadLe<uint32_t>(block + word[round] % 16 * 4);
    v = {d, b + std::rotl(sum, kRotations[round][i % 4]), b, c};
  }
  for (size_t i = 0; i < state.size(); ++i) state[i] += v[i];
}

}  // namespace

Md5Digest Md5(ByteSpan bytes) {
  const size_t whole = bytes.size() / kBlockSize * kBlockSize;
  ByteArray tail(bytes.begin() + whole, bytes.end());
  // Zeros follow the 0x80 until 8 bytes are left in a block for the length. With 56 bytes left
  // over the tail grows to 120 and ends at 128, two blocks.
  tail.push_back(0x80);
  while (tail.size() % kBlockSize != kBlockSize - sizeof(uint64_t)) tail.push_back(0);
  AppendLe<uint64_t>(tail, uint64_t{bytes.size()} * 8);

  State state = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
  for (const ByteSpan blocks : {bytes.first(whole), ByteSpan(tail)})
    for (size_t at = 0; at < blocks.size(); at += kBlockSize) Absorb(state, &blocks[at]);
  // MD5 puts out its words little-endian, which is how they already lie in memory.
  return std::bit_cast<Md5Digest>(state);
}
