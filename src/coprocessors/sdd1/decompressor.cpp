// The S-DD1's decoder. Each bit is predicted from earlier bits of its plane (its context). A
// context knows its more probable symbol (MPS) and how sure it is, which picks one of eight Golomb
// codes; the input is the lengths of the runs of right predictions, in those codes.
#include <cstdio>

#include "coprocessors/sdd1/sdd1.h"
#include "util/text.h"

namespace {

// Rows 25 to 32 are a quick start. From status 0, runs that end well lead through 25, 26, 27 and
// so on, and from 25 each step raises the code number by one, while rows 1 to 24 climb more
// slowly. A wrong prediction drops a quick row into the slow ones: 27 goes to 4. No row leads back
// to 0.
constexpr struct {
  uint8_t code_num, next_on_mps, next_on_lps;
} kEvolution[33] = {{0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},
                    {1, 7, 5},   {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10},
                    {2, 13, 11}, {3, 14, 12}, {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16},
                    {4, 19, 17}, {5, 20, 18}, {5, 21, 19}, {6, 22, 20}, {6, 23, 21}, {7, 24, 22},
                    {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},  {3, 29, 8},  {4, 30, 12},
                    {5, 31, 16}, {6, 32, 18}, {7, 24, 22}};

// After its leading 1, a codeword holds the run's length backwards and inverted.
constexpr auto kRunCount = [] {
  std::array<uint8_t, 256> counts{};
  // Bits are taken from the lowest up, so the loop reverses them as it inverts them. Index 6
  // (binary 110) gives 1 and then 0, a count of 2; index 4 gives 3 and index 7 gives 0.
  for (unsigned index = 1; index < counts.size(); ++index)
    for (unsigned rest = index; rest > 1; rest >>= 1)
      counts[index] = counts[index] << 1 | (~rest & 1);
  return counts;
}();

// The values are the top two bits of the header byte, left in place, as bitplane_type holds them.
enum Planes : uint8_t {
  kTwoPlanes = 0x00,
  kEightPlanes = 0x40,
  kFourPlanes = 0x80,
  kPacked = 0xC0
};

// The order of the members matters: the two header fields are read through chip and byte_ptr,
// which must be set before them.
struct Decoder {
  const Sdd1& chip;
  uint32_t byte_ptr;
  unsigned bit_count = 4;  // The header has the first four bits.
  uint8_t bitplane_type = sdd1_mmc_read_byte(chip, byte_ptr) & 0xC0;
  uint8_t context_bits = sdd1_mmc_read_byte(chip, byte_ptr) & 0x30;
  bool tracing = Sdd1DebugOn();

  unsigned bit_number = 0;
  // The newest bit of a plane is bit 0, so bit 7 is the one eight pixels back, directly above the
  // next.
  std::array<uint16_t, 8> previous_bits{};
  struct {
    uint8_t status, mps;
  } contexts[32] = {};
  // There is one unfinished run for each code number, not for each context: contexts whose status
  // picks the same code draw on the same run.
  struct Run {
    uint8_t mps_count, lps_follows;
  } runs[8] = {};

  VG_PRINTF(2, 3) void Trace(const char* format, ...) const {
    if (!tracing) return;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
  }
};

// Returns the codeword with its first bit in bit 7. A leading 0 is a whole codeword; a leading 1
// has code_len more bits after it. Any bits below those belong to later codewords, and ReadRun
// shifts them out.
uint8_t ReadCodeword(Decoder& d, unsigned code_len) {
  const uint8_t first = sdd1_mmc_read_byte(d.chip, d.byte_ptr);
  auto codeword = static_cast<uint8_t>(first << d.bit_count++);
  d.Trace(
      "[SDD1_GCR_DEBUG] byte_ptr=%u byte0=%02X bit_count=%u code_len=%u codeword_partial=%02X\n",
      d.byte_ptr, first, d.bit_count, code_len, codeword);
  if (codeword & 0x80) {
    const uint8_t second = sdd1_mmc_read_byte(d.chip, d.byte_ptr + 1);
    // bit_count has already moved past the leading bit, so 9 minus it is the number of bits that
    // the first byte supplied. With bit_count at 4 on entry, that byte gives four bits and this
    // one fills the lower four.
    codeword |= second >> (9 - d.bit_count);
    d.bit_count += code_len;
    d.Trace("[SDD1_GCR] byte0=%02X byte1=%02X bit_count=%u code_len=%u codeword=%02X ESCAPE\n",
            first, second, d.bit_count, code_len, codeword);
  } else {
    d.Trace("[SDD1_GCR] byte0=%02X bit_count=%u code_len=%u codeword=%02X\n", first, d.bit_count,
            code_len, codeword);
  }
  d.byte_ptr += d.bit_count / 8;
  d.bit_count %= 8;
  return codeword;
}

Decoder::Run ReadRun(Decoder& d, unsigned code_num) {
  const uint8_t codeword = ReadCodeword(d, code_num);
  if (!(codeword & 0x80)) {
    d.Trace("[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=0 MPScount=%u\n", code_num, codeword,
            1u << code_num);
    return {static_cast<uint8_t>(1 << code_num), 0};
  }
  // Keeps the leading 1 and code_num bits. For code 2, codeword $C0 gives index 6, a run of two
  // right predictions and then a wrong one. For code 0 the index is 1 and the run is empty.
  const unsigned index = codeword >> (7 - code_num);
  d.Trace("[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=1 MPScount=%u (table_idx=%u)\n", code_num,
          codeword, kRunCount[index], index);
  return {kRunCount[index], 1};
}

struct Symbol {
  bool lps;  // The prediction was wrong.
  bool end_of_run;
};

Symbol NextSymbol(Decoder& d, unsigned code_num) {
  Decoder::Run& run = d.runs[code_num];
  const auto spent = [&] { return run.mps_count == 0 && !run.lps_follows; };
  d.Trace(
      "[SDD1_BG_PRE] code_num=%u MPScount(BEFORE)=%u LPSind(BEFORE)=%u will_call_getRunCount=%u\n",
      code_num, run.mps_count, run.lps_follows, spent());
  // A codeword is read only when a symbol is needed and the run is used up. A fresh run has a
  // right prediction or a wrong one in it, so the decrement below cannot wrap.
  if (spent()) run = ReadRun(d, code_num);
  d.Trace("[SDD1_BG_MID] code_num=%u MPScount(AFTER)=%u LPSind(AFTER)=%u\n", code_num,
          run.mps_count, run.lps_follows);
  const bool lps = run.mps_count == 0;
  --(lps ? run.lps_follows : run.mps_count);
  d.Trace("[SDD1_BG_POST] code_num=%u MPScount=%u LPSind=%u -> bit=%u\n", code_num, run.mps_count,
          run.lps_follows, lps);
  d.Trace("[SDD1_BG] code_num=%u MPScount=%u LPSind=%u -> bit=%u endOfRun=%u\n", code_num,
          run.mps_count, run.lps_follows, lps, spent());
  return {lps, spent()};
}

unsigned DecodeInContext(Decoder& d, unsigned number) {
  auto& context = d.contexts[number];
  const auto& state = kEvolution[context.status];
  const Symbol symbol = NextSymbol(d, state.code_num);
  const unsigned bit = context.mps ^ symbol.lps;
  d.Trace("[SDD1_PEM] context=%u currStatus=%u code_num=%u currentMPS=%u bit=%u endOfRun=%u\n",
          number, context.status, state.code_num, context.mps, symbol.lps, symbol.end_of_run);
  // The status moves only when a codeword is used up, and it is the context that took the last
  // symbol that moves, even if others shared the run.
  if (symbol.end_of_run) {
    // This must look at the old status, before the next line replaces it. In the two least certain
    // states a miss also swaps the predicted symbol.
    if (symbol.lps && context.status < 2) context.mps ^= 1;
    context.status = symbol.lps ? state.next_on_lps : state.next_on_mps;
  }
  return bit;
}

// Bits alternate between the planes of a pair, and move on to the next pair after 16 bytes.
unsigned PlaneOf(const Decoder& d) {
  const unsigned pair = d.bit_number / 128, odd = d.bit_number % 2;
  switch (d.bitplane_type) {
    case kTwoPlanes: return odd;
    case kFourPlanes: return pair % 2 * 2 + odd;
    case kEightPlanes: return pair % 4 * 2 + odd;
    default: return d.bit_number % 8;
  }
}

unsigned sdd1_cm_getBit(Decoder& d) {
  // The bits of the line above, and those to the left, that each kind of context looks at.
  constexpr struct {
    uint16_t above, left;
  } kNeighbours[] = {{0x1C0, 1}, {0x180, 1}, {0x0C0, 1}, {0x180, 3}};
  const auto [above, left] = kNeighbours[d.context_bits >> 4];
  const unsigned plane = PlaneOf(d);
  uint16_t& previous = d.previous_bits[plane];
  // The three parts never overlap: plane parity is bit 4, the bits above land in bits 1 to 3, and
  // those to the left in bits 0 and 1. With the first kind, a history of $181 gives context 13 in
  // an even plane and 29 in an odd one.
  const unsigned context = plane % 2 << 4 | (previous & above) >> 5 | (previous & left);
  const unsigned bit = DecodeInContext(d, context);
  d.Trace(
      "[SDD1_CM] bitplane_type=%02X contextBitsInfo=%02X bit_number=%u currBitplane=%u "
      "currContext=%u -> bit=%u\n",
      d.bitplane_type, d.context_bits, d.bit_number, plane, context, bit);
  previous = previous << 1 | bit;
  ++d.bit_number;
  return bit;
}

}  // namespace

ByteArray sdd1_decompress(const Sdd1& chip, uint32_t& address, size_t size) {
  Decoder decoder = {chip, address};
  ByteArray out(size + 1);  // Planes come in pairs.
  if (decoder.bitplane_type == kPacked) {
    for (size_t i = 0; i < 8 * size; ++i) out[i / 8] |= sdd1_cm_getBit(decoder) << i % 8;
  } else {
    // Two bytes are filled side by side, highest bit first: bit 18 goes to byte 2, bit 6. An odd
    // size is rounded up to a whole pair, and the spare byte that this may fill is dropped below.
    for (size_t i = 0; i < 16 * ((size + 1) / 2); ++i)
      out[i / 16 * 2 + i % 2] |= sdd1_cm_getBit(decoder) << (7 - i % 16 / 2);
  }
  out.pop_back();
  // If decoding stops inside a byte, the address is that of the byte, not of the one after it.
  address = decoder.byte_ptr & 0xFFFFFF;
  return out;
}
