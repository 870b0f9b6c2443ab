// Writes the coprocessors' small cartridges, and what goes with them, into a folder, for the real
// program to run:
//
//   chip_cartridges FOLDER
//
// Each cartridge leaves its results in work RAM; where the S-CPU waits for a chip, it waits
// long enough for a save state to land in the middle of the job.
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>

#include "platform/files.h"
#include "support/chip_cartridges.h"
#include "support/test_files.h"
#include "util/text.h"

namespace {

// Seventeen transfers, one a frame, by DMA from the decoder into work RAM: the same plain text
// coded sixteen ways (every plane type with every context type) to $2000 + $800 * kind, then a
// stream that codes the single byte $01, to $0020. Then $10 becomes 1.
ByteArray Sdd1AllKinds(ByteArray& plain) {
  constexpr int kKinds = 16;
  constexpr uint32_t kStreams = 0x10000, kStreamRoom = 0x2000;
  std::mt19937 random(1);
  plain.assign(0x800, 0);  // Ever sparser, so that runs of every order occur.
  for (size_t i = 0; i < plain.size(); ++i)
    if (random() % (1 + i * i / 0x4000) == 0) plain[i] = static_cast<uint8_t>(random());

  std::string targets, sources, banks, sizes;
  for (int kind = 0; kind <= kKinds; ++kind) {
    const uint32_t source = kStreams + kind * kStreamRoom;
    const bool by_hand = kind == kKinds;
    targets += Format("%s$%04X", kind ? ", " : "", by_hand ? 0x0020 : 0x2000 + 0x800 * kind);
    sources += Format("%s$%04X", kind ? ", " : "", source & 0xFFFF);
    banks += Format("%s$%04X", kind ? ", " : "", 0xC0 | source >> 16);
    sizes += Format("%s$%04X", kind ? ", " : "", by_hand ? 1 : 0x800);
  }
  TestCartridge cart(
      Format(R"(
    reset: sei | clc | xce | rep #$10 | lda #$01 | sta $4800 | ldy #$0000
    next: lda $4212 | bpl next
    leave: lda $4212 | bmi leave
      ldx targets,y | stx $2181 | stz $2183 | ldx #$8000 | stx $4300
      ldx sources,y | stx $4302 | lda banks,y | sta $4304 | ldx sizes,y | stx $4305
      lda #$01 | sta $4801 | sta $420B | iny | iny | cpy #$%04X | bne next
      inc $10
    idle: bra idle
    targets: .word %s
    sources: .word %s
    banks: .word %s
    sizes: .word %s
  )",
             2 * (kKinds + 1), targets.c_str(), sources.c_str(), banks.c_str(), sizes.c_str()),
      {.chipset = 0x45, .rom_size = 0x40000});
  cart.at(0xFFD5) = 0x22;  // The map mode that goes with the chip.
  for (int kind = 0; kind <= kKinds; ++kind) {
    const ByteArray stream =
        kind < kKinds ? Sdd1Compress(plain, kind / 4, kind % 4) : ByteArray{0xCA, 0x80, 0, 0};
    if (stream.size() > kStreamRoom) throw std::length_error("an S-DD1 stream is too long");
    std::ranges::copy(stream, cart.image.begin() + kStreams + kind * kStreamRoom);
  }
  return cart.image;
}

// The statements that send a DSP command with its parameter words and store its results, one
// word after another, from a work-RAM address on.
std::string DspExchange(int command, std::initializer_list<int> in, int results, int& store) {
  std::string code = Format("jsr wait | sep #$20 | lda #$%02X | sta $308000 | rep #$20\n", command);
  for (const int word : in) code += Format("jsr wait | lda #$%04X | sta $308000\n", word & 0xFFFF);
  for (int i = 0; i < results; ++i, store += 2)
    code += Format("jsr wait | lda $308000 | sta $%04X\n", store);
  return code;
}

// The DSP-1's own examples, their results one word after another from $20; then it multiplies
// x by one half for x from $300 down to 1, summed at $10, and $12 becomes 1.
ByteArray Dsp1Examples() {
  int store = 0x20;
  std::string exchanges = DspExchange(0x00, {0x4000, 0x4000}, 1, store);
  exchanges += DspExchange(0x20, {0x4000, 0x4000}, 1, store);
  exchanges += DspExchange(0x10, {0x0000, 0x0000}, 2, store);
  exchanges += DspExchange(0x10, {0x4000, 0x0000}, 2, store);
  exchanges += DspExchange(0x10, {0xC000, 0x0000}, 2, store);
  exchanges += DspExchange(0x28, {0, 0, 0}, 1, store);
  return Dsp1Cartridge(exchanges).image;
}

// Sends the firmware x for x from $300 down to 1, sixteen times over, and sums the answers at
// $10 ($12 counts the rounds); then it sends $1234 and -1000, with the answers at $14 and $16.
ByteArray DspFirmwareJob() {
  TestCartridge cart(R"(
    reset: sei | clc | xce | rep #$30 | stz $10 | stz $12
    round: ldx #$0300
    next: jsr wait | txa | sta $308000
      jsr wait | lda $308000 | clc | adc $10 | sta $10
      dex | bne next
      inc $12 | lda $12 | cmp #$0010 | bne round
      jsr wait | lda #$1234 | sta $308000 | jsr wait | lda $308000 | sta $14
      jsr wait | lda #$FC18 | sta $308000 | jsr wait | lda $308000 | sta $16
    idle: bra idle
    wait: lda $30C000 | bpl wait | rts
  )",
                     {.chipset = 0x05});
  return cart.image;
}

// Has the CX4 copy its whole data ROM into its data RAM, three bytes an entry, low byte first,
// and the S-CPU copy that to $7E:2000; then $10 becomes 1.
ByteArray Cx4DataRom() {
  TestCartridge cart(R"(
    reset: sei | clc | xce | rep #$10
      stz $7F49 | lda #$80 | sta $7F4A | lda #$01 | sta $7F4B | stz $7F4D | stz $7F4E
      stz $7F4F
    busy: lda $7F5F | and #$40 | bne busy
      rep #$30 | ldx #$6000 | ldy #$2000 | lda #$0BFF | mvn $00,$7E
      sep #$20 | inc $10
    idle: bra idle
  )",
                     kCx4Board);
  Cx4Place(cart, 0x018000,
           {
               0xF800,   0xE060, 0xE061,  // A, P, RAM and DPR 0; the entry and where it goes
               0x6060,   0x7000, 0x6008, 0xE00C,                  // RAM = the entry
               0x6061,   0xE01C, 0xEC00, 0xED01, 0xEE02,          // its three bytes at DPR
               0x6061,   0x8403, 0xE061, 0x6060, 0x8401, 0xE060,  // on by one entry
               0xC40A,   0x0C03,                                  // until the 1024th
               kCx4Halt,
           });
  return cart.image;
}

// HDMA on channel 1 sets the brightness of a white backdrop in bands of 48 lines: 15, forced
// blank, 7, forced blank and (the last 33) 3. On line 60 of every field, in the first blank band,
// the S-CPU starts a general DMA of 65,536 bytes on channel 1 itself, its A-bus address fixed on
// the table's first byte. As it returns it latches the counters: the line at $20, the dot at $22;
// then what was left of the count at $24, and $10 counts the fields.
ByteArray HdmaChannelDma() {
  TestCartridge cart(R"(
    reset: sei | clc | xce | rep #$10 | lda #$80 | sta $2100
      stz $2121 | lda #$FF | sta $2122 | lda #$7F | sta $2122 | stz $212C
      lda #$08 | sta $4310 | stz $4311 | ldx #bands | stx $4312 | stz $4314
      ldx #$0000 | stx $4315 | lda #$02 | sta $420C
    field: lda $4212 | bmi field
    line: lda $2137 | lda $213D | xba | lda $213D | xba | cmp #$3C | bcc line
      lda #$02 | sta $420B
      lda $2137 | lda $213C | sta $22 | lda $213C | and #$01 | sta $23
      lda $213D | sta $20 | lda $213D | and #$01 | sta $21
      ldx $4315 | stx $24 | ldx #$0000 | stx $4315 | inc $10
    blank: lda $4212 | bpl blank
      bra field
    bands: .byte $30, $0F, $30, $80, $30, $07, $30, $80, $21, $03, $00
  )");
  return cart.image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: chip_cartridges FOLDER\n", stderr);
    return 2;
  }
  const std::string folder = argv[1];
  try {
    ByteArray plain;
    WriteInFolder(folder, "sa1.sfc", Sa1Cartridge().image);
    WriteInFolder(folder, "sdd1.sfc", Sdd1AllKinds(plain));
    WriteInFolder(folder, "sdd1.plain", plain);
    for (const int mode : {0, 1, 3}) {
      const std::string name = Format("superfx%d.sfc", 2 << (mode & 2 ? 2 : mode));
      WriteInFolder(folder, name.c_str(), SuperFxCartridge(mode).image);
    }
    for (const int mode : {0, 1, 3}) {
      for (const int lines : {128, 160, 192}) {
        const int depth = SuperFxDrawingOf(mode, lines).depth;
        const std::string name = Format("superfx_draw%d_%d.sfc", depth, lines);
        WriteInFolder(folder, name.c_str(), SuperFxDrawingCartridge(mode, lines).image);
      }
    }
    WriteInFolder(folder, "superfx_instructions.sfc", SuperFxInstructionCartridge().image);
    std::string expected;
    for (const GsuCase& c : GsuInstructionCases())
      expected += Format("%s,%u,%u\n", c.name, c.result, c.flags);
    WriteInFolder(folder, "superfx_instructions.txt", AsBytes(expected));
    WriteInFolder(folder, "hdma_channel_dma.sfc", HdmaChannelDma());
    WriteInFolder(folder, "dsp1.sfc", Dsp1Examples());
    WriteInFolder(folder, "dsp2.sfc", DspFirmwareJob());
    WriteInFolder(folder, "dsp2_forward.rom", DspFirmware(false));
    WriteInFolder(folder, "dsp2_reversed.rom", DspFirmware(true));
    WriteInFolder(folder, "cx4_rom.sfc", Cx4DataRom());
    WriteInFolder(folder, "cx4_sum.sfc", Cx4SummingCartridge().image);
    WriteInFolder(folder, "cx4_wireframe.sfc", Cx4WireframeCartridge().image);
  } catch (const std::exception& problem) {
    std::fprintf(stderr, "chip_cartridges: %s\n", problem.what());
    return 1;
  }
  return 0;
}
