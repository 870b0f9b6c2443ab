/*
 * Builds small SNES cartridges that put enhancement chips to work and leave the outcome in work
 * RAM for a test to read. The S-CPU side is assembly text handed to TestCartridge, with the
 * header's chipset byte; programs and data for a chip are then copied into the image at addresses
 * which that text names as well, so the two must change together. Most programs raise a flag in
 * low RAM when done and then idle. For the Super FX, a table of cases and a description of a
 * picture feed the cartridge builders, so expected results and chip code come from one source.
 */
#include "support/chip_cartridges.h"

#include <algorithm>
#include <string>
#include <utility>

#include "util/text.h"

// The two processors take turns through SA-1 RAM, which the SA-1 sees at $0000 and the S-CPU at
// $3000. The SA-1 counts its start in $00, IRQs in $01, NMIs in $02, the finished DMA in $03 and
// its end in $04, and the S-CPU polls $3000 and $3003 before it goes on. It sends message 5 with
// an IRQ; the SA-1 keeps it in $05 and answers with message $A, which the S-CPU's handler stores
// in $11.
TestCartridge Sa1Cartridge() {
  // The square loop sums n * n for n from $3000 down to 1. That is 618550790144, which needs all
  // five result bytes; DMA then carries them to $400100, so the S-CPU may read there only after
  // $3003 is set. The character conversion comes next: the S-CPU waits for bit $20 of $2300 before
  // it reads the converted bytes at $400020, and ends the conversion through $2231 before it
  // collects the rest.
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

// Encodes what the S-DD1 decodes. Each bit is predicted from earlier bits of its plane, and runs
// of right predictions become Golomb codewords. The encoder must step its contexts just as the
// decoder does, or the two drift apart. Plane types 0 to 2 take bytes in pairs, so plain needs an
// even length for them.
ByteArray Sdd1Compress(const ByteArray& plain, int plane_type, int context_type) {
  // The Golomb order for each state: 0 to 24 are the steady ones, 25 to 32 the fast start that a
  // fresh context enters.
  constexpr int kOrder[] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3,
                            4, 4, 5, 5, 6, 6, 7, 7, 0, 1, 2, 3, 4, 5, 6, 7};
  // Where a miss leads from states 25 to 32: state 27 falls back to 4.
  constexpr int kAfterEarlyMiss[] = {1, 2, 4, 8, 12, 16, 18, 22};
  // Bits of the plane's history that pick the context. Shifted right by 5 and joined with the
  // newest bit or two they stay below 16, so two sets of 16 fill the 32 contexts.
  constexpr int kFarBits[] = {0x1C0, 0x180, 0xC0, 0x180};
  struct {
    int state = 0, likely = 0;
  } contexts[32];
  // Runs belong to an order, not to a context: contexts whose states share an order add to the
  // same open run.
  struct {
    size_t word = 0;
    int length = 0;
  } runs[8];
  unsigned history[8] = {};
  std::vector<std::string> words;
  for (size_t n = 0; n < plain.size() * 8; ++n) {
    // Types 1 and 2 move on to the next pair of planes every 128 bits, or 16 bytes: bit 128 is in
    // plane 2.
    const size_t planes[] = {n % 2, (n / 128 * 2 + n % 2) % 8, (n / 128 * 2 + n % 2) % 4, n % 8};
    const size_t plane = planes[plane_type];
    // Types 0 to 2 alternate between the two bytes of a pair from bit 7 down: byte 0 bit 7, byte 1
    // bit 7, byte 0 bit 6. Type 3 takes each byte whole, from bit 0 up.
    const int bit = plane_type == 3 ? plain[n / 8] >> n % 8 & 1
                                    : plain[n / 16 * 2 + n % 2] >> (7 - n % 16 / 2) & 1;
    // The context uses the history without the current bit, since a decoder does not know that bit
    // yet.
    const unsigned past = std::exchange(history[plane], history[plane] << 1 | bit);
    auto& [state, likely] = contexts[plane % 2 * 16 + ((past & kFarBits[context_type]) >> 5) +
                                     (past & (context_type == 3 ? 3 : 1))];
    const int order = kOrder[state];
    auto& run = runs[order];
    // The decoder fetches a codeword when a run starts, so its place in the stream is reserved
    // now, though its length is known later. "0" means a full run, and also serves for a run still
    // open when the data ends.
    if (run.length == 0) {
      run.word = words.size();
      words.push_back("0");
    }
    if (bit != likely) {
      words[run.word] = "1";
      // The count of right guesses follows inverted, lowest bit first: in order 2, a miss after
      // one right guess gives "101".
      for (int i = 0; i < order; ++i) words[run.word] += run.length >> i & 1 ? '0' : '1';
      run.length = 0;
      // In states 0 and 1 a miss also turns the prediction round. This has to read the state
      // before the next line changes it.
      likely ^= state < 2;
      state = state == 0 ? 25 : state >= 25 ? kAfterEarlyMiss[state - 25] : std::max(state - 1, 1);
    } else if (++run.length == 1 << order) {
      run.length = 0;
      // A full run moves its context one state up; 24 is the top, and the fast start joins it from
      // 32.
      state = state == 0 ? 25 : state == 24 || state == 32 ? 24 : state + 1;
    }
  }
  // The types fill the upper four bits of the first byte, and codewords follow at once from bit 4:
  // types 1 and 2 give 0x60.
  ByteArray stream = {static_cast<uint8_t>(plane_type << 6 | context_type << 4)};
  size_t position = 4;
  for (const std::string& word : words) {
    for (const char digit : word) {
      // Adds a zero byte whenever position crosses into a new one; bits then fill it from the top.
      stream.resize(position / 8 + 1);
      stream.back() |= (digit - '0') << (7 - position++ % 8);
    }
  }
  return stream;
}

// The stream goes to image offset 0x8000, which the DMA reads as $C0:8000. $4801 is written once,
// before the first transfer, and read back into $11 after it. The second DMA runs without a new
// write there. A DMA uses up its address and count, so aim sets them again; the work RAM address
// runs on, so the second $0800 bytes land at $2800, behind the first.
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

// Each row holds a name, the code, R0, a second operand, the flags before, then R0 and the flags
// expected after. The cartridge loads the second operand into R1, R6, R7 and R8, so a row can use
// whichever its opcode needs. In "add", $7FFF + 1 gives $8000 with sign and overflow set, and the
// carry from before is gone.
std::span<const GsuCase> GsuInstructionCases() {
  constexpr int Z = kGsuZero, C = kGsuCarry, S = kGsuSign, V = kGsuOverflow;
  // Code starts at $8000 of its bank, and jumps run their delay slot: in "jmp" the INC at $8001
  // still runs, $8002 is skipped and $8003 runs, so R0 ends at 2. Static, because the returned
  // span points here.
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
  // Case i has table index i in Y, bank i + 1 and results at $1000, $1100 and $1200 plus i. Those
  // pages lie 256 bytes apart, so more cases than that would overwrite each other's results.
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
  // The GSU's registers lie two bytes apart from $3000: R6 is at $300C and $300D.
  for (const int n : {1, 6, 7, 8}) {
    set_b += Format("lda b_low,y | sta $%04X | lda b_high,y | sta $%04X\n", 0x3000 + 2 * n,
                    0x3001 + 2 * n);
  }
  // While $303A gives the chip the ROM, the S-CPU cannot fetch from it, so run is copied to $0200
  // first. Its STX to $301E sets R15 and starts the chip; it then waits for the GO bit, $20 of
  // $3030, to clear and takes the ROM back before RTS. The copy moves 16 bytes and the routine has
  // 14.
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
  // Bank $40 maps the ROM without gaps, so its $8100 is offset 0x8100, whereas $00:8100 is offset
  // 0x100, which .org filled.
  cart.image[0x8100] = 0x9D;
  for (size_t i = 0; i < cases.size(); ++i)
    std::ranges::copy(cases[i].code, &cart.at(static_cast<uint32_t>(i + 1) << 16 | 0x8000));
  return cart;
}

// The chip fills 256 by 128 pixels with colour x + y, cut to the depth: (3, 2) gets 5. The RPIX
// before its STOP writes out the last pixels. The S-CPU waits in work RAM with interrupts masked:
// WAI still wakes on the chip's IRQ, and the CLI behind it lets the handler in. In the map, row 2
// of column 3 is character $32.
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
  // Modes 0 and 1 give 2 and 4 bits a pixel, modes 2 and 3 both give 8.
  const int depth = 2 << (depth_mode & 2 ? 2 : depth_mode);
  // Each assignment fills the first '?' left in the text, so these three must keep the order in
  // which the text has them: $303A, the DMA size, $2105.
  source[source.find('?')] = "89AB"[depth_mode];
  source[source.find('?')] = static_cast<char>('0' + depth);  // Kilobytes of characters, by four.
  source[source.find('?')] = "0133"[depth_mode];  // The background mode with that depth.
  return TestCartridge(source, {.chipset = 0x15, .ram_size = 6});
}

namespace {

// GSU code, assembled by hand: each statement is its opcode bytes.
struct GsuCode {
  void operator()(std::initializer_list<int> bytes) {
    for (const int byte : bytes) code.push_back(static_cast<uint8_t>(byte));
  }
  // The chip extends the sign of the byte, so $80 loads $FF80; Iwt loads a full word.
  void Ibt(int n, int value) { (*this)({0xA0 | n, value & 0xFF}); }
  void Iwt(int n, int value) { (*this)({0xF0 | n, value & 0xFF, value >> 8 & 0xFF}); }
  // The first byte is a prefix that turns the second, otherwise TO, into a move.
  void Move(int to, int from) { (*this)({0x20 | from, 0x10 | to}); }
  // Overwrites R0, which COLOR reads.
  void Colour(int value) {
    Ibt(0, value);
    (*this)({0x4E});
  }
  // R12 PLOTs from (R1, R2) rightwards, PLOT in LOOP's delay slot.
  void PlotRun() {
    // R15 already points past the move, so R13 gets the address of the LOOP. PLOT steps R1 by
    // itself, and its slot runs on the last pass too, so R12 = n draws n pixels.
    Move(13, 15);
    (*this)({0x3C, 0x4C});
  }
  void Dot(int x, int y) {
    Ibt(1, x);
    Ibt(2, y);
    (*this)({0x4C});
  }
  // Taken before a loop's body, this is CountDown's target. The branch counts from behind its
  // offset byte, 3 bytes on: target 10 from 30 gives 10 - 33 = -23, or $E9. One byte reaches back
  // 128 at most, which limits a body to 125 bytes.
  size_t Here() const { return code.size(); }
  // DEC Rn, and back to `target` while it is not 0, over a NOP in the delay slot.
  void CountDown(int n, size_t target) {
    (*this)({0xE0 | n, 0x08, static_cast<int>(target - (Here() + 3)) & 0xFF, 0x01});
  }

  ByteArray code;
};

// Later parts are drawn over earlier ones, so the order here decides which colour a shared pixel
// keeps: background, shape, line, then dots.
ByteArray DrawingProgram(const SuperFxDrawing& d) {
  GsuCode gsu;
  gsu({0x02});  // CACHE: the program runs from the cache.
  gsu.Colour(d.background);
  gsu.Ibt(2, 0);
  gsu.Iwt(4, d.lines);
  const size_t row = gsu.Here();
  gsu.Ibt(1, 0);
  gsu.Iwt(12, 256);
  gsu.PlotRun();
  gsu({0xD2});  // INC R2
  gsu.CountDown(4, row);

  gsu.Colour(d.shape);  // Rows from the apex down, one pixel wider on each side every row.
  gsu.Ibt(2, SuperFxDrawing::kApexY);
  // R5 is the left edge and R6 the width. Row 3 below the apex starts at 125 and is 7 wide, so it
  // stays centred on 128.
  gsu.Iwt(5, 128);
  gsu.Iwt(6, 1);
  gsu.Iwt(4, d.shape_rows());
  const size_t shape_row = gsu.Here();
  // PLOT and LOOP use up R1 and R12, so each row works on copies.
  gsu.Move(1, 5);
  gsu.Move(12, 6);
  gsu.PlotRun();
  gsu({0xD2, 0xE5, 0xD6, 0xD6});  // INC R2, DEC R5, INC R6 twice
  gsu.CountDown(4, shape_row);

  gsu.Colour(d.line);  // y in 8.8 bits in R3, rising by R7 a pixel.
  gsu.Ibt(1, SuperFxDrawing::kLineX);
  gsu.Iwt(3, SuperFxDrawing::kLineY << 8);
  // The slope is lines / 256 rows a pixel: with 128 lines, y grows by one every two pixels.
  gsu.Iwt(7, d.lines);
  gsu.Iwt(12, SuperFxDrawing::kLineLength);
  gsu.Move(13, 15);
  gsu({0xB3, 0x12, 0xC0, 0x23, 0x57, 0x3C, 0x4C});  // R2 = R3 >> 8, R3 += R7, LOOP, PLOT

  gsu.Colour(d.dot);
  for (const auto [x, y] : d.early_dots()) gsu.Dot(x, y);
  for (const auto [x, y, address] : d.read_back()) {
    gsu.Ibt(1, x);
    gsu.Ibt(2, y);
    // RPIX overwrites R0 but not the colour set for the dots, so the late dots need no new Colour.
    gsu({0x3D, 0x4C, 0x3E, 0xF0, address & 0xFF, address >> 8});  // RPIX; SM (address), R0
  }
  for (const auto [x, y] : d.late_dots()) gsu.Dot(x, y);
  gsu({0x00, 0x01});  // STOP
  return gsu.code;
}

}  // namespace

SuperFxDrawing SuperFxDrawingOf(int depth_mode, int lines) {
  // by_depth turns depths 2, 4 and 8 into 0, 1 and 2, the indexes of the colour tables.
  const int depth = 2 << (depth_mode & 2 ? 2 : depth_mode), by_depth = depth / 4;
  constexpr int kShape[] = {2, 0x0A, 0xAA}, kDot[] = {3, 0x0C, 0x5C};
  return {.depth = depth,
          .lines = lines,
          .background = 1,
          .shape = kShape[by_depth],
          .line = (1 << depth) - 1,
          .dot = kDot[by_depth]};
}

TestCartridge SuperFxDrawingCartridge(int depth_mode, int lines) {
  const SuperFxDrawing d = SuperFxDrawingOf(depth_mode, lines);
  // 0x18 hands ROM and RAM to the chip; the other bits give the depth and the screen height. Mode
  // 1 with 160 lines makes $1D.
  const int scmr = depth_mode | 0x18 | (lines == 160 ? 0x04 : lines == 192 ? 0x20 : 0);
  std::string palette, blank;
  for (int i = 0; i < 256; ++i) palette += Format("%s$%04X", i ? ", " : "", d.Colour(i));
  const int blank_lines = 225 - lines;  // Forced blank, written on each of them.
  // These bytes end the HDMA table at bands. A count has seven bits, so the picture is split into
  // 96 lines and the rest: 160 lines give $60, $40, then $C1 for 65 lines with a byte each. This
  // needs lines above 96.
  for (int i = 0; i < blank_lines; ++i) blank += ", $80";
  // Characters are numbered down the columns, so with 160 lines row 2 of column 3 is 3 * 20 + 2 =
  // 62. The buffer has 32 * lines * depth bytes: 20480 for 160 lines at 4 bits, copied in ten
  // fields. Each copy waits for line lines + 1, where the blanking lets it write VRAM, and $13 is
  // set once the whole buffer has gone over.
  TestCartridge cart(
      Format(R"(
    reset: sei | clc | xce | rep #$10 | lda #$80 | sta $2100 | ldx #$0020
    copy: lda drive,x | sta $0200,x | dex | bpl copy
      lda #$01 | sta $3039 | stz $3038 | stz $3037 | lda #$%02X | sta $303A
      inc $12 | ldx #$C000 | jmp $0200
    drive: stx $301E | wai | cli
    idle: lda $10 | beq idle | jml show
    irq: lda $3031 | sta $11 | inc $10 | rti

    ; GO is clear, RAN and RON still set: the S-CPU has the RAM again.
    show: lda $70F000 | sta $20 | lda $70F002 | sta $21
      lda #$81 | sta $2115 | rep #$30 | ldy #$0000 | ldx #$0000   ; the map, a column at a time
    column: txa | clc | adc #$7800 | sta $2116 | stz $00
    cell: lda $00 | cmp #$%04X | bcs under
      tya | iny | bra put
    under: lda #$0000
    put: sta $2118 | inc $00 | lda $00 | cmp #$0020 | bne cell
      inx | cpx #$0020 | bne column
      sep #$20 | stz $2121 | ldx #$2200 | stx $4300 | ldx #palette | stx $4302 | stz $4304
      ldx #$0200 | stx $4305 | lda #$01 | sta $420B
      lda #$%02X | sta $2105 | lda #$78 | sta $2107 | stz $210B | lda #$FF | sta $210E
      sta $210E | lda #$01 | sta $212C
      stz $4370 | stz $4371 | ldx #bands | stx $4372 | stz $4374 | lda #$80 | sta $420C
      lda #$80 | sta $2115 | ldx #$0000 | stx $02
    ; The buffer, 2 KiB a field on the blanked lines below the picture, over and over; channel
    ; 7's bit is set as well.
    next: lda $4212 | bmi next
    below: lda $2137 | lda $213D | xba | lda $213D | xba | cmp #$%02X | bcc below
      ldx #$1801 | stx $4300 | ldx $02 | stx $4302 | lda #$70 | sta $4304 | ldx #$0800
      stx $4305 | rep #$20 | lda $02 | lsr a | sta $2116 | clc | adc #$0400 | asl a | sta $02
      sep #$20 | lda #$81 | sta $420B
      ldx $02 | cpx #$%04X | bne next
      lda #$01 | sta $13 | ldx #$0000 | stx $02 | bra next
    bands: .byte $60, $0F, $%02X, $0F, $%02X%s, $00
    palette: .word %s
  )",
             scmr, lines / 8, "0133"[depth_mode] - '0', lines + 1, 32 * lines * d.depth,
             lines - 0x60, 0x80 | blank_lines, blank.c_str(), palette.c_str()),
      {.chipset = 0x15, .ram_size = 6});
  // $C000 is the address that the S-CPU's text loads into X to start the chip.
  std::ranges::copy(DrawingProgram(d), &cart.at(0xC000));
  return cart;
}

// The text in before runs with 16-bit registers and must leave them so. $10 is cleared ahead of it
// and then sums the answers of 768 rounds, X from $300 down to 1; $12 becomes 1 at the end. Status
// is polled before each transfer, as the chip has one data register for both directions.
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
  // A jump to itself while the data register awaits the S-CPU, so the argument must equal the
  // word's index in program: wait_at(2) stands at index 2. Adding a word shifts these and the call
  // to 8.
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
  // 2048 program words of 3 bytes take 6144 bytes, and the data ROM has the other 2048.
  ByteArray image(8192);
  // Low byte first, or high byte first when reversed: 0xA80020 becomes 20 00 A8 or A8 00 20.
  for (size_t i = 0; i < 3 * std::size(program); ++i)
    image[i] = static_cast<uint8_t>(program[i / 3] >> 8 * (reversed ? 2 - i % 3 : i % 3));
  // Makes the first data word 0x4000 in either byte order.
  image[reversed ? 6144 : 6145] = 0x40;
  return image;
}

// Stores the words low byte first, looking up the address anew for each.
void Cx4Place(TestCartridge& cart, uint32_t address, const std::vector<uint16_t>& words) {
  for (size_t i = 0; i < words.size(); ++i) StoreLe(&cart.at(address + 2 * i), words[i]);
}

// The S-CPU has the chip copy data from $01:9000 to its own RAM, started by the write to $7F47,
// and waits until it is no longer busy. The write to $7F4F then starts the program at $01:8000.
// Until the IRQ, $14 counts loops modulo 256; the handler saves two result bytes in $10 and $11,
// turns the chip's IRQ off and sets $12.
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
  // This block lies 0x200 bytes, or 256 program words, behind the first, which is the chip's next
  // page.
  Cx4Place(cart, 0x018200, {0x6C00, 0x600C, 0x6C01, 0x800C, 0x6C02, 0x800C, 0x3C00});
  // In memory these are the bytes 11 22 F0 00.
  Cx4Place(cart, 0x019000, {0x2211, 0x00F0});
  return cart;
}
