// Is this file the cartridge image that the game needs, and if not, what is it?
//
// An image is known by its SHA-256, taken without a copier header. For any other file the verdict
// carries an explanation that a player can act on: unpack the archive, find the other release, or
// look for a copy that has not been patched.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/bytes.h"
#include "util/hash.h"

inline constexpr size_t kCopierHeaderSize = 512;
inline ByteSpan WithoutCopierHeader(ByteSpan file) {
  return file.size() % 1024 == kCopierHeaderSize ? file.subspan(kCopierHeaderSize) : file;
}

// A known dump. Digests are hexadecimal; a text that is null or empty is not given.
struct RomCatalogEntry {
  const char* name = nullptr;
  const char* sha256 = nullptr;
  const char* sha1 = nullptr;
  const char* crc32 = nullptr;
  const char* note = nullptr;  // advice for whoever brings this dump
};

struct RomExpectation {
  std::string sha256;  // empty: anything will do
  std::span<const RomCatalogEntry> catalog;
  std::string game_name;  // empty: the messages are terse, and leave out the hint
  std::string hint;
};

enum class RomVerdictCode { kVerified, kWrongRom, kNotRecognized, kArchive, kUnreadable };

struct RomIdentityVerdict {
  RomVerdictCode code = RomVerdictCode::kVerified;
  const char* archive_kind = nullptr;
  int catalog_index = -1;
  std::string sha256, sha1, crc32;
  bool has_header = false;  // Whatever else it is, it looks like a cartridge.
  std::string message;
};

RomIdentityVerdict snes_rom_identity_check_image(ByteSpan file, const RomExpectation& expected);

// Does not read the file when nothing is expected of it.
RomIdentityVerdict snes_rom_identity_check_file(const std::string& path,
                                                const RomExpectation& expected);

// The index of the row with this SHA-256, or -1.
int snes_rom_revision_find_sha256(std::span<const RomCatalogEntry> catalog,
                                  std::string_view sha256);

// A file's image without its copier header; nothing when it is empty or cannot be read.
std::optional<ByteArray> rom_image_load(const std::string& path);

// Single checks for a game that does its own identifying. Both report a mismatch to the player.
[[nodiscard]] bool korvane_rom_verify_crc32(const std::string& path, uint32_t expected);  // 0: any
int korvane_rom_match_sha256(const std::string& path, std::span<const Sha256Digest> known);
