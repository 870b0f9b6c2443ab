/*
 * Applies IPS and BPS patches, spelled out byte by byte, to one six-byte source, and expects
 * either an exact image or a refusal. The BPS helper adds checksums that fit the source and the
 * stated target, so a refusal there comes from the header or the actions. Flipped bits and
 * shortened copies cover damage.
 */
#include "game/patch.h"

#include <gtest/gtest.h>

#include "util/hash.h"

using namespace std::string_literals;

namespace {

const std::string kSource = "abcdef";

std::optional<std::string> Apply(const std::string& patch) {
  const auto image = cp_patch_apply(AsBytes(kSource), AsBytes(patch));
  return image ? std::optional(std::string(AsText(*image))) : std::nullopt;
}

// One byte holds a number up to 127; the top bit marks the last digit.
std::string Number(unsigned value) { return {static_cast<char>(0x80 | value)}; }
std::string Action(unsigned kind, unsigned size) { return Number((size - 1) << 2 | kind); }

// A patch with sound checksums, whatever its actions do.
std::string Bps(const std::string& target, const std::string& actions) {
  ByteArray patch;
  Append(patch, AsBytes("BPS1" + Number(6) + Number(target.size()) + Number(2) + "md" + actions));
  AppendLe(patch, crc32_compute(AsBytes(kSource)));
  AppendLe(patch, crc32_compute(AsBytes(target)));
  AppendLe(patch, crc32_compute(patch));
  return std::string(AsText(patch));
}

}  // namespace

TEST(Patch, IpsWritesFillsExtendsAndCuts) {
  // XY goes to offset 1. The zero size then marks a run of 3 at offset 8 (octal 10), so offsets 6
  // and 7 become zeros.
  const std::string records = "PATCH\0\0\1\0\2XY\0\0\10\0\0\0\3z"s;
  EXPECT_EQ(Apply(records + "EOF"), "aXYdef\0\0zzz"s);
  EXPECT_EQ(Apply(records + "EOF\0\0\2"s), "aX");
  for (size_t size = 0; size < records.size() + 3; ++size)
    EXPECT_FALSE(Apply((records + "EOF").substr(0, size))) << size;
}

TEST(Patch, BpsRunsItsFourActions) {
  const std::string target = "abXXXXefcd";
  // Copy offsets are relative, with the sign in bit 0. Number 4 moves the target cursor to 2,
  // where the one X repeats itself; 8 moves the source cursor to 4, and after "ef" 9 moves it from
  // 6 back to 2.
  const std::string patch =
      Bps(target, Action(0, 2) + Action(1, 1) + "X" + Action(3, 3) + Number(4) + Action(2, 2) +
                      Number(8) + Action(2, 2) + Number(9));
  EXPECT_EQ(Apply(patch), target);
  for (size_t i = 0; i < patch.size(); ++i) {
    std::string damaged = patch;
    damaged[i] ^= 1;
    EXPECT_FALSE(Apply(damaged)) << i;
    EXPECT_FALSE(Apply(patch.substr(0, i))) << i;
  }
}

TEST(Patch, HostilePatchesAreRefused) {
  // Offset FFFFFF plus two bytes ends one past 16 MiB, and number 3 means an offset of -1.
  const std::pair<const char*, std::string> cases[] = {
      {"an empty run", "PATCH\0\0\0\0\0\0\0zEOF"s},
      {"past 16 MiB", "PATCH\xFF\xFF\xFF\0\2zzEOF"s},
      {"cut to nothing", "PATCHEOF\0\0\0"s},
      {"stray bytes", "PATCHEOF\0\0\1\0"s},
      {"past the source", Bps("abcdefg", Action(0, 7))},
      {"before the source", Bps("a", Action(2, 1) + Number(3))},
      {"target not yet written", Bps("a", Action(3, 1) + Number(0))},
      {"past the target", Bps("a", Action(0, 2))},
      {"into the footer", Bps("abc", Action(1, 3) + "a")},
      {"actions left over", Bps("a", Action(0, 1) + Action(0, 1))},
      {"an endless number", Bps("a", std::string(12, '\x7F'))},
  };
  for (const auto& [what, patch] : cases) EXPECT_FALSE(Apply(patch)) << what;
}
