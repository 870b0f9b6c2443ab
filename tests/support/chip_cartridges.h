// Small cartridges for the coprocessors, shared by their tests and by the tool that writes them
// out for the real program. Each leaves what it worked out in work RAM.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "coprocessors/cx4/cx4.h"
#include "coprocessors/superfx/superfx.h"
#include "support/test_cartridge.h"
#include "util/bytes.h"

// The S-CPU sends the SA-1 an IRQ, waits for the answer, then sends an NMI that is never
// acknowledged. The SA-1 meanwhile sums the squares of 1 to $3000, copies the sum to BW-RAM by
// DMA, and converts one bitmap line to characters both ways. The S-CPU collects it all:
//   $10 the answer (2 bytes)   $12 first byte of the sum as the S-CPU read it
//   $20 the sum from BW-RAM (5 bytes)   $30 I-RAM $00-$0F: $01 IRQs, $02 NMIs, $05 the message
//   $40 the character made from the register file   $60 the one read through BW-RAM
//   $0E 1 once the SA-1 has begun   $0F 1 when all is done
TestCartridge Sa1Cartridge();

// The S-DD1's encoder: the opposite of the chip's decoder.
ByteArray Sdd1Compress(const ByteArray& plain, int plane_type, int context_type);

// Sends $800 bytes from $C0:8000 to $7E:2000 twice: with the decoder on, then with it off. It is
// switched on some frames before the first transfer.
TestCartridge Sdd1Cartridge(const ByteArray& stream);

// One instruction or a few of the GSU, and what they give: R0 = a and R1 = R6 = R7 = R8 = b to
// start with, and the flags; ROM holds $9D at $0100. Then R0 and the flags.
struct GsuCase {
  const char* name;
  ByteArray code;
  uint16_t a, b;
  int flags_before, result, flags;
};
std::span<const GsuCase> GsuInstructionCases();
// Runs each case from its own bank, $01 on, and keeps R0 at $1000 + case (low byte), $1100 + case
// (high byte) and the flags at $1200 + case. Then $10 becomes 1.
TestCartridge SuperFxInstructionCartridge();

// The GSU plots x + y over 256 by 128 pixels from the cache, with PLOT in LOOP's delay slot, at
// 2, 4 or 8 bits a pixel (mode 0, 1 or 3). The S-CPU starts it ($12 becomes 1), waits in work
// RAM and counts the interrupts at $10 ($11 the status that it read); then it shows the bit planes
// on screen, colour i being i * $421.
TestCartridge SuperFxCartridge(int depth_mode);

// What the GSU draws on the drawing cartridge, at 2, 4 or 8 bits a pixel (mode 0, 1 or 3) on a
// screen of 128, 160 or 192 lines, in this order: every line in the background colour; a filled
// triangle from its apex (128, 20) down, row r from x = 128 - r to 128 + r; a line of 224 pixels
// from (16, 8), pixel t at y = (8 * 256 + t * lines) >> 8; the early dots. Then it reads back two
// pixels with RPIX into RAM, plots the late dots (left in the pixel caches) and STOPs.
struct SuperFxDrawing {
  static constexpr int kApexY = 20, kLineX = 16, kLineY = 8, kLineLength = 224;
  struct Dot {
    int x, y;
  };
  struct ReadBack {
    int x, y, address;
  };

  int depth, lines;
  int background, shape, line, dot;  // Colours.

  int shape_rows() const { return lines / 2 + 24; }
  std::vector<Dot> early_dots() const {
    return {{3, 2}, {255, lines - 1}, {0, lines - 1}, {128, kApexY}};
  }
  std::vector<ReadBack> read_back() const { return {{3, 2, 0xF000}, {4, 2, 0xF002}}; }
  std::vector<Dot> late_dots() const { return {{100, lines - 2}, {200, 5}, {201, 5}}; }
  // The palette: dark blue, red, yellow and white for the colours drawn, i * $421 otherwise.
  uint16_t Colour(int i) const {
    if (i == background) return 0x4000;
    if (i == shape) return 0x001F;
    if (i == line) return 0x03FF;
    if (i == dot) return 0x7FFF;
    return static_cast<uint16_t>(i * 0x421 & 0x7FFF);
  }
};
SuperFxDrawing SuperFxDrawingOf(int depth_mode, int lines);
// The S-CPU starts the GSU at $00:C000 ($12 becomes 1) and waits in work RAM for its interrupt
// ($10 counts it, $11 the status that it read); with GO clear it takes the two pixels read back
// to $20 and $21 and shows the buffer on BG1: the map a column of characters at a time, the
// palette above, the lines below the picture blanked by HDMA on channel 7, which sets the
// brightness and writes it on each of those lines. Then it copies the buffer to VRAM 2 KiB a field
// on those blanked lines, over and over, with $81 to MDMAEN as some programs do: channel 7's bit
// set too. $13 becomes 1 after the first round.
TestCartridge SuperFxDrawingCartridge(int depth_mode, int lines);

// Multiplies x by one half on the DSP-1 for x from $300 down to 1, summed at $10; then $12 becomes
// 1. The statements `before` run first; `jsr wait` waits until the chip is ready.
TestCartridge Dsp1Cartridge(const std::string& before = "");

// A DSP-n program of 8192 bytes that answers each word x with x * data[0] as a fraction, less
// one; data[0] is 1/2. The words are stored in either byte order.
ByteArray DspFirmware(bool reversed);

// CX4 program words, low byte first, from a bus address on.
void Cx4Place(TestCartridge& cart, uint32_t address, const std::vector<uint16_t>& words);
inline constexpr TestBoard kCx4Board = {.chipset = 0xF3, .ram_size = 0, .rom_size = 0x20000};
inline constexpr uint16_t kCx4Halt = 0xFC00;

// The CX4 fetches three bytes by DMA, has the second page add them ($123 at $10, one interrupt
// counted at $12), dawdles for three fields (the S-CPU counts at $14 meanwhile) and halts.
TestCartridge Cx4SummingCartridge();

// Our own wireframe program for the CX4, in two pages at $029000 and $029400, and a cartridge
// that runs it three times and copies the data RAM after each to $7E:2000, $3000 and $4000: from
// PC 1 (the planes cleared first) unturned, from PC 0 over that with a quarter turn, and from
// PC 1 turned about all three axes at half the scale. Then $10 becomes 1 and the last job's planes
// are shown in four colours: black, red, green and white.
TestCartridge Cx4WireframeCartridge();
// The digests by which the native job knows that program.
Cx4ProgramDigests Cx4WireframeDigests();
