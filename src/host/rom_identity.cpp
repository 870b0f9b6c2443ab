/*
 * Digests a cartridge image, compares it with the expected SHA-256 and explains a mismatch.
 * snes_rom_identity_check_image does the main work: it looks in the catalog, then at the archive
 * signatures, and at last describes what the internal header says. It stores the digests in the
 * verdict first, because the catalog search reads them from there. An empty game_name selects the
 * terse form of the messages. The functions at the end load a file and make a single check without
 * a catalog.
 */
#include "host/rom_identity.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <numeric>

#include "host/dialogs.h"
#include "platform/files.h"
#include "util/text.h"

namespace {

using namespace std::string_view_literals;

constexpr struct {
  std::string_view magic;
  const char* kind;
} kArchives[] = {
    {"PK\x03\x04"sv, "ZIP"},           {"PK\x05\x06"sv, "ZIP"},   {"PK\x07\x08"sv, "ZIP"},
    {"7z\xBC\xAF\x27\x1C"sv, "7-Zip"}, {"Rar!\x1A\x07"sv, "RAR"}, {"\x1F\x8B"sv, "gzip"},
};

// Indexed by the header's region byte, so the order is fixed: 0 is Japan and 17 is Australia.
// DescribeHeader leaves the region out for a larger value.
constexpr const char* kRegions[] = {
    "Japan",     "North America", "Europe",        "Sweden",  "Finland", "Denmark",
    "France",    "Netherlands",   "Spain",         "Germany", "Italy",   "China",
    "Indonesia", "South Korea",   "International", "Canada",  "Brazil",  "Australia",
};

// The cartridge's internal header.
constexpr size_t kHeaderSize = 0x40;
constexpr size_t kTitleSize = 21;
// This and the following offsets count from the start of the header: with a header at 0x7FC0, the
// map mode is at 0x7FD5.
constexpr size_t kMapMode = 0x15;
constexpr size_t kRegion = 0x19;
constexpr size_t kVersion = 0x1B;
constexpr size_t kComplement = 0x1C;
constexpr size_t kChecksum = 0x1E;
constexpr size_t kResetVectorHigh = 0x3D;
// ScoreHeader gives 9 points at most. Without a matching complement the rest adds up to only 5, so
// a header needs the complement and also a fitting map mode or title.
constexpr int kBelievableScore = 6;

constexpr struct {
  size_t offset;
  bool hirom;
} kHeaderPlaces[] = {{0x7FC0, false}, {0xFFC0, true}, {0x40FFC0, true}, {0x407FC0, false}};

bool IsPrintable(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

// The two stored words must be bitwise inverses, like 0x1234 and 0xEDCB, whose XOR is 0xFFFF. A
// header filled with a single byte value therefore fails.
bool ComplementMatches(ByteSpan header) {
  return (LoadLe<uint16_t>(&header[kComplement]) ^ LoadLe<uint16_t>(&header[kChecksum])) == 0xFFFF;
}

int ScoreHeader(ByteSpan header, bool hirom) {
  const uint8_t mode = header[kMapMode];
  // The masks ignore bits that do not decide the layout: 0x21, 0x31 and 0x35 suit HiROM, while
  // 0x20, 0x30 and 0x23 suit LoROM.
  const bool mode_suits = hirom ? (mode & 0x0B) == 0x01 : (mode & 0x0D) == 0 || (mode & 0x0F) == 3;
  const auto title_characters = std::ranges::count_if(header.first(kTitleSize), [](uint8_t c) {
    return IsPrintable(c) || (c >= 0xA0 && c <= 0xDF);  // half-width katakana
  });
  // Two of the 21 title characters may be unprintable. The last point is for a reset vector at
  // 0x8000 or above, where bank 0 maps the cartridge's ROM.
  return (ComplementMatches(header) ? 4 : 0) +
         (mode >= 0x20 && mode <= 0x3F && mode_suits ? 2 : 0) + (title_characters >= 19 ? 2 : 0) +
         (header[kResetVectorHigh] & 0x80 ? 1 : 0);
}

// Empty when nothing in the image is believable as a header.
ByteSpan FindHeader(ByteSpan image) {
  ByteSpan best;
  int best_score = kBelievableScore - 1;
  for (const auto& place : kHeaderPlaces) {
    // ScoreHeader reads its fields without a bounds check, so a place must hold a whole header.
    // The last two places lie above 4 MB and drop out for smaller images.
    if (image.size() < place.offset + kHeaderSize) continue;
    const ByteSpan header = image.subspan(place.offset, kHeaderSize);
    // A tie keeps the earlier place, so the order of kHeaderPlaces matters.
    if (const int score = ScoreHeader(header, place.hirom); score > best_score) {
      best = header;
      best_score = score;
    }
  }
  return best;
}

// The sum covers the address space, in which what exceeds a power of two appears repeatedly.
bool ChecksumHolds(ByteSpan image, ByteSpan header) {
  // For a 3 MB image, power is 2 MB and the remaining 1 MB is added twice, which makes 4 MB in
  // all. When the size is a power of two, rest is empty and the loop does nothing.
  const size_t power = std::bit_floor(image.size());
  const ByteSpan rest = image.subspan(power);
  uint32_t sum = std::accumulate(image.begin(), image.begin() + power, 0u);
  for (size_t i = 0; i < power && !rest.empty(); ++i) sum += rest[i % rest.size()];
  return ComplementMatches(header) && (sum & 0xFFFF) == LoadLe<uint16_t>(&header[kChecksum]);
}

std::string DescribeHeader(ByteSpan image, ByteSpan header, bool terse) {
  std::string title;
  // Quotes become spaces as well, because the title is printed between quotes. The padding on the
  // right is dropped afterwards.
  for (const uint8_t c : header.first(kTitleSize)) title += IsPrintable(c) && c != '"' ? c : ' ';
  title.resize(TrimRight(title).size());

  std::string text = Format("%s \"%s\" v1.%u", terse ? "header" : "Its header reads", title.c_str(),
                            header[kVersion]);
  if (header[kRegion] < std::size(kRegions))
    text += Format(terse ? ", %s" : " (%s)", kRegions[header[kRegion]]);
  if (ChecksumHolds(image, header)) return terse ? text : text + ".";
  return text + (terse ? ", checksum mismatch"
                       : ", but its checksum no longer matches, so it has been patched or is a bad "
                         "dump.");
}

// Each digest that the row gives must agree. A row without any would agree with every image, so it
// is ruled out first.
bool Matches(const RomCatalogEntry& row, const RomIdentityVerdict& image) {
  const auto agrees = [](const char* given, const std::string& actual) {
    return !HasText(given) || StringEqualsNoCase(given, actual);
  };
  return (HasText(row.sha256) || HasText(row.sha1) || HasText(row.crc32)) &&
         agrees(row.sha256, image.sha256) && agrees(row.sha1, image.sha1) &&
         agrees(row.crc32, image.crc32);
}

// The first matching row wins unless a later one carries the expected SHA-256. If row 0 matches by
// CRC32 alone and row 2 has the expected digest, the result is 2.
int FindInCatalog(const RomIdentityVerdict& image, const RomExpectation& expected) {
  int found = -1;
  for (int i = 0; i < std::ssize(expected.catalog); ++i) {
    const RomCatalogEntry& row = expected.catalog[i];
    const bool is_wanted = HasText(row.sha256) && StringEqualsNoCase(row.sha256, expected.sha256);
    if (Matches(row, image) && (found < 0 || is_wanted)) found = i;
  }
  return found;
}

const char* ArchiveKind(ByteSpan file) {
  for (const auto& archive : kArchives)
    if (AsText(file).starts_with(archive.magic)) return archive.kind;
  return nullptr;
}

// Says "the original ROM" when the catalog lacks the expected digest or its row has no name.
std::string DescribeWanted(const RomExpectation& expected) {
  const int row = snes_rom_revision_find_sha256(expected.catalog, expected.sha256);
  const char* name = row >= 0 ? expected.catalog[row].name : nullptr;
  return Format("%s (SHA-256 %s)", TextOr(name, "the original ROM"), expected.sha256.c_str());
}

std::string ArchiveMessage(const char* kind, bool terse) {
  return Format(terse ? "This is a %s archive: extract the ROM from it first."
                      : "This is a %s archive, not a ROM. Extract it first, then select the .sfc "
                        "or .smc file that was inside.",
                kind);
}

std::string WrongRomMessage(const RomCatalogEntry& row, const RomExpectation& expected) {
  const char* name = TextOr(row.name, "a different ROM");
  const std::string wanted = DescribeWanted(expected);
  if (expected.game_name.empty())
    return Format("Wrong ROM: this is %s. Select %s.", name, wanted.c_str());
  return Format("This is %s. %s needs %s.", name, expected.game_name.c_str(), wanted.c_str()) +
         (HasText(row.note) ? Format(" %s", row.note) : "");
}

std::string UnknownDumpMessage(ByteSpan image, const std::string& sha256,
                               const RomExpectation& expected) {
  const bool terse = expected.game_name.empty();
  const ByteSpan header = FindHeader(image);
  const std::string description = header.empty() ? "" : DescribeHeader(image, header, terse);
  const std::string wanted = DescribeWanted(expected);
  if (terse) {
    return "Not a known dump" + (header.empty() ? "" : " (" + description + ")") + ". Select " +
           wanted + ".";
  }
  return description + (header.empty() ? "" : " ") +
         Format(
             "This file does not match any known dump (its SHA-256 is %s). It may be another "
             "revision or region, a hack, a translation or a bad dump. %s needs %s.",
             sha256.c_str(), expected.game_name.c_str(), wanted.c_str());
}

RomIdentityVerdict Unreadable(const char* message) {
  RomIdentityVerdict verdict;
  verdict.code = RomVerdictCode::kUnreadable;
  verdict.message = message;
  return verdict;
}

}  // namespace

RomIdentityVerdict snes_rom_identity_check_image(ByteSpan file, const RomExpectation& expected) {
  const bool terse = expected.game_name.empty();
  if (file.empty())
    return Unreadable(terse ? "Cannot read this file (it is empty)." : "This file is empty.");

  // A file of 1,049,088 bytes is 1 MB and 512 bytes, so its first 512 bytes are skipped and it
  // gets the same digests as the bare image.
  const ByteSpan image = WithoutCopierHeader(file);
  RomIdentityVerdict verdict;
  verdict.sha256 = ToHex(sha256_compute(image));
  verdict.sha1 = ToHex(snes_sha1_compute(image));
  verdict.crc32 = Format("%08X", crc32_compute(image));
  verdict.catalog_index = FindInCatalog(verdict, expected);
  verdict.has_header = !FindHeader(image).empty();
  // With nothing expected, any file that is not empty passes, and the verdict still carries its
  // digests and catalog index.
  if (expected.sha256.empty() || StringEqualsNoCase(verdict.sha256, expected.sha256))
    return verdict;

  // The catalog comes before the signatures, so a known dump that happens to start like an archive
  // is still named. ArchiveKind gets the file and not the image: skipping 512 bytes of an archive
  // of unlucky size would remove its signature.
  if (verdict.catalog_index >= 0) {
    verdict.code = RomVerdictCode::kWrongRom;
    verdict.message = WrongRomMessage(expected.catalog[verdict.catalog_index], expected);
  } else if ((verdict.archive_kind = ArchiveKind(file))) {
    verdict.code = RomVerdictCode::kArchive;
    verdict.message = ArchiveMessage(verdict.archive_kind, terse);
    return verdict;
  } else {
    verdict.code = RomVerdictCode::kNotRecognized;
    verdict.message = UnknownDumpMessage(image, verdict.sha256, expected);
  }
  if (!terse && !expected.hint.empty()) verdict.message += " " + expected.hint;
  return verdict;
}

RomIdentityVerdict snes_rom_identity_check_file(const std::string& path,
                                                const RomExpectation& expected) {
  // The default verdict is kVerified with empty digests, so a caller cannot count on sha256 being
  // filled in.
  if (expected.sha256.empty()) return {};
  if (const std::optional<ByteArray> file = ReadFileBytes(path))
    return snes_rom_identity_check_image(*file, expected);
  return Unreadable(expected.game_name.empty()
                        ? "Cannot read this file."
                        : "This file could not be read. It may have been moved or deleted.");
}

int snes_rom_revision_find_sha256(std::span<const RomCatalogEntry> catalog,
                                  std::string_view sha256) {
  // Rows without a SHA-256 are passed over, so an empty argument finds nothing.
  for (int i = 0; i < std::ssize(catalog); ++i)
    if (HasText(catalog[i].sha256) && StringEqualsNoCase(catalog[i].sha256, sha256)) return i;
  return -1;
}

std::optional<ByteArray> rom_image_load(const std::string& path) {
  const std::optional<ByteArray> file = ReadFileBytes(path);
  if (!file) fprintf(stderr, "[Launcher] Cannot open '%s'\n", path.c_str());
  // An empty file gives nothing without a message; only a failed read is logged here.
  if (!file || file->empty()) return std::nullopt;
  const ByteSpan image = WithoutCopierHeader(*file);
  return ByteArray(image.begin(), image.end());
}

// The message box is for a mismatch; a file that cannot be loaded fails without one.
bool korvane_rom_verify_crc32(const std::string& path, uint32_t expected) {
  if (expected == 0) return true;
  const std::optional<ByteArray> image = rom_image_load(path);
  if (!image) return false;
  const uint32_t actual = crc32_compute(*image);
  if (actual == expected) return true;
  const std::string message = Format(
      "ROM CRC32 mismatch.\n\nExpected: %08X\nGot:      %08X\n\nPlease select the correct ROM "
      "file.",
      expected, actual);
  fprintf(stderr, "[Launcher] %s\n", message.c_str());
  ShowWarningBox("Wrong ROM", message);
  return false;
}

// Gives the position of the first equal digest in known. The result is -1 both for a file that
// cannot be loaded and for an unknown one, and only the second logs a digest.
int korvane_rom_match_sha256(const std::string& path, std::span<const Sha256Digest> known) {
  const std::optional<ByteArray> image = rom_image_load(path);
  if (!image) return -1;
  const Sha256Digest digest = sha256_compute(*image);
  if (const auto found = std::ranges::find(known, digest); found != known.end())
    return static_cast<int>(found - known.begin());
  fprintf(stderr, "[Launcher] ROM SHA-256 %s matches no known hash.\n", ToHex(digest).c_str());
  return -1;
}
