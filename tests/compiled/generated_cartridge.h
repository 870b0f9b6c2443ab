// What the generators of the suite's large cartridges share: the linker's layout of a LoROM or a
// HiROM image of whole banks, and the writing of the files that the build assembles.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "util/text.h"

// A LoROM image of `banks` banks of 32 KiB from bank `first` on: a memory area for each, filled to
// its end, and a segment BANKnn for each by its place in the image, with the header closing the
// first bank.
inline std::string LoRomLinkerConfig(int banks, int first) {
  constexpr int kBankSize = 0x8000;
  std::string memory = "MEMORY {\n", segments = "SEGMENTS {\n";
  for (int bank = 0; bank < banks; ++bank) {
    const int size = bank == 0 ? kBankSize - 0x40 : kBankSize;
    memory += Format("  B%02X: start = $%02X8000, size = $%04X, fill = yes;\n", first + bank,
                     first + bank, size);
    segments += Format("  BANK%02X: load = B%02X;\n", bank, first + bank);
    // The header ends the first bank; the linker writes the areas in this order.
    if (bank == 0) memory += Format("  HEADER: start = $%02XFFC0, size = $0040;\n", first);
  }
  memory += "}\n";
  segments += "  HEADER: load = HEADER;\n}\n";
  return memory + segments;
}

// A HiROM image of `banks` banks of 64 KiB from bank $C0 on, laid out as LoRomLinkerConfig() lays
// its banks out, except that segment BANK00 fills only the first bank's upper half, linked as bank
// $80 sees it, so that its code finds work RAM and the registers below it through its own bank, as
// `JSR (a,X)` reads; its lower half is left blank.
inline std::string HiRomLinkerConfig(int banks) {
  std::string memory = "MEMORY {\n  B00LOW: start = $C00000, size = $8000, fill = yes;\n",
              segments = "SEGMENTS {\n";
  for (int bank = 0; bank < banks; ++bank) {
    memory += bank == 0 ? "  B00: start = $808000, size = $7FC0, fill = yes;\n"
                          "  HEADER: start = $80FFC0, size = $0040;\n"
                        : Format("  B%02X: start = $%02X0000, size = $10000, fill = yes;\n", bank,
                                 0xC0 + bank);
    segments += Format("  BANK%02X: load = B%02X;\n", bank, bank);
  }
  memory += "}\n";
  segments += "  HEADER: load = HEADER;\n}\n";
  return memory + segments;
}

// The pictures of a generated game, in a file of their own that its banks of data include, and
// the laying out of the data's other pieces between them, as a game's data lies between its
// graphics. `random` is the generator's own, so that each draw stays in its order.
class GeneratedPictures {
 public:
  GeneratedPictures(std::string file, std::mt19937& random)
      : file_(std::move(file)), random_(random) {}

  const std::vector<uint8_t>& bytes() const { return bytes_; }

  // The pieces go to the data banks in turn, each after a picture of 1 to 3 KiB; then each of
  // those banks ends with one of 8 KiB.
  void SpreadOver(std::vector<std::string>& banks, const std::vector<int>& data_banks,
                  const std::vector<std::string>& pieces) {
    for (size_t i = 0; i < pieces.size(); ++i) {
      std::string& bank = banks[data_banks[i % data_banks.size()]];
      Add(bank, 0x400 + 0x20 * Below(0x40));
      bank += pieces[i];
    }
    for (const int bank : data_banks) Add(banks[bank], 0x2000);
  }

 private:
  int Below(int limit) { return static_cast<int>(random_() % static_cast<uint32_t>(limit)); }

  // Tiles of four bitplanes, as a picture's are: runs of a few patterns, and blank ones.
  void Add(std::string& bank, int size) {
    const size_t start = bytes_.size();
    // Rows of outlines, fills and dither, as drawn.
    static constexpr std::array<uint8_t, 16> kRows = {0x00, 0xFF, 0x0F, 0xF0, 0x3C, 0x18,
                                                      0x7E, 0x81, 0x55, 0xAA, 0x66, 0x24,
                                                      0xC3, 0x1E, 0x78, 0x42};
    std::array<uint8_t, 8> patterns;
    for (uint8_t& pattern : patterns) pattern = kRows[Below(kRows.size())];
    for (int i = 0; i < size; i += 32) {
      const bool blank = Below(4) == 0;
      for (int j = 0; j < 32; ++j)
        bytes_.push_back(blank ? 0 : patterns[(j + i / 32 * Below(2)) % patterns.size()]);
    }
    bank += Format("  .incbin \"%s\", $%zX, $%X\n", file_.c_str(), start, size);
  }

  const std::string file_;
  std::mt19937& random_;
  std::vector<uint8_t> bytes_;
};

// What a generator's command line names after the three paths that it writes to: the board,
// LoROM unless "hirom" follows, and the seed of its random engine, its own unless a hexadecimal
// number ("0x5184") follows that. Nothing where the command line is not so.
enum class Board { kLoRom, kHiRom };
struct Build {
  Board board = Board::kLoRom;
  std::optional<uint32_t> seed;
};
inline std::optional<Build> BuildNamed(const std::vector<std::string>& arguments) {
  if (arguments.size() < 4) return std::nullopt;
  Build build;
  size_t next = 4;
  if (next < arguments.size() && arguments[next] == "hirom") {
    build.board = Board::kHiRom;
    ++next;
  }
  if (next < arguments.size()) {
    std::string_view text = arguments[next];
    if (text.starts_with("0x")) text.remove_prefix(2);
    const std::optional<int64_t> seed = ParseInteger(text, 16);
    if (!seed || *seed < 0 || *seed > UINT32_MAX) return std::nullopt;
    build.seed = static_cast<uint32_t>(*seed);
    ++next;
  }
  if (next != arguments.size()) return std::nullopt;
  return build;
}

// Writes the source, the linker's layout and the pictures that the source includes to the three
// paths on the command line; the exit status of the generator.
inline int WriteGeneratedCartridge(const std::vector<std::string>& arguments,
                                   const std::string& source, const std::string& config,
                                   const std::vector<uint8_t>& pictures) {
  if (arguments.size() < 4) return 1;
  return platform::WriteWholeFile(arguments[1], AsBytes(source)) &&
                 platform::WriteWholeFile(arguments[2], AsBytes(config)) &&
                 platform::WriteWholeFile(arguments[3], pictures)
             ? 0
             : 1;
}

// What a generator's main function does: builds `Game` from the layout of the board that the
// command line names, the name by which its source includes the pictures and the seed, if one is
// named, and writes it out.
template <typename Game, typename Layout>
int GenerateCartridge(int argc, char** argv, const Layout& lorom, const Layout& hirom) {
  const std::vector<std::string> arguments = platform::CommandLineArguments(argc, argv);
  const std::optional<Build> build = BuildNamed(arguments);
  if (!build) return 1;
  const Game game(build->board == Board::kHiRom ? hirom : lorom,
                  std::filesystem::path(arguments[3]).filename().string(), build->seed);
  return WriteGeneratedCartridge(arguments, game.Source(), game.LinkerConfig(), game.pictures());
}
