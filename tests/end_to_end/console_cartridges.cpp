// Writes small cartridges that are not the game, for the real program to run:
//
//   console_cartridges FOLDER SITES
//
// SITES is the game's list of hook and operand sites. Each cartridge leaves its results in work
// RAM, and a text file beside it says what they must be.
#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/test_cartridge.h"
#include "support/test_files.h"
#include "util/text.h"

namespace {

struct Sites {
  std::vector<uint32_t> hooks, targets, operands;
};

// "hook NAME 00:8463 80:8463 -> BA02" gives both sites and $00:BA02 and $80:BA02.
Sites ReadSites(const std::string& path) {
  const auto text = ReadWholeFile(path);
  if (!text) throw std::runtime_error("cannot read " + path);
  Sites sites;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind, word;
    words >> kind;
    if (kind != "hook" && kind != "operand") continue;
    if (kind == "hook") words >> word;  // The handler.
    std::vector<uint32_t> banks;
    bool targets = false;
    while (words >> word) {
      if (word == "->") {
        targets = true;
      } else if (targets) {
        for (const uint32_t bank : banks)
          sites.targets.push_back(bank | std::stoul(word, nullptr, 16));
      } else {
        const uint32_t site = std::stoul(word.substr(0, 2), nullptr, 16) << 16 |
                              std::stoul(word.substr(3), nullptr, 16);
        (kind == "hook" ? sites.hooks : sites.operands).push_back(site);
        banks.push_back(site & 0xFF0000);
      }
    }
  }
  return sites;
}

constexpr uint16_t kA = 0x1111, kX = 0xF000, kY = 0x3333, kRedirected = 0xDEAD;

// Calls every hook site and every operand site of the game, in both mirrors, with the same
// registers each time. At a hook site stands a jump to `record`, which stores A, X and Y at $1000
// + 6n for the n-th call; at an operand site an immediate load, and after the last of a row of
// them the jump. Where a hook would send the game on stands a jump that records $DEAD in A.
// $0002 becomes 1 at the end. The lines of the text file give A, X and Y of each record.
std::pair<ByteArray, std::string> HookWalker(const Sites& sites) {
  std::map<uint32_t, std::string> stubs;  // By address in the lower mirror.
  const auto place = [&](uint32_t address, const std::string& code) {
    const auto [at, placed] = stubs.emplace(address & 0x7FFFFF, code);
    if (!placed && at->second != code)
      throw std::logic_error(Format("two stubs at $%06X", address));
  };
  const auto jump = [](uint32_t address, const char* to) {
    return Format(address & 0x7F0000 ? "jml %s" : "jmp %s", to);
  };
  std::vector<uint32_t> calls;
  std::string expected;
  const auto call = [&](uint32_t address, uint16_t a, uint16_t x) {
    for (const uint32_t mirror : {address & 0x7FFFFF, address | 0x800000}) {
      calls.push_back(mirror);
      expected += Format("%04X %04X %04X\n", a, x, kY);
    }
  };
  for (const uint32_t site : sites.hooks)
    if (!(site & 0x800000)) place(site, jump(site, "record")), call(site, kA, kX);
  for (const uint32_t target : sites.targets)
    if (!(target & 0x800000)) place(target, jump(target, "redirected"));

  // Rows of operand sites too close for a jump each: a load of A (8 bits) where the next site is
  // two bytes on, else a load of X (16 bits), padded with NOPs up to the next.
  std::vector<uint32_t> operands;
  for (const uint32_t site : sites.operands) operands.push_back(site & 0x7FFFFF);
  std::ranges::sort(operands);
  for (size_t first = 0; first < operands.size();) {
    size_t last = first;
    while (last + 1 < operands.size() && operands[last + 1] - operands[last] < 8) ++last;
    uint16_t a = kA, x = kX;
    std::string code;
    for (size_t i = first; i <= last; ++i) {
      const uint32_t gap = i < last ? operands[i + 1] - operands[i] : 3;
      if (gap == 2) {
        a = (a & 0xFF00) | (operands[i] & 0xFF);
        code += Format("lda #$%02X | ", a & 0xFF);
      } else {
        x = static_cast<uint16_t>(operands[i]);
        code += Format("ldx #$%04X | ", x);
        for (uint32_t pad = 3; pad < gap; ++pad) code += "nop | ";
      }
    }
    place(operands[first], code + jump(operands[first], "record"));
    call(operands[first], a, x);
    first = last + 1;
  }

  std::string source = Format(R"(
    reset: sei | clc | xce | rep #$30 | ldx #$1FFF | txs | stz $00 | stz $02 | jmp main
    record: rep #$30 | pha | phx | phy | ldx $00
            pla | sta $7E1004,x | pla | sta $7E1002,x | pla | sta $7E1000,x
            txa | clc | adc #$0006 | sta $00 | rtl
    redirected: rep #$30 | lda #$%04X | jmp record
            .org $8600
    main:
  )",
                              kRedirected);
  for (const uint32_t address : calls) {
    const bool narrow_a = stubs.at(address & 0x7FFFFF).find("lda") != std::string::npos;
    source += Format("rep #$30 | lda #$%04X | ldx #$%04X | ldy #$%04X | %s jsl $%06X\n", kA, kX, kY,
                     narrow_a ? "sep #$20 |" : "", address);
  }
  source += "rep #$30 | inc $02 | idle: bra idle\n";
  for (const auto& [address, code] : stubs)
    source += Format(".org $%06X | %s\n", address, code.c_str());
  TestCartridge cart(source, {.ram_size = 0, .rom_size = 0x100000});
  return {cart.image, expected};
}

// An IRQ on line 100 sends 512 bytes to VRAM by DMA and another 256 words by hand while the
// picture is drawn; the console drops them. NMI writes a count of frames to VRAM at $2000 in
// vertical blank, which lands, and to the first APU port.
ByteArray LateVramWrites() {
  return TestCartridge(R"(
    reset: sei | clc | xce | rep #$10
           lda #$80 | sta $2115 | lda #$0F | sta $2100
           ldx #$0064 | stx $4209 | lda #$A0 | sta $4200 | cli
    idle:  wai | bra idle
    nmi:   inc $10 | ldx #$2000 | stx $2116 | lda $10 | sta $2118 | sta $2119 | sta $2140 | rti
    irq:   lda $4211 | ldx #$1000 | stx $2116
           lda #$01 | sta $4300 | lda #$18 | sta $4301 | ldx #$8000 | stx $4302 | stz $4304
           ldx #$0200 | stx $4305 | lda #$01 | sta $420B
           ldy #$0100
    fill:  lda #$AA | sta $2118 | sta $2119 | dey | bne fill | rti
  )",
                       {.ram_size = 0})
      .image;
}

// A photograph on BG1, 32 by 29 characters with a colour of their own in every pixel, in mode 3
// (8 bits a pixel) or mode 2 (4 bits, a palette for each character, and an offset table in BG3's
// map that moves nothing), under a mosaic of `size` pixels. The file beside it is the picture the
// console shows, 224 rows of 256 RGB pixels.
constexpr int kPhotoColumns = 32, kPhotoRows = 29;

int PhotoColour(int mode, int x, int y) {  // A CGRAM index.
  if (mode == 3) return 1 + ((x ^ y) + (x * y >> 6) + 3 * (y >> 3)) % 255;
  const int palette = ((x >> 3) + 3 * (y >> 3)) & 7;
  return palette * 16 + 1 + ((x + 2 * y + (x >> 2) * (y >> 2)) % 15);
}

uint16_t PaletteColour(int index) {
  return static_cast<uint16_t>((index * 11 & 31) | (index * 5 & 31) << 5 |
                               (4 + index / 32 * 3) << 10);
}

std::pair<ByteArray, ByteArray> MosaicPhotograph(int mode, int size) {
  const int bpp = mode == 3 ? 8 : 4, tile_bytes = 8 * bpp;
  ByteArray tiles(kPhotoColumns * kPhotoRows * tile_bytes);
  for (int tile = 0; tile < kPhotoColumns * kPhotoRows; ++tile) {
    for (int row = 0; row < 8; ++row) {
      for (int column = 0; column < 8; ++column) {
        const int x = tile % kPhotoColumns * 8 + column, y = tile / kPhotoColumns * 8 + row;
        const int value = PhotoColour(mode, x, y) & (mode == 3 ? 0xFF : 0x0F);
        for (int plane = 0; plane < bpp; ++plane) {
          if (!(value >> plane & 1)) continue;
          tiles[tile * tile_bytes + plane / 2 * 16 + 2 * row + plane % 2] |= 0x80 >> column;
        }
      }
    }
  }
  constexpr uint32_t kTiles = 0x018000, kMap = 0x048000, kPalette = 0x048800;
  std::string code;
  const auto dma = [&](uint32_t source, uint32_t bytes, int b_register, uint16_t address) {
    code += b_register == 0x22 ? Format("lda #$%02X | sta $2121 | stz $4300\n", address)
                               : Format("ldx #$%04X | stx $2116 | lda #$01 | sta $4300\n", address);
    code += Format(
        "lda #$%02X | sta $4301 | ldx #$%04X | stx $4302 | lda #$%02X | sta $4304\n"
        "ldx #$%04X | stx $4305 | lda #$01 | sta $420B\n",
        b_register, source & 0xFFFF, source >> 16, bytes);
  };
  for (uint32_t done = 0; done < tiles.size(); done += 0x8000)
    dma(kTiles + (done << 1), std::min<uint32_t>(0x8000, tiles.size() - done), 0x18, done / 2);
  dma(kMap, kPhotoColumns * kPhotoRows * 2, 0x18, 0x7800);
  dma(kPalette, 512, 0x22, 0);
  TestCartridge cart(Format(R"(
    reset: sei | clc | xce | rep #$10 | lda #$80 | sta $2100 | sta $2115
      %s
      lda #$%02X | sta $2105 | lda #$78 | sta $2107 | lda #$7C | sta $2109 | stz $210B
      lda #$01 | sta $212C | lda #$%02X | sta $2106 | lda #$0F | sta $2100
    idle: bra idle
  )",
                            code.c_str(), mode, (size - 1) << 4 | 1),
                     {.ram_size = 0, .rom_size = 0x40000});
  for (uint32_t i = 0; i < tiles.size(); ++i)
    cart.at(kTiles + (i & 0x7FFF) + (i >> 15 << 16)) = tiles[i];
  for (int tile = 0; tile < kPhotoColumns * kPhotoRows; ++tile) {
    const int palette = mode == 3 ? 0 : PhotoColour(mode, tile % 32 * 8, tile / 32 * 8) >> 4;
    cart.at(kMap + 2 * tile) = static_cast<uint8_t>(tile);
    cart.at(kMap + 2 * tile + 1) = static_cast<uint8_t>(tile >> 8 | palette << 2);
  }
  for (int i = 0; i < 256; ++i) {
    cart.at(kPalette + 2 * i) = static_cast<uint8_t>(PaletteColour(i));
    cart.at(kPalette + 2 * i + 1) = static_cast<uint8_t>(PaletteColour(i) >> 8);
  }

  // Picture row r shows layer row r + 1; a block of rows or columns shows its first one, and the
  // first block of rows starts at the picture's first line.
  ByteArray picture;
  for (int row = 0; row < 224; ++row) {
    for (int x = 0; x < 256; ++x) {
      const int line = row - row % size + 1;
      const uint16_t colour = PaletteColour(PhotoColour(mode, x - x % size, line));
      for (const int shift : {0, 5, 10}) {
        const int level = colour >> shift & 31;
        picture.push_back(static_cast<uint8_t>(level << 3 | level >> 2));
      }
    }
  }
  return {cart.image, picture};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: console_cartridges FOLDER SITES\n", stderr);
    return 2;
  }
  const std::string folder = argv[1];
  try {
    const auto [walker, expected] = HookWalker(ReadSites(argv[2]));
    WriteInFolder(folder, "hook_walker.sfc", walker);
    WriteInFolder(folder, "hook_walker.txt", AsBytes(expected));
    WriteInFolder(folder, "late_vram.sfc", LateVramWrites());
    for (const auto& [mode, size] : {std::pair(3, 16), {2, 8}}) {
      const auto [cart, picture] = MosaicPhotograph(mode, size);
      WriteInFolder(folder, Format("mosaic_mode%d.sfc", mode), cart);
      WriteInFolder(folder, Format("mosaic_mode%d.rgb", mode), picture);
    }
  } catch (const std::exception& problem) {
    std::fprintf(stderr, "console_cartridges: %s\n", problem.what());
    return 1;
  }
  return 0;
}
