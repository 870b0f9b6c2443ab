/*
 * Tests how a ROM image is told apart by its digests, what the player is told about it, and which
 * file is used and remembered. Check runs the identity test on bytes in memory; the search tests
 * go through korvane_launcher_resolve_rom_identity with real files and, in one case, a scripted
 * picker. The image chosen also decides the battery RAM path, and rom.cfg in the data folder
 * carries a choice from one call to the next.
 */
#include "host/rom_search.h"

#include <gmock/gmock.h>

#include <deque>

#include "host/directories.h"
#include "host/host_state.h"
#include "machine/snapshot/saves.h"
#include "platform/files.h"
#include "support/test_files.h"

namespace {

using testing::HasSubstr;
using testing::StartsWith;

// The digests of "abc" are published with the algorithms.
constexpr char kAbcSha256[] = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
constexpr RomCatalogEntry kCatalog[] = {
    {.name = "No digest"},
    {.name = "The demo", .crc32 = "cbf43926", .note = "It ends early."},  // "123456789"
    {.name = "Game (USA)", .sha256 = kAbcSha256},
};
const RomExpectation kExpected{kAbcSha256, kCatalog, "Game", "A hint."};

RomIdentityVerdict Check(const std::string& file, const RomExpectation& expected = kExpected) {
  return snes_rom_identity_check_image(AsBytes(file), expected);
}

TEST(RomIdentity, TellsThePlayerWhatAFileIs) {
  using enum RomVerdictCode;
  const std::string wanted = std::string("Game needs Game (USA) (SHA-256 ") + kAbcSha256 + ").";
  const std::tuple<std::string, RomVerdictCode, std::string> kCases[] = {
      {"abc", kVerified, ""},
      {"", kUnreadable, "This file is empty."},
      {"123456789", kWrongRom, "This is The demo. " + wanted + " It ends early. A hint."},
      {"PK\3\4abc", kArchive, "This is a ZIP archive, not a ROM."},
      {"7z\xBC\xAF\x27\x1C", kArchive, "This is a 7-Zip archive"},
      {std::string(0x10000, 'x'), kNotRecognized, "This file does not match any known dump"},
  };
  for (const auto& [file, code, message] : kCases) {
    EXPECT_EQ(Check(file).code, code) << message;
    EXPECT_THAT(Check(file).message, StartsWith(message));
  }
}

TEST(RomIdentity, ReadsTheHeaderOfAnUnknownDump) {
  // One and a half MiB, so the last half counts twice.
  std::string image(0x180000, '\0');
  // The title field is 21 bytes. The last of these 22 falls on the map mode at 0x7FD5.
  image.replace(0x7FC0, 22, "A \"HACK\"             \x20");
  image[0x7FD9] = 2;
  image[0x7FDB] = 1;
  // Lies in the last half MiB, so its second counting is the extra 100 in the sum below.
  image[0x170000] = 100;
  uint16_t sum = 2 * 0xFF + 100;  // Any checksum and its complement add up to two 0xFF bytes.
  for (const char c : image) sum += static_cast<uint8_t>(c);
  StoreLe<uint16_t>(&image[0x7FDC], ~sum);
  StoreLe<uint16_t>(&image[0x7FDE], sum);

  // A copier header of 512 bytes must be skipped both for the digest and for finding the internal
  // header.
  const std::string headered = std::string(512, 'h') + image;
  EXPECT_THAT(Check(headered).message, StartsWith("Its header reads \"A  HACK\" v1.1 (Europe). "));
  EXPECT_EQ(Check(headered).sha256, Check(image).sha256);
  // Changing this byte after the sum was stored breaks the checksum and also takes the region out
  // of the message.
  image[0x7FD9] = 18;
  EXPECT_THAT(
      Check(image, {kAbcSha256}).message,
      StartsWith("Not a known dump (header \"A  HACK\" v1.1, checksum mismatch). Select the "
                 "original ROM"));
}

TEST(RomSearch, AsksAgainUntilThePlayerPicksTheRightDumpOrGivesUp) {
  const TempFolder folder;
  ASSERT_TRUE(korvane_set_data_dir(folder.path().c_str()));
  g_host.headless = true;  // no message boxes
  static std::deque<std::string> picks;
  const auto resolve = [] {
    return korvane_launcher_resolve_rom_identity("", kExpected, [] {
      if (picks.empty()) return PickedFile{PickedFile::Outcome::kCancelled};
      const PickedFile picked{PickedFile::Outcome::kChosen, picks.front()};
      picks.pop_front();
      return picked;
    });
  };
  const std::string wrong = folder.Write("wrong.sfc", "123456789");
  const std::string right = folder.Write("right.sfc", "abc");

  // The remembered file is there but holds another dump, and with no picks the player gives up at
  // once.
  folder.Write("rom.cfg", wrong + "\r\n");
  EXPECT_FALSE(resolve());
  // A missing file and a wrong dump each lead to another question; the third answer is accepted.
  picks = {folder / "moved.sfc", wrong, right};
  EXPECT_EQ(resolve().value().path, right);
  EXPECT_EQ(resolve().value().path, right) << "remembered";
  testing::internal::CaptureStderr();
  // A file named outright is used even when it is the wrong dump, but it does not replace the
  // remembered one.
  EXPECT_FALSE(korvane_launcher_resolve_rom_identity(wrong, kExpected).value().verified);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(resolve().value().path, right) << "still remembered after another dump was named";
}

TEST(RomSearch, ANamedImageOfAnotherDumpKeepsItsBatteryRamApartFromTheGames) {
  const TempFolder folder;
  const std::string wrong = folder.Write("wrong.sfc", "123456789");
  const std::string right = folder.Write("right.sfc", "abc");
  // The name carries the first 16 hexadecimal digits of the digest, which keeps one foreign dump's
  // saves from another's.
  constexpr char kApart[] = "saves/save-15e2b0d3c33891eb.srm";  // SHA-256 of "123456789"

  testing::internal::CaptureStderr();
  EXPECT_FALSE(korvane_launcher_resolve_rom_identity(wrong, kExpected).value().verified);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr(std::string("continuing anyway with an unverified ROM; its battery RAM is "
                                    "kept apart from the game's, in ") +
                        kApart + ", and so are its states, such as "));
  EXPECT_EQ(RtlSramFilePath(), kApart);
  // Resolving the right dump afterwards moves the path back to the game's own.
  EXPECT_TRUE(korvane_launcher_resolve_rom_identity(right, kExpected).value().verified);
  EXPECT_EQ(RtlSramFilePath(), "saves/save.srm");
}

TEST(RomSearch, AMalformedDigestTurnsTheCheckOff) {
  GameHost game{.display_name = "Game", .region = "USA", .rom_sha256 = kAbcSha256};
  game.rom_crc32 = "352441c2";
  const RomExpectation expected = ExpectedRom(game, HostBuildRomCatalog(game));
  EXPECT_THAT(Check("abd", expected).message, HasSubstr("Game needs Game (USA)"));
  // The g is no hexadecimal digit. One bad digest turns off the whole comparison, although the
  // SHA-256 is well formed, so an image that does not match passes.
  game.rom_crc32 = "352441cg";
  EXPECT_EQ(Check("abd", ExpectedRom(game, {})).code, RomVerdictCode::kVerified);
}

}  // namespace

TEST(DataFolder, AFullDiskKeepsTheRememberedImageAndThePlaceOfTheSaves) {
  const TempFolder data, install;
  install.Write("config.ini", "");
  ASSERT_TRUE(korvane_set_data_dir(data.path().c_str()) && korvane_anchor_to_exe_dir());
  ASSERT_TRUE(korvane_rom_cache_write("first.sfc"));
  const std::string anchor = platform::WorkingFolder();

  // Refuses the writing steps alone, as a full disk would.
  platform::g_file_step_hook = [](auto step) { return step != platform::FileStep::kWrite; };
  EXPECT_FALSE(korvane_rom_cache_write("second.sfc"));
  EnsureConfigIniNextToExe(install / "vellagrim", "[General]");
  platform::g_file_step_hook = nullptr;
  // The old entry survives, so a failed write must not have emptied the file first.
  EXPECT_EQ(korvane_rom_cache_read(), "first.sfc");
  EXPECT_EQ(platform::WorkingFolder(), anchor);
  EXPECT_TRUE(platform::SetWorkingFolder(BuildPath("")));
}
