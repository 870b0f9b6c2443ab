// The CX4's data ROM, computed from the functions that it tabulates.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "coprocessors/cx4/cx4_internal.h"
#include "platform/files.h"
#include "util/switches.h"
#include "util/text.h"

using namespace cx4;

namespace {

// Fills the tables by index and marks the ROM ready at the end. That flag matters elsewhere: the
// native wireframe job is declined while it is unset.
void cx4_synthesize_data_rom(Cx4& chip) {
  // The second constant is 2^24 / pi, so arcsines come out with half a turn as 2^24. Entry 64 is
  // asin(0.5), a sixth of that: 2796202.
  constexpr double kOne = 1 << 24, kUnitsPerRadian = 5340353.715440872;
  // Fractions are cut off, not rounded, and a value of exactly 1.0 is held to 24 bits: the cosine
  // of 0 would be 0x1000000 and is stored as 0xFFFFFF.
  const auto entry = [](double value) { return std::min(static_cast<uint32_t>(value), kMask); };
  auto& rom = chip.data_rom;
  for (int i = 0; i < 256; ++i) {
    // Integer division, so entry 3 is 0x2AAAAA. Entry 0 has no quotient and takes the largest
    // value.
    rom[kReciprocal + i] = i ? 0x800000 / i : kMask;
    // The root of i x 2^40 is the root of i with 20 bits of fraction: entry 4 is 0x200000.
    rom[kRoot + i] = entry(std::sqrt(std::ldexp(i, 40)));
  }
  for (int i = 0; i < 128; ++i) {
    const double angle = i * std::numbers::pi / 256;
    rom[kSine + i] = entry(std::sin(angle) * kOne);
    rom[kArcSine + i] = entry(std::asin(i / 128.0) * kUnitsPerRadian);
    // Entry 64 is the tangent of an eighth of a turn, exactly 1. Floating point may land just
    // below it, and the cut would then give 0xFFFF.
    rom[kTangent + i] = i == 64 ? 0x10000 : entry(std::tan(angle) * 0x10000);
    rom[kCosine + i] = entry(std::cos(angle) * kOne);
  }
  chip.data_rom_ready = true;
}

// False when there is no dump at `path`.
bool cx4_verify_against_file(Cx4& chip, const std::string& path) {
  const platform::File file = platform::OpenFile(path, "r");
  if (!file) return false;
  uint8_t bytes[3072];
  if (const size_t size = std::fread(bytes, 1, sizeof bytes, file.get()); size != sizeof bytes) {
    std::fprintf(stderr, "[cx4] %s is %u bytes, expected 3072 — ignoring\n", path.c_str(),
                 static_cast<unsigned>(size));
    // A short file counts as no dump, so the loader goes on to its next path.
    return false;
  }
  decltype(chip.data_rom) dump;
  unsigned differing = 0, first = 0;
  for (unsigned i = 0; i < dump.size(); ++i) {
    // Three bytes to an entry, lowest first: 01 02 03 gives 0x030201.
    dump[i] = bytes[3 * i] | bytes[3 * i + 1] << 8 | bytes[3 * i + 2] << 16;
    if (dump[i] != chip.data_rom[i] && differing++ == 0) first = i;
  }
  if (differing == 0) {
    std::fprintf(stderr, "[cx4] data ROM synthesis VERIFIED bit-exact against %s (1024/1024)\n",
                 path.c_str());
    return true;
  }
  std::fprintf(stderr,
               "[cx4] ***  SYNTHESIS MISMATCH  ***\n"
               "[cx4] %u of 1024 entries differ from %s\n"
               "[cx4] first at index %u: synth=%#08x file=%#08x\n"
               "[cx4] Trusting the FILE and continuing. Please report this difference.\n",
               differing, path.c_str(), first, chip.data_rom[first], dump[first]);
  // From here on the dump's entries are used. True tells the loader that a dump was found, not
  // that it agreed.
  chip.data_rom = dump;
  return true;
}

}  // namespace

void cx4_load_firmware(Cx4* chip, const std::string& rom_path) {
  constexpr size_t kLongestRomPath = 1007;
  cx4_synthesize_data_rom(*chip);
  std::vector<std::string> paths = {"cx4.rom", "cx4.data.rom", "firmware/cx4.rom"};
  // The switch's path goes in front, so it is tried before the usual names; the one beside the
  // game ROM comes last. The search ends at the first complete dump.
  if (const char* named = SwitchText("KORVANE_CX4_ROM")) paths.insert(paths.begin(), named);
  if (!rom_path.empty() && rom_path.size() <= kLongestRomPath)
    paths.push_back(ReplaceFilenameWithNewPath(rom_path, "cx4.rom"));
  for (const std::string& path : paths) {
    if (cx4_verify_against_file(*chip, path)) return;
  }
  std::fputs(
      "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; "
      "none is required)\n",
      stderr);
}
