#include "support/chip_cartridges.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "util/hash.h"
#include "util/text.h"

TestCartridge Sa1Cartridge() {
  return TestCartridge(R"(
    reset: sei | clc | xce | rep #$10
      ldx #start | stx $2203 | ldx #on_nmi | stx $2205 | ldx #on_irq | stx $2207
      lda #$80 | sta $2201 | sta $2226 | stz $2200 | cli
    ready: lda $3000 | beq ready
      sta $0E | lda #$85 | sta $2200
    answer: lda $10 | beq answer
      lda #$10 | sta $2200
    result: lda $3003 | beq result
      lda $400100 | sta $12
    converting: lda $2300 | and #$20 | beq converting
      ldx #$0000
    read: lda $400020,x | sta $60,x | lda $3300,x | sta $40,x | inx | cpx #$0020 | bne read
      lda #$80 | sta $2231 | lda #$20 | sta $2202 | ldx #$0000
    collect: lda $3000,x | sta $30,x | lda $400100,x | sta $20,x | inx | cpx #$0010 | bne collect
      inc $0F
    idle: bra idle
    irq: pha | lda $2300 | sta $11 | lda #$80 | sta $2202 | inc $10 | pla | rti

    start: clc | xce | rep #$10 | ldx #$07FF | txs
      lda #$FF | sta $222A | lda #$90 | sta $220A | cli | inc $00
      lda #$02 | sta $2250 | ldx #$3000
    square: stx $2251 | stx $2253 | dex | bne square
      ldx $2306 | stx $20 | ldx $2308 | stx $22 | lda $230A | sta $24
      lda #$86 | sta $2230 | ldx #$0020 | stx $2232 | ldx #$0005 | stx $2238
      ldx #$0100 | stx $2235 | stz $2237 | inc $03
      ldx #$003F | lda #$00
    clear: sta $400000,x | dex | bpl clear
      rep #$20 | lda #$F000 | sta $40000E | lda #$8421 | sta $40000C | sep #$20  ; 1 2 4 8 0 0 0 F
      lda #$81 | sta $2231 | lda #$A0 | sta $2230 | ldx #$0300 | stx $2235
      ldx #$0000 | stx $2240 | stx $2242 | stx $2244 | stx $2246   ; line 0 of 4 bits a pixel
      ldx #$0201 | stx $2248 | ldx #$0804 | stx $224A | ldx #$0000 | stx $224C
      ldx #$0F00 | stx $224E                                      ; line 1, the same again
      lda #$05 | sta $2231 | lda #$B0 | sta $2230 | ldx #$0000 | stx $2232
      lda #$40 | sta $2234 | ldx #$0200 | stx $2235               ; two characters wide
    done: inc $04 | bra done
    on_irq: pha | inc $01 | lda $2301 | sta $05 | lda #$80 | sta $220B
      lda #$8A | sta $2209 | pla | rti
    on_nmi: inc $02 | rti
  )",
                       {.chipset = 0x35});
}

ByteArray Sdd1Compress(const ByteArray& plain, int plane_type, int context_type) {
  constexpr int kOrder[] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3,
                            4, 4, 5, 5, 6, 6, 7, 7, 0, 1, 2, 3, 4, 5, 6, 7};
  constexpr int kAfterEarlyMiss[] = {1, 2, 4, 8, 12, 16, 18, 22};
  constexpr int kFarBits[] = {0x1C0, 0x180, 0xC0, 0x180};
  struct {
    int state = 0, likely = 0;
  } contexts[32];
  struct {
    size_t word = 0;
    int length = 0;
  } runs[8];
  unsigned history[8] = {};
  std::vector<std::string> words;
  for (size_t n = 0; n < plain.size() * 8; ++n) {
    const size_t planes[] = {n % 2, (n / 128 * 2 + n % 2) % 8, (n / 128 * 2 + n % 2) % 4, n % 8};
    const size_t plane = planes[plane_type];
    const int bit = plane_type == 3 ? plain[n / 8] >> n % 8 & 1
                                    : plain[n / 16 * 2 + n % 2] >> (7 - n % 16 / 2) & 1;
    const unsigned past = std::exchange(history[plane], history[plane] << 1 | bit);
    auto& [state, likely] = contexts[plane % 2 * 16 + ((past & kFarBits[context_type]) >> 5) +
                                     (past & (context_type == 3 ? 3 : 1))];
    const int order = kOrder[state];
    auto& run = runs[order];
    if (run.length == 0) {
      run.word = words.size();
      words.push_back("0");
    }
    if (bit != likely) {
      words[run.word] = "1";
      for (int i = 0; i < order; ++i) words[run.word] += run.length >> i & 1 ? '0' : '1';
      run.length = 0;
      likely ^= state < 2;
      state = state == 0 ? 25 : state >= 25 ? kAfterEarlyMiss[state - 25] : std::max(state - 1, 1);
    } else if (++run.length == 1 << order) {
      run.length = 0;
      state = state == 0 ? 25 : state == 24 || state == 32 ? 24 : state + 1;
    }
  }
  ByteArray stream = {static_cast<uint8_t>(plane_type << 6 | context_type << 4)};
  size_t position = 4;
  for (const std::string& word : words) {
    for (const char digit : word) {
      stream.resize(position / 8 + 1);
      stream.back() |= (digit - '0') << (7 - position++ % 8);
    }
  }
  return stream;
}

TestCartridge Sdd1Cartridge(const ByteArray& stream) {
  TestCartridge cart(R"(
    reset: sei | clc | xce | rep #$10
      lda #$5A | sta $700010 | lda $700010 | sta $10
      ldx #$2000 | stx $2181 | stz $2183
      lda #$01 | sta $4800 | sta $4801 | jsr aim | ldx #$4000
    delay: dex | bne delay
      lda #$01 | sta $420B | lda $4801 | sta $11
      jsr aim | lda #$01 | sta $420B
    idle: bra idle
    aim: ldx #$8000 | stx $4300 | stx $4302 | lda #$C0 | sta $4304 | ldx #$0800 | stx $4305 | rts
  )",
                     {.chipset = 0x45});
  cart.at(0xFFD5) = 0x22;  // The map mode that goes with the chip.
  std::ranges::copy(stream, cart.image.begin() + 0x8000);
  return cart;
}

std::span<const GsuCase> GsuInstructionCases() {
  constexpr int Z = kGsuZero, C = kGsuCarry, S = kGsuSign, V = kGsuOverflow;
  static const GsuCase cases[] = {
      {"add", {0x51}, 0x7FFF, 1, C, 0x8000, S | V},
      {"adc", {0x3D, 0x51}, 0xFFFE, 1, C, 0, Z | C},
      {"add #", {0x3E, 0x55}, 1, 0, C, 6, 0},
      {"adc #", {0x3F, 0x55}, 1, 0, C, 7, 0},
      {"sub", {0x61}, 0x8000, 1, 0, 0x7FFF, C | V},
      {"sbc", {0x3D, 0x61}, 1, 1, 0, 0xFFFF, S},
      {"sub #", {0x3E, 0x65}, 5, 0, 0, 0, Z | C},
      {"cmp", {0x3F, 0x61}, 1, 2, C, 1, S},
      {"and", {0x71}, 0xF0F0, 0xFF00, C, 0xF000, S | C},
      {"bic", {0x3D, 0x71}, 0xF0F0, 0xFF00, 0, 0x00F0, 0},
      {"and #", {0x3E, 0x73}, 4, 0, 0, 0, Z},
      {"bic #", {0x3F, 0x73}, 7, 0, 0, 4, 0},
      {"or", {0xC1}, 3, 0x8001, 0, 0x8003, S},
      {"xor", {0x3D, 0xC1}, 3, 3, 0, 0, Z},
      {"or #", {0x3E, 0xC6}, 3, 0, 0, 7, 0},
      {"xor #", {0x3F, 0xC6}, 3, 0, 0, 5, 0},
      {"not", {0x4F}, 0x00FF, 0, 0, 0xFF00, S},
      {"lsr", {0x03}, 0x8001, 0, S, 0x4000, C},
      {"asr", {0x96}, 0xFFFF, 0, 0, 0xFFFF, S | C},
      {"div2", {0x3D, 0x96}, 0xFFFF, 0, 0, 0, Z | C},
      {"rol", {0x04}, 0x4000, 0, C, 0x8001, S},
      {"ror", {0x97}, 2, 0, C, 0x8001, S},
      {"swap", {0x4D}, 0x1280, 0, 0, 0x8012, S},
      {"sex", {0x95}, 0x1280, 0, 0, 0xFF80, S},
      {"lob", {0x9E}, 0x1280, 0, 0, 0x80, S},
      {"hib", {0xC0}, 0x8012, 0, 0, 0x80, S},
      {"merge", {0x70}, 0, 0x2055, 0, 0x2020, C | Z},
      {"inc", {0xD0}, 0xFFFF, 0, 0, 0, Z},
      {"dec", {0xE0}, 0, 0, 0, 0xFFFF, S},
      {"mult", {0x81}, 0x12FF, 2, 0, 0xFFFE, S},
      {"umult", {0x3D, 0x81}, 0x12FF, 2, 0, 0x01FE, 0},
      {"mult #", {0x3E, 0x83}, 0xFF, 0, 0, 0xFFFD, S},
      {"umult #", {0x3F, 0x83}, 0xFF, 0, 0, 0x02FD, 0},
      {"fmult", {0x9F}, 0xFFFE, 0x4000, 0, 0xFFFF, S | C},
      {"lmult, move", {0x3D, 0x9F, 0x24, 0x10}, 0x0101, 0x0100, 0, 0x0100, 0},
      {"moves", {0x20, 0xB1}, 0, 0x8080, 0, 0x8080, S | V},
      {"from, to", {0xB1, 0x12, 0x51, 0x52}, 1, 2, 0, 5, 0},
      {"ibt", {0xA0, 0x80}, 0, 0, Z, 0xFF80, Z},
      {"iwt", {0xF0, 0x34, 0x12}, 0, 0, 0, 0x1234, 0},
      {"stw, ldb", {0x31, 0x3D, 0x41}, 0x1234, 9, 0, 0x34, 0},
      {"stb, ldw", {0x3D, 0x31, 0x41}, 0x1234, 8, 0, 0x34, 0},
      {"sms, lm", {0x3E, 0xA1, 4, 0x3D, 0xF0, 8, 0}, 0, 0x1234, 0, 0x1234, 0},
      {"sm, lms", {0x3E, 0xF1, 8, 0, 0x3D, 0xA0, 4}, 0, 0x1234, 0, 0x1234, 0},
      {"sbk", {0x12, 0x41, 0x90, 0xA0, 0, 0x41}, 0x1234, 8, 0, 0x1234, 0},
      {"ramb", {0x31, 0xB1, 0x3E, 0xDF, 0x41}, 0x1234, 1, 0, 0, 0},
      {"getb", {0x21, 0x1E, 0xEF}, 0x1234, 0x8100, 0, 0x9D, 0},
      {"getbh", {0x21, 0x1E, 0x3D, 0xEF}, 0x1234, 0x8100, 0, 0x9D34, 0},
      {"getbl", {0x21, 0x1E, 0x3E, 0xEF}, 0x1234, 0x8100, 0, 0x129D, 0},
      {"romb, getbs", {0x3F, 0xDF, 0x21, 0x1E, 0x3F, 0xEF}, 0x40, 0x0100, 0, 0xFF9D, 0},
      {"getc, rpix", {0xFE, 0, 0x81, 0xDF, 0x4C, 0xE1, 0x3D, 0x4C}, 0, 0, 0, 1, 0},
      {"cmode, color", {0x3D, 0x4E, 0xB6, 0x4E, 0x4C, 0xE1, 0x3D, 0x4C}, 4, 0x30, 0, 3, 0},
      {"link", {0x93, 0x2B, 0x10}, 0, 0, 0, 0x8004, 0},
      {"jmp", {0x98, 0xD0, 0xD0, 0xD0}, 0, 0x8003, 0, 2, 0},
      {"ljmp", {0x3D, 0x98, 0xD0, 0xD0, 0xD0}, 4, 0x40, 0, 6, 0},
  };
  return cases;
}

// One case a ROM bank from $01:8000 on, each started by the S-CPU from work RAM. ROM offset 4
// holds INC R0 and a STOP, for the long jump to bank $40 to land on, and $9D stands at $8100 of
// banks $00 and $40 both.
TestCartridge SuperFxInstructionCartridge() {
  const std::span<const GsuCase> cases = GsuInstructionCases();
  std::string flags, a_low, a_high, b_low, b_high;
  for (const GsuCase& c : cases) {
    const char* comma = &c == cases.data() ? "" : ", ";
    flags += Format("%s$%02X", comma, c.flags_before);
    a_low += Format("%s$%02X", comma, c.a & 0xFF);
    a_high += Format("%s$%02X", comma, c.a >> 8);
    b_low += Format("%s$%02X", comma, c.b & 0xFF);
    b_high += Format("%s$%02X", comma, c.b >> 8);
  }
  std::string set_b;
  for (const int n : {1, 6, 7, 8}) {
    set_b += Format("lda b_low,y | sta $%04X | lda b_high,y | sta $%04X\n", 0x3000 + 2 * n,
                    0x3001 + 2 * n);
  }
  TestCartridge cart(Format(R"(
    reset: jmp start | .byte $D0, $D0, $00
    start: sei | clc | xce | rep #$10 | ldx #$000F
    copy: lda run,x | sta $0200,x | dex | bpl copy
      ldy #$0000
    next: ldx #$000F | lda #$00
    fresh: sta $700000,x | dex | bpl fresh   ; what an earlier case left where this one reads
      lda flags,y | sta $3030 | stz $3031 | lda a_low,y | sta $3000 | lda a_high,y | sta $3001
      %s
      tya | inc a | sta $3034 | lda #$18 | sta $303A | ldx #$8000 | jsr $0200
      lda $3000 | sta $1000,y | lda $3001 | sta $1100,y | lda $3030 | sta $1200,y
      iny | cpy #$%04X | bne next
      inc $10
    idle: bra idle
    run: stx $301E
    wait: lda $3030 | and #$20 | bne wait | stz $303A | rts
    flags: .byte %s
    a_low: .byte %s
    a_high: .byte %s
    b_low: .byte %s
    b_high: .byte %s
    .org $8100 | .byte $9D
  )",
                            set_b.c_str(), static_cast<unsigned>(cases.size()), flags.c_str(),
                            a_low.c_str(), a_high.c_str(), b_low.c_str(), b_high.c_str()),
                     {.chipset = 0x15, .ram_size = 7, .rom_size = 0x200000});
  cart.image[0x8100] = 0x9D;
  for (size_t i = 0; i < cases.size(); ++i)
    std::ranges::copy(cases[i].code, &cart.at(static_cast<uint32_t>(i + 1) << 16 | 0x8000));
  return cart;
}

TestCartridge SuperFxCartridge(int depth_mode) {
  std::string source = R"(
    reset: sei | clc | xce | rep #$10 | ldx #$0020
    copy: lda drive,x | sta $0200,x | dex | bpl copy
      ldx #$1400
    delay: dex | bne delay
      lda #$01 | sta $3039 | lda #$1? | sta $303A | inc $12 | ldx #draw | jmp $0200
    drive: stx $301E | wai | cli
    idle: lda $10 | beq idle | jml show
    irq: lda $3031 | sta $11 | inc $10 | rti

    ; Characters from VRAM $0000 in the GSU's order, a column of 16 after another; the map at
    ; $7800, with the lines below the picture on a character that nobody drew.
    show: stz $303A | lda #$80 | sta $2100 | sta $2115 | rep #$30
      ldx #$0000 | stx $2116 | lda #$1801 | sta $4300 | stx $4302 | ldx #$0070 | stx $4304
      lda #$?000 | sta $4305 | sep #$20 | lda #$01 | sta $420B | rep #$20
      lda #$7800 | sta $2116 | ldx #$0000
    map: txa | and #$03E0 | cmp #$0200 | bcs blank
      txa | and #$001F | asl a | asl a | asl a | asl a | sta $00
      txa | lsr a | lsr a | lsr a | lsr a | lsr a | ora $00 | bra put
    blank: lda #$03FF
    put: sta $2118 | inx | cpx #$0400 | bne map
      sep #$20 | stz $2121 | rep #$20 | lda #$0000 | ldx #$0000   ; colour i is i * $421
    paint: sep #$20 | sta $2122 | xba | sta $2122 | xba | rep #$20 | clc | adc #$0421
      and #$7FFF | inx | cpx #$0100 | bne paint
      sep #$20 | lda #$0? | sta $2105 | lda #$78 | sta $2107 | stz $210B | lda #$FF | sta $210E
      sta $210E | lda #$01 | sta $212C | lda #$0F | sta $2100
    shown: bra shown
    draw: .byte $02, $A2, $00
      .byte $A1, $00, $FC, $00, $01, $2F, $1D
      .byte $B1, $52, $4E, $3C, $4C
      .byte $D2, $F0, $80, $00, $3F, $62, $08, $EC, $01
      .byte $3D, $4C, $00, $01
  )";
  const int depth = 2 << (depth_mode & 2 ? 2 : depth_mode);
  source[source.find('?')] = "89AB"[depth_mode];
  source[source.find('?')] = static_cast<char>('0' + depth);  // Kilobytes of characters, by four.
  source[source.find('?')] = "0133"[depth_mode];  // The background mode with that depth.
  return TestCartridge(source, {.chipset = 0x15, .ram_size = 6});
}

TestCartridge Dsp1Cartridge(const std::string& before) {
  return TestCartridge(R"(
    reset: sei | clc | xce | rep #$30 | stz $10
  )" + before + R"(
      ldx #$0300
    next: jsr wait | sep #$20 | lda #$00 | sta $308000 | rep #$20
      jsr wait | txa | sta $308000
      jsr wait | lda #$4000 | sta $308000
      jsr wait | lda $308000 | clc | adc $10 | sta $10
      dex | bne next
      lda #$0001 | sta $12
    idle: bra idle
    wait: lda $30C000 | bpl wait | rts
  )",
                       {.chipset = 0x03});
}

ByteArray DspFirmware(bool reversed) {
  const auto wait_at = [](uint32_t address) { return 0x97C000 | address << 2; };
  const uint32_t program[] = {
      wait_at(0), 0x000080,  // Ask for a word.
      wait_at(2), 0xA80020,  // Call 8.
      0x080000,              // Decrement A.
      0x000016,              // DR = A.
      0xA00000,   0,         // Jump to 0.
      0x00009B,              // K = DR, L = data[RP].
      0xC00001,              // A = 0.
      0x610000,              // A |= M, and return.
  };
  ByteArray image(8192);
  for (size_t i = 0; i < 3 * std::size(program); ++i)
    image[i] = static_cast<uint8_t>(program[i / 3] >> 8 * (reversed ? 2 - i % 3 : i % 3));
  image[reversed ? 6144 : 6145] = 0x40;
  return image;
}

void Cx4Place(TestCartridge& cart, uint32_t address, const std::vector<uint16_t>& words) {
  for (size_t i = 0; i < words.size(); ++i) StoreLe(&cart.at(address + 2 * i), words[i]);
}

TestCartridge Cx4SummingCartridge() {
  TestCartridge cart(R"(
    reset: clc | xce | stz $10 | stz $11 | stz $12
           lda #$90 | sta $7F41 | lda #$01 | sta $7F42 | sta $7F44
           lda #$60 | sta $7F46 | stz $7F47
    busy:  lda $7F5F | bmi busy
           lda #$80 | sta $7F4A | lda #$01 | sta $7F4B | stz $7F4F | cli
    count: inc $14 | lda $12 | beq count
    idle:  bra idle
    irq:   lda $7F80 | sta $10 | lda $7F81 | sta $11
           lda #$01 | sta $7F51 | inc $12 | rti
  )",
                     kCx4Board);
  Cx4Place(cart, 0x018000,
           {0x7C01, 0x2A00, 0xE060, 0x6403, 0x8700, 0x9401, 0x0C08, 0x0805, kCx4Halt});
  Cx4Place(cart, 0x018200, {0x6C00, 0x600C, 0x6C01, 0x800C, 0x6C02, 0x800C, 0x3C00});
  Cx4Place(cart, 0x019000, {0x2211, 0x00F0});
  return cart;
}

namespace {

// CX4 words with jumps to labels within their page, for programs longer than a few words.
struct Cx4Listing {
  void Put(std::initializer_list<int> list) {
    for (const int word : list) words.push_back(static_cast<uint16_t>(word));
  }
  void Label(const std::string& name) { labels[name] = static_cast<uint16_t>(words.size()); }
  // A jump or call whose operand is a label's word.
  void To(int opcode, const std::string& name) {
    jumps.emplace_back(words.size(), name);
    words.push_back(static_cast<uint16_t>(opcode));
  }
  // Labels that this page lacks are looked up in `other`, for far calls.
  std::vector<uint16_t> Resolved(const Cx4Listing* other = nullptr) const {
    std::vector<uint16_t> out = words;
    for (const auto& [at, name] : jumps) {
      const Cx4Listing& owner = labels.contains(name) || !other ? *this : *other;
      if (!owner.labels.contains(name)) throw std::invalid_argument("no CX4 label " + name);
      out[at] |= owner.labels.at(name);
    }
    if (out.size() > 256) throw std::length_error("a CX4 page holds 256 words");
    return out;
  }

  std::vector<uint16_t> words;
  std::map<std::string, uint16_t> labels;
  std::vector<std::pair<size_t, std::string>> jumps;
};

// Opcodes. A register operand is a number: GPR n is $60 + n.
constexpr int kJmp = 0x0800, kJz = 0x0C00, kJc = 0x1000, kWait = 0x1C00, kSkipIfZ = 0x2601,
              kSkipUnlessZ = 0x2600, kSkipUnlessN = 0x2700, kSkipIfC = 0x2501, kJsr = 0x2800,
              kFarJsr = 0x2A00, kRts = 0x3C00, kIncMar = 0x4000, kCmpReg = 0x5000, kCmpImm = 0x5400,
              kLdReg = 0x6000, kLdMarReg = 0x6200, kLdImm = 0x6400, kLdPImm = 0x6700,
              kRdRamDpr = 0x6C00, kRdRom = 0x7000, kAddReg = 0x8000, kAddImm = 0x8400,
              kNegate = 0x8850, kRevSubImm = 0x8C00, kSubReg = 0x9000, kSubImm = 0x9400,
              kMulReg = 0x9800, kAndImm = 0xB400, kOrReg = 0xB800, kShrReg = 0xC000,
              kShrImm = 0xC400, kShlImm = 0xDC00, kStReg = 0xE000, kWrRamA = 0xE800,
              kWrRamDpr = 0xEC00, kClear = 0xF800, kMulHigh = 0x01, kMulLow = 0x02, kMdr = 0x03,
              kRom = 0x08, kRam = 0x0C, kMar = 0x13, kDpr = 0x1C, kBusRead = 0x2E, kZero = 0x50,
              kFFFF = 0x54, kFFFF00 = 0x55;
constexpr int G(int n) { return 0x60 + n; }
constexpr int Lane(int byte) { return byte << 8; }

// DPR = $280, where the end points and the saved registers lie.
constexpr std::initializer_list<int> kPointAtScratch = {kLdImm | 0x28, kShlImm | 4, kStReg | kDpr};

// The first page: the start (PC 0 draws over the planes, PC 1 clears them first), the rotation
// and the loop over the segments.
std::vector<uint16_t> WireframeFirstPage(const Cx4Listing& second) {
  Cx4Listing page;
  page.To(kJmp, "setup");
  page.Put({kClear, kLdImm | 0x0C, kShlImm | 8, kStReg | G(13), kLdImm | 3, kShlImm | 8});
  page.Label("clear");
  page.Put({kWrRamA, kAddImm | 1, kCmpReg | G(13), kSkipIfZ});
  page.To(kJmp, "clear");

  page.Label("setup");
  page.Put({kLdReg | G(0), kStReg | G(4), kLdPImm | 10});
  for (int axis = 0; axis < 3; ++axis) {
    page.Put({kLdReg | G(2), kShrImm | 8 * axis, kAndImm | 0xFF});
    page.To(kJsr, "angle");
    page.Put({kLdReg | G(13), kStReg | G(6 + 2 * axis), kLdReg | G(14), kStReg | G(7 + 2 * axis)});
  }
  page.Put(kPointAtScratch);

  page.Label("segment");  // From a vertex, or from where the last segment ended.
  page.Put({kLdMarReg | G(4)});
  page.To(kFarJsr, "read");
  page.Put({kStReg | G(3), kLdReg | kMar, kStReg | G(4), kLdReg | G(3), kCmpReg | kFFFF00});
  page.To(kJz, "continued");
  page.Put({kShrImm | 8});
  page.To(kFarJsr, "project");
  page.Put(
      {kLdReg | G(14), kStReg | kRam, kWrRamDpr | 3, kLdReg | G(13), kStReg | kRam, kWrRamDpr | 0});
  page.To(kJmp, "end");
  page.Label("continued");
  page.Put({kRdRamDpr | 6, kWrRamDpr | 0, kRdRamDpr | 9, kWrRamDpr | 3});
  page.Label("end");
  page.Put({kLdMarReg | G(4)});
  page.To(kFarJsr, "read");
  page.Put({kStReg | G(3), kLdReg | kMar, kStReg | G(4), kLdReg | G(3), kShrImm | 8});
  page.To(kFarJsr, "project");
  page.Put(
      {kLdReg | G(14), kStReg | kRam, kWrRamDpr | 9, kLdReg | G(13), kStReg | kRam, kWrRamDpr | 6});
  // The colour: bit 0 sets plane 0's bit of a pixel, bit 1 plane 1's.
  page.Put({kLdMarReg | G(4), kLdReg | kBusRead, kWait, kIncMar, kLdReg | kMar, kStReg | G(4),
            kLdReg | kMdr, kAndImm | 1, kShlImm | 7, kStReg | G(1), kLdReg | kMdr, kAndImm | 2,
            kShlImm | 14, kOrReg | G(1), kStReg | G(1)});
  for (int i = 0; i < 3; ++i) {  // The rotation's first three registers, parked meanwhile.
    const int at = 0x0C + 3 * i;
    page.Put({kLdReg | G(6 + i), kStReg | kRam, kWrRamDpr | at, kWrRamDpr | Lane(1) | (at + 1),
              kWrRamDpr | Lane(2) | (at + 2)});
  }
  page.To(kFarJsr, "line");
  page.Put(kPointAtScratch);
  for (int i = 0; i < 3; ++i) {
    const int at = 0x0C + 3 * i;
    page.Put({kRdRamDpr | at, kRdRamDpr | Lane(1) | (at + 1), kRdRamDpr | Lane(2) | (at + 2),
              kLdReg | kRam, kStReg | G(6 + i)});
  }
  page.Put({kRdRamDpr | 0x15, kLdReg | kRam, kSubImm | 1, kStReg | kRam, kWrRamDpr | 0x15,
            kAndImm | 0xFF});
  page.To(kJz, "done");
  page.To(kJmp, "segment");
  page.Label("done");
  page.Put({kCx4Halt});

  // A = an angle byte: 32 steps a quarter turn, bit 5 the falling quarters, bit 6 the second
  // half. GPR 13 = its sine, GPR 14 its cosine, each with 16 bits of fraction.
  page.Label("angle");
  page.Put({kStReg | G(15), kAndImm | 0x1F, kShlImm | 2, kStReg | G(3), kLdReg | G(15),
            kAndImm | 0x20, kSkipUnlessZ});
  page.To(kJmp, "rising");
  page.Put({kLdReg | G(3), kRevSubImm | 0x80, kStReg | G(3)});
  page.Label("rising");
  page.Put({kLdReg | G(3), kCmpImm | 0x80});
  page.To(kJz, "right_angle");
  page.Put({kLdImm | 2, kShlImm | 8, kAddReg | G(3), kRdRom, kLdReg | kRom, kShrImm | 8,
            kStReg | G(13), kLdImm | 0x38, kShlImm | 4, kAddReg | G(3), kRdRom, kLdReg | kRom,
            kShrImm | 8, kStReg | G(14)});
  page.To(kJmp, "signs");
  page.Label("right_angle");
  page.Put({kLdReg | kFFFF, kStReg | G(13), kLdReg | kZero, kStReg | G(14)});
  page.Label("signs");
  page.Put({kLdReg | G(15), kAndImm | 0x40});
  page.To(kJz, "sine_kept");
  page.Put({kLdReg | G(13), kNegate, kStReg | G(13)});
  page.Label("sine_kept");
  page.Put({kLdReg | G(15), kAndImm | 0x60});
  page.To(kJz, "cosine_kept");
  page.Put({kCmpImm | 0x60});
  page.To(kJz, "cosine_kept");
  page.Put({kLdReg | G(14), kNegate, kStReg | G(14)});
  page.Label("cosine_kept");
  page.Put({kRts});
  return page.Resolved(&second);
}

// The second page: reading the list, projecting a vertex and drawing a line.
Cx4Listing WireframeSecondPage() {
  Cx4Listing page;
  // A = the big-endian word at MAR, shifted up by 8; MAR moves on by 2.
  page.Label("read");
  page.Put({kLdReg | kBusRead, kWait, kLdReg | kMdr, kShlImm | 16, kStReg | G(15), kIncMar,
            kLdReg | kBusRead, kWait, kLdReg | kMdr, kAndImm | 0xFF, kShlImm | 8, kOrReg | G(15),
            kIncMar, kRts});
  // A = bits 16-39 of MUL: a product of two numbers with 16 bits of fraction.
  page.Label("fraction");
  page.Put({kLdReg | kMulHigh, kShlImm | 8, kStReg | G(15), kLdReg | kMulLow, kShrImm | 16,
            kOrReg | G(15), kRts});
  // A = a vertex's offset in the table at $280000; GPR 13 and 14 = where it lands on screen.
  page.Label("project");
  page.Put({kStReg | G(13), kLdImm | 0x28, kShlImm | 16, kAddReg | G(13), kStReg | kMar});
  page.To(kJsr, "read");
  page.Put({kStReg | G(0)});  // X
  page.To(kJsr, "read");
  page.Put({kStReg | G(1)});  // Y
  page.To(kJsr, "read");
  page.Put({kSubReg | G(12), kStReg | G(2)});  // Z, less the depth
  // Each product: A, the register it multiplies, and then whether it is kept (GPR 3), added to
  // what is kept or taken from it; and where the result goes.
  struct Term {
    int a, b;
    int combine;
    int result;
  };
  constexpr Term kTerms[] = {
      {6, 2, kStReg | G(3), -1},   {7, 1, kAddReg | G(3), 14},   // Y1 = s0 Z + c0 Y
      {6, 1, kStReg | G(3), -1},   {7, 2, kSubReg | G(3), 2},    // Z1 = c0 Z - s0 Y
      {8, 2, kStReg | G(3), -1},   {9, 0, kSubReg | G(3), 0},    // X2 = c1 X - s1 Z1
      {14, 10, kStReg | G(3), -1}, {0, 11, kAddReg | G(3), 1},   // Xs = Y1 s2 + X2 c2
      {10, 0, kStReg | G(3), -1},  {14, 11, kSubReg | G(3), 2},  // Ys = Y1 c2 - s2 X2
  };
  for (const Term& term : kTerms) {
    page.Put({kLdReg | G(term.a), kMulReg | G(term.b)});
    page.To(kJsr, "fraction");
    page.Put({term.combine});
    if (term.result >= 0) page.Put({kStReg | G(term.result)});
  }
  for (const int axis : {1, 2})  // Scaled, about the centre at (48, 48).
    page.Put(
        {kLdReg | G(5), kMulReg | G(axis), kLdReg | kMulHigh, kAddImm | 48, kStReg | G(12 + axis)});
  page.Put({kRts});

  // From (x0, y0) at $280 and $283 to (x1, y1) at $286 and $289, a pixel a step along the
  // major axis, with 8 bits of fraction.
  page.Label("line");
  for (const auto& [at, gpr] : {std::pair{0, 13}, {3, 14}, {6, 6}, {9, 7}})
    page.Put({kRdRamDpr | at, kLdReg | kRam, kAndImm | 0xFF, kStReg | G(gpr)});
  page.Put({kLdReg | G(6), kSubReg | G(13), kSkipUnlessN, kNegate, kStReg | G(8),   // dx
            kLdReg | G(7), kSubReg | G(14), kSkipUnlessN, kNegate, kStReg | G(15),  // dy
            kLdReg | G(8), kCmpReg | G(15)});
  page.To(kJz, "steep");
  page.To(kJc, "flat");
  page.Label("steep");
  page.Put(
      {kLdReg | G(15), kStReg | G(0), kLdReg | G(8), kStReg | G(3), kLdReg | kZero, kStReg | G(8)});
  page.To(kJmp, "slope");
  page.Label("flat");
  page.Put(
      {kLdReg | G(8), kStReg | G(0), kLdReg | G(15), kStReg | G(3), kLdImm | 1, kStReg | G(8)});
  page.Label("slope");  // minor * (the reciprocal of major >> 15)
  page.Put({kLdReg | G(3), kAndImm | 0xFF});
  page.To(kJz, "level");
  page.Put({kLdReg | G(0), kRdRom, kLdReg | kRom, kShrImm | 15, kMulReg | G(3), kLdReg | kMulLow});
  page.To(kJmp, "sloped");
  page.Label("level");
  page.Put({kLdReg | kZero});
  page.Label("sloped");
  page.Put({kStReg | G(15), kLdReg | G(8), kAndImm | 1});
  page.To(kJz, "steep_steps");
  page.Put({kLdImm | 1, kShlImm | 8, kStReg | G(2), kLdReg | G(15), kStReg | G(3)});
  page.To(kJmp, "signed");
  page.Label("steep_steps");
  page.Put({kLdReg | G(15), kStReg | G(2), kLdImm | 1, kShlImm | 8, kStReg | G(3)});
  // Each step backwards unless the end lies further on: x0 in GPR 13, x1 in 6, the step in 2.
  page.Label("signed");
  for (const int axis : {0, 1}) {
    const std::string forwards = axis ? "forwards_in_y" : "forwards_in_x";
    page.Put({kLdReg | G(13 + axis), kCmpReg | G(6 + axis), kSkipIfC});
    page.To(kJmp, forwards);
    page.Put({kLdReg | G(2 + axis), kNegate, kStReg | G(2 + axis)});
    page.Label(forwards);
  }
  page.Label("start");
  page.Put({kLdReg | G(13), kShlImm | 8, kStReg | G(13), kLdReg | G(14), kShlImm | 8,
            kStReg | G(14), kLdImm | 0xC0, kStReg | G(6), kLdImm | 3, kShlImm | 8, kStReg | G(8)});
  // The tile at $300 + 192 * (y / 8) + 16 * (x / 8), and the pixel's row in it.
  page.Label("pixel");
  page.Put({kLdReg | G(14), kShrImm | 11, kMulReg | G(6), kLdReg | kMulLow, kStReg | G(7)});
  page.Put({kLdReg | G(13), kShrImm | 11, kAndImm | 0x1F, kShlImm | 4, kAddReg | G(7),
            kAddReg | G(8), kShrImm | 4, kShlImm | 4, kStReg | G(15)});
  page.Put({kLdReg | G(14), kShrImm | 7, kAndImm | 0x0E, kOrReg | G(15), kStReg | kDpr});
  // Both planes' bits of the pixel, 7 - x % 8 in its byte.
  page.Put({kRdRamDpr | 0, kRdRamDpr | Lane(1) | 1, kLdReg | G(13), kShrImm | 8, kAndImm | 7,
            kStReg | G(15), kLdReg | G(1), kShrReg | G(15), kOrReg | kRam, kStReg | kRam,
            kWrRamDpr | 0, kWrRamDpr | Lane(1) | 1});
  page.Put({kLdReg | G(13), kAddReg | G(2), kStReg | G(13), kLdReg | G(14), kAddReg | G(3),
            kStReg | G(14), kLdReg | G(0), kCmpImm | 0});
  page.To(kJz, "drawn");
  page.Put({kSubImm | 1, kStReg | G(0)});
  page.To(kJmp, "pixel");
  page.Label("drawn");
  page.Put({kRts});
  return page;
}

}  // namespace

TestCartridge Cx4WireframeCartridge() {
  TestCartridge cart(R"(
    reset: sei | clc | xce | rep #$10 | ldx #$0000
    vertex: lda vertices,x | sta $6000,x | inx | cpx #$002A | bne vertex
      ldx #$0000
    segment: lda segments,x | sta $6100,x | inx | cpx #$0023 | bne segment
      stz $7F49 | lda #$80 | sta $7F4A | lda #$02 | sta $7F4B | lda #$08 | sta $7F4D
      stz $7F4E | stz $7FA4 | stz $7FA5 | stz $7FA6 | ldy #$0000
    job: lda #$07 | sta $6295 | stz $7F80 | lda #$61 | sta $7F81 | stz $7F82
      lda turns0,y | sta $7F86 | lda turns1,y | sta $7F87 | lda turns2,y | sta $7F88
      stz $7F8F | lda scales,y | sta $7F90 | stz $7F91 | lda starts,y | sta $7F4F
    busy: lda $7F5F | and #$40 | bne busy
      phy | rep #$30 | tya | xba | asl a | asl a | asl a | asl a | clc | adc #$2000 | tay
      ldx #$6000 | lda #$0BFF | mvn $00,$7E | phk | plb | sep #$20 | ply
      iny | cpy #$0003 | bne job
      inc $10

    ; The last job's planes as twelve by twelve characters, on a map at $7800.
      lda #$80 | sta $2100 | sta $2115 | rep #$20 | ldx #$0000 | stx $2116
      lda #$1801 | sta $4300 | lda #$4300 | sta $4302 | ldx #$007E | stx $4304
      lda #$0900 | sta $4305 | sep #$20 | lda #$01 | sta $420B | rep #$20
      lda #$7800 | sta $2116 | ldx #$0000
    map: txa | and #$001F | cmp #$000C | bcs blank
      txa | and #$03E0 | cmp #$0180 | bcs blank
      txa | and #$03E0 | lsr a | lsr a | sta $00 | lsr a | clc | adc $00 | sta $00   ; 12 a row
      txa | and #$001F | clc | adc $00 | bra put
    blank: lda #$0090
    put: sta $2118 | inx | cpx #$0400 | bne map
      sep #$20 | stz $2121 | stz $2122 | stz $2122 | lda #$1F | sta $2122 | stz $2122
      lda #$E0 | sta $2122 | lda #$03 | sta $2122 | lda #$FF | sta $2122 | lda #$7F | sta $2122
      stz $2105 | lda #$78 | sta $2107 | stz $210B | lda #$FF | sta $210E | sta $210E
      lda #$01 | sta $212C | lda #$0F | sta $2100
    idle: bra idle

    turns0: .byte $00, $00, $05
    turns1: .byte $00, $00, $0C
    turns2: .byte $00, $20, $0A
    scales: .byte $10, $10, $08
    starts: .byte $01, $00, $01
  )" + std::string(kWireframeShape),
                     kCx4Board);
  const Cx4Listing second = WireframeSecondPage();
  Cx4Place(cart, 0x029000, WireframeFirstPage(second));
  Cx4Place(cart, 0x029400, second.Resolved());
  return cart;
}

Cx4ProgramDigests Cx4WireframeDigests() {
  TestCartridge cart = Cx4WireframeCartridge();
  return {Fnv1a64(AsBytes(&cart.at(0x029000), 502)), Fnv1a64(AsBytes(&cart.at(0x029400), 508))};
}
