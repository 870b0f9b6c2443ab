/*
 * Packs bytes into a zlib stream, either as plain stored blocks or as one compressed block. For
 * the latter, MatchFinder looks for an earlier copy of the bytes at the current position, and
 * FixedBlockWriter appends either that copy's length and distance or the single byte. Both ways
 * start with the same two header bytes and end with the Adler-32 sum of the uncompressed input,
 * highest byte first.
 */
#include "util/zlib_stream.h"

#include <algorithm>
#include <bit>

namespace {

constexpr size_t kShortestMatch = 3;
constexpr size_t kLongestMatch = 258;
constexpr size_t kWindow = 32768;
constexpr int kCandidates = 24;
constexpr uint32_t kEndOfBlock = 256;

// 0x78 announces deflate with a 32 KiB window, the reach of kWindow. The second byte makes the
// pair, 0x7801, a multiple of 31, as readers check.
ByteArray StartStream() { return {0x78, 0x01}; }

uint32_t Adler32(ByteSpan bytes) {
  constexpr uint32_t kModulus = 65521;
  // The remainders are slow, so they are taken once per run; a longer run could overflow `high` in
  // 32 bits.
  constexpr size_t kLongestRunWithoutOverflow = 5552;
  uint32_t low = 1, high = 0;
  while (!bytes.empty()) {
    const size_t run = std::min(bytes.size(), kLongestRunWithoutOverflow);
    for (const uint8_t byte : bytes.first(run)) high += low += byte;
    low %= kModulus;
    high %= kModulus;
    bytes = bytes.subspan(run);
  }
  return high << 16 | low;
}

struct Match {
  uint32_t length = 0;
  uint32_t distance = 0;
};

// Chains the earlier positions that start with the same three bytes, nearest first.
class MatchFinder {
 public:
  explicit MatchFinder(ByteSpan bytes) : bytes_(bytes) {}

  Match Find(size_t at) const {
    const size_t limit = std::min(bytes_.size() - at, kLongestMatch);
    if (limit < kShortestMatch) return {};
    Match best;
    size_t from = head_[Hash(at)];
    // The chain is a ring of kWindow slots. A position less than kWindow back still owns its slot;
    // an older one may have been overwritten, so the walk must stop there.
    for (int tries = 0; tries < kCandidates && from != kNone && at - from < kWindow; ++tries) {
      // The compared bytes may run past `at`, so a match can overlap itself: in "aaaa", position 1
      // matches at distance 1 with length 3.
      uint32_t length = 0;
      while (length < limit && bytes_[from + length] == bytes_[at + length]) ++length;
      if (length > best.length) best = {length, static_cast<uint32_t>(at - from)};
      if (length == limit) break;
      from = chain_[from % kWindow];
    }
    return best.length >= kShortestMatch ? best : Match{};
  }

  // Positions must be entered in rising order, or the chains would not run from near to far. The
  // last two bytes of the input start no match and are left out.
  void Enter(size_t at) {
    if (bytes_.size() - at < kShortestMatch) return;
    chain_[at % kWindow] = head_[Hash(at)];
    head_[Hash(at)] = at;
  }

 private:
  static constexpr size_t kNone = SIZE_MAX;

  // The result stays below 1 << 15, the size of head_. Different bytes can share a value, which is
  // why Find() compares the bytes themselves and drops matches that are too short.
  size_t Hash(size_t at) const {
    return (bytes_[at] & 31) << 10 ^ bytes_[at + 1] << 5 ^ bytes_[at + 2];
  }

  ByteSpan bytes_;
  std::vector<size_t> head_ = std::vector<size_t>(1 << 15, kNone);
  std::vector<size_t> chain_ = std::vector<size_t>(kWindow, kNone);
};

class FixedBlockWriter {
 public:
  explicit FixedBlockWriter(ByteArray& out) : out_(out) {
    Bits(1, 1);  // The last block,
    Bits(1, 2);  // with the fixed codes.
  }

  void Symbol(uint32_t symbol) {
    if (symbol < 144) return Code(0x30 + symbol, 8);
    if (symbol < 256) return Code(0x190 + symbol - 144, 9);
    if (symbol < 280) return Code(symbol - 256, 7);
    Code(0xC0 + symbol - 280, 8);
  }

  // Both numbers are coded like floating point: the symbol is the exponent with the leading bits
  // (two for a length, one for a distance), and the other bits follow as they are.
  void Copy(Match match) {
    // The longest match has a symbol of its own without extra bits; the formula below would give
    // 284.
    if (match.length == kLongestMatch) {
      Symbol(285);
    } else {
      // Length 13 becomes 10, four bits wide, so there is 1 extra bit: symbol 257 + 4 + 5 = 266,
      // then a 0.
      const uint32_t length = match.length - kShortestMatch;
      const int extra = std::max<int>(std::bit_width(length), 3) - 3;
      Symbol(257 + 4 * extra + (length >> extra));
      Bits(length, extra);
    }
    // Distance 7 becomes 6, three bits wide, so there is 1 extra bit: code 2 + 3 = 5, then a 0.
    const uint32_t distance = match.distance - 1;
    const int extra = std::max<int>(std::bit_width(distance), 2) - 2;
    Code(2 * extra + (distance >> extra), 5);
    Bits(distance, extra);
  }

  void Finish() {
    Symbol(kEndOfBlock);
    // Fills the last byte with zeros, so that the checksum starts on a whole byte: with 3 bits
    // held, 5 are added.
    Bits(0, -held_ & 7);
  }

 private:
  // Numbers go out from their lowest bit, Huffman codes from their highest.
  void Bits(uint32_t value, int count) {
    // The mask drops the higher bits, so Copy() can pass a whole number and have just its extra
    // bits written.
    pending_ |= (value & ((1u << count) - 1)) << held_;
    for (held_ += count; held_ >= 8; held_ -= 8, pending_ >>= 8) out_.push_back(pending_ & 0xFF);
  }
  void Code(uint32_t code, int count) {
    while (count-- > 0) Bits(code >> count, 1);
  }

  ByteArray& out_;
  uint32_t pending_ = 0;
  int held_ = 0;
};

}  // namespace

ByteArray ZlibStored(ByteSpan bytes) {
  constexpr size_t kLongestBlock = 0xFFFF;
  ByteArray stream = StartStream();
  stream.reserve(bytes.size() + 5 * (bytes.size() / kLongestBlock + 1) + 6);
  ByteSpan rest = bytes;
  // Runs once even for empty input, since the stream needs a last block.
  do {
    const size_t size = std::min(rest.size(), kLongestBlock);
    stream.push_back(size == rest.size());  // The last block?
    AppendLe<uint16_t>(stream, size);
    AppendLe<uint16_t>(stream, ~size);
    Append(stream, rest.first(size));
    rest = rest.subspan(size);
  } while (!rest.empty());
  AppendBe32(stream, Adler32(bytes));
  return stream;
}

ByteArray ZlibCompressed(ByteSpan bytes) {
  ByteArray stream = StartStream();
  FixedBlockWriter block(stream);
  MatchFinder finder(bytes);
  for (size_t at = 0; at < bytes.size();) {
    const Match match = finder.Find(at);
    if (match.length)
      block.Copy(match);
    else
      block.Symbol(bytes[at]);
    // Bytes inside a match are entered too, so that later matches can start at them. This also
    // moves `at` to the next unread byte.
    for (const size_t end = at + std::max(match.length, 1u); at < end; ++at) finder.Enter(at);
  }
  block.Finish();
  AppendBe32(stream, Adler32(bytes));
  return stream;
}
