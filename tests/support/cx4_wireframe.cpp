// Our own wireframe program for the CX4, written with labels, and the cartridge that runs it.
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "support/chip_cartridges.h"
#include "util/hash.h"

namespace {

// Where the wireframe cartridge's vertices and segments lie, in its program's own terms: the
// vertices at data RAM $000 (the program's bus $286000), three big-endian words x, y, z each,
// where a pixel p is (p - 48) * 16 + 8 at a scale of $1000; the segments at $100, two vertex
// offsets (from $6000, or $FFFF to go on from the last end) and a colour.
constexpr const char* kWireframeShape = R"(
    vertices: .byte $FD, $A8, $FD, $58, $00, $00, $FE, $48, $FD, $58, $00, $00
      .byte $FE, $08, $FD, $98, $00, $00, $FF, $88, $FF, $88, $00, $00
      .byte $02, $08, $FE, $48, $00, $00, $01, $68, $02, $58, $00, $00
      .byte $FD, $58, $02, $A8, $00, $00
    segments: .byte $60, $00, $60, $06, $01, $FF, $FF, $60, $0C, $02
      .byte $60, $12, $60, $18, $03, $FF, $FF, $60, $1E, $01, $FF, $FF, $60, $24, $02
      .byte $FF, $FF, $60, $12, $03, $60, $00, $60, $1E, $02
)";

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
