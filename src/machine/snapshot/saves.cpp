#include "machine/snapshot/saves.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "machine/console/game_info.h"
#include "machine/console/host_services.h"
#include "machine/console/snes.h"
#include "machine/snapshot/snapshot.h"
#include "platform/atomic_file.h"
#include "util/text.h"

namespace {

constexpr const char* kDefaultRoot = "saves";
constexpr size_t kLongestRoot = 255;
constexpr size_t kPathCapacity = 512;
// An image kept apart adds "-" and its digits to every name.
constexpr size_t kApartDigits = 16;
// What the longest file name needs besides the root and the game's prefix or id.
constexpr size_t kNameMargin = 27 + 1 + kApartDigits;

std::string s_base_root = kDefaultRoot;
std::string s_save_root = kDefaultRoot;
// Empty while the image is the game's.
std::string s_apart_digits;
// A battery file that exists but could not be read. The player's game is in there, not in RAM.
std::string s_unreadable_sram;

size_t LengthOf(const char* text) { return text ? std::strlen(text) : 0; }

bool HasParentComponent(std::string_view path) {
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find_first_of("/\\", start), path.size());
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

bool RootAcceptable(std::string_view path, const char* kind) {
  if (HasParentComponent(path)) return false;
  const size_t name = std::max(LengthOf(rtl_game().save_prefix), LengthOf(rtl_game().id));
  if (path.size() <= kLongestRoot && path.size() + name + kNameMargin < kPathCapacity) return true;
  std::fprintf(stderr, "[saves] %s folder is too long (%zu bytes); keeping the previous folder\n",
               kind, path.size());
  return false;
}

// "save0.sav" becomes "save0-<digits>.sav" for an image kept apart.
std::string OwnName(const std::string& stem, const char* extension) {
  return stem + (s_apart_digits.empty() ? "" : "-" + s_apart_digits) + extension;
}

std::string PathInRoot(const std::string& name, const char* kind) {
  std::string path = s_save_root + "/" + name;
  if (path.size() < kPathCapacity) return path;
  std::fprintf(stderr, "[saves] %s path does not fit %zu bytes; save/load FAILED\n", kind,
               kPathCapacity);
  return {};
}

std::span<uint8_t> BatteryRam() { return {g_sram, g_sram ? static_cast<size_t>(g_sram_size) : 0}; }

// A write that died between its two renames left the new image as .tmp and the old one as .bak.
// Returns the file to read: normally `path`, but the .tmp itself when it cannot be moved.
std::string RecoverInterruptedWrite(const std::string& path) {
  const std::string temp = path + ".tmp";
  if (platform::Exists(path) || platform::FileSize(temp) != BatteryRam().size()) return path;
  std::fprintf(stderr, "[saves] recovering an interrupted battery save from %s\n", temp.c_str());
  return platform::RenameOver(temp, path) ? path : temp;
}

// The next write will be only as long as battery RAM, and the one after it rotates this file out of
// .bak too, so whatever lies beyond must be copied first. Once: an earlier copy is recognised.
// False when no copy could be made; the file must then be left alone.
bool KeepLongerFileAside(const std::string& path, ByteSpan image) {
  constexpr int kNames = 16;
  for (int n = 0; n < kNames; ++n) {
    const std::string aside = n == 0 ? path + ".long" : Format("%s.long-%d", path.c_str(), n);
    if (platform::Exists(aside)) {
      const std::optional<ByteArray> kept = ReadFileBytes(aside);
      if (!kept || !std::ranges::equal(*kept, image)) continue;
    } else if (!recomp_atomic_file_store(aside, image)) {
      break;
    }
    std::fprintf(stderr,
                 "[saves] %s holds %zu bytes, more than the %zu of the cartridge's battery RAM: "
                 "the first %zu are loaded, and the whole file is kept as %s\n",
                 path.c_str(), image.size(), BatteryRam().size(), BatteryRam().size(),
                 aside.c_str());
    return true;
  }
  std::fprintf(stderr,
               "[saves] %s holds more than the cartridge's battery RAM and cannot be copied aside; "
               "it will be left alone\n",
               path.c_str());
  return false;
}

// The 64 bits of 16 hexadecimal digits in 11 characters, six bits each, so that the identity of an
// image's states has room for all that its file names say. Other text stays as it is.
std::string DenseDigits(std::string_view digits) {
  static constexpr char kLetters[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+_";
  uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (digits.size() != kApartDigits || error != std::errc() || end != digits.data() + digits.size())
    return std::string(digits);
  std::string dense;
  for (int shift = 60; shift >= 0; shift -= 6) dense += kLetters[value >> shift & 63];
  return dense;
}

}  // namespace

bool RtlSetSaveBaseRoot(std::string_view path) {
  if (path.empty()) path = kDefaultRoot;
  if (!RootAcceptable(path, "Application save")) return false;
  s_base_root = std::string(path.substr(0, std::max<size_t>(TrimRight(path, "/\\").size(), 1)));
  s_save_root = s_base_root;
  return true;
}

bool RtlSetSaveContextRoot(std::string_view path) {
  if (path.empty()) path = s_base_root;
  if (!RootAcceptable(path, "Session save")) return false;
  s_save_root = std::string(path);
  return true;
}

const std::string& RtlSaveBaseRoot() { return s_base_root; }
const std::string& RtlSaveRoot() { return s_save_root; }
void RtlEnsureSaveDir() { platform::MakeFolders(s_save_root); }

std::string RtlSaveSlotPath(int slot) {
  const RtlGameInfo& game = rtl_game();
  const bool quick = slot == kQuickSaveSlot;
  std::string stem = game.save_prefix ? game.save_prefix
                     : game.id        ? std::string(game.id) + "_"
                                      : "";
  if (!quick && !game.save_prefix) stem += "save";
  stem += quick ? "quick" : std::to_string(slot);
  return PathInRoot(OwnName(stem, ".sav"), quick ? "Quick save" : "Save slot");
}

std::string RtlSramFilePath() { return PathInRoot(OwnName("save", ".srm"), "Battery save"); }

void RtlKeepSavesApart(std::string_view image_sha256) {
  const std::string_view digits = image_sha256.substr(0, kApartDigits);
  s_apart_digits = digits.empty() ? "unverified" : digits;
}

void RtlUseGameSaves() { s_apart_digits.clear(); }

const char* RtlStateIdentity() {
  const char* game = rtl_game().state_identity ? rtl_game().state_identity() : nullptr;
  if (s_apart_digits.empty() || !snes_snapshot_guard_identity_valid(game)) return game;
  static std::string identity;
  identity = std::string(game) + "-" + DenseDigits(s_apart_digits);
  identity.resize(std::min(identity.size(), sizeof(StateGuardHeader::identity) - 1));
  return identity.c_str();
}

bool RtlSaveLoad(SaveLoadOp op, int slot) {
  const bool saving = op == SaveLoadOp::kSave;
  const char* doing = saving ? "Saving" : "Loading";
  const char* verb = saving ? "save" : "load";
  RtlEnsureSaveDir();
  const std::string path = RtlSaveSlotPath(slot);
  if (path.empty()) {
    std::fprintf(stderr, "*** %s slot %d FAILED: save path too long\n", doing, slot);
    host_report_breadcrumb("savestate %s FAILED: path too long", verb);
    return false;
  }
  std::printf("*** %s slot %d: %s\n", doing, slot, path.c_str());
  host_report_breadcrumb("savestate %s: %s", verb, path.c_str());
  const bool done = saving ? RtlSaveSnapshot(path) : RtlLoadSnapshot(path);
  if (!done) host_report_breadcrumb("savestate %s FAILED: %s", verb, path.c_str());
  return done;
}

void RtlMigrateLegacySram(std::string_view game_id) {
  if (game_id.empty() || s_save_root != kDefaultRoot || !s_apart_digits.empty()) return;
  const std::string path = RtlSramFilePath();
  if (platform::Exists(path)) return;
  const std::string legacy = PathInRoot(std::string(game_id) + ".srm", "Legacy battery save");
  const std::optional<ByteArray> image = legacy.empty() ? std::nullopt : ReadFileBytes(legacy);
  if (image && recomp_atomic_file_store(path, *image))
    std::fprintf(stderr, "[saves] migrated legacy %s -> %s\n", legacy.c_str(), path.c_str());
}

bool RtlReadSram() {
  const std::span<uint8_t> ram = BatteryRam();
  if (ram.empty()) return true;
  const std::string path = RtlSramFilePath();
  if (path.empty()) {
    std::fputs("[saves] Battery save read FAILED\n", stderr);
    return false;
  }
  const std::string source = RecoverInterruptedWrite(path);
  if (source == path) RtlMigrateLegacySram(rtl_game().id ? rtl_game().id : "");

  if (s_unreadable_sram == path) s_unreadable_sram.clear();
  if (!platform::Exists(source)) return true;
  const std::optional<ByteArray> image = ReadFileBytes(source);
  if (!image) {
    std::fprintf(stderr,
                 "[saves] Battery save read FAILED: %s cannot be read and will be left alone\n",
                 source.c_str());
    s_unreadable_sram = path;
    return false;
  }
  if (image->size() < ram.size()) std::fprintf(stderr, "Error reading %s\n", source.c_str());
  std::copy_n(image->begin(), std::min(image->size(), ram.size()), ram.begin());
  if (image->size() > ram.size() && !KeepLongerFileAside(source, *image)) {
    s_unreadable_sram = path;
    return false;
  }
  return true;
}

std::span<const uint8_t> RtlBatteryRam() { return BatteryRam(); }

void RtlPutBatteryRam(std::span<const uint8_t> image) {
  const std::span<uint8_t> ram = BatteryRam();
  std::copy_n(image.begin(), std::min(image.size(), ram.size()), ram.begin());
}

bool RtlTryWriteSram() {
  if (BatteryRam().empty()) return true;
  RtlEnsureSaveDir();
  const std::string path = RtlSramFilePath();
  if (path.empty() || path == s_unreadable_sram) {
    std::fputs("[saves] Battery save write FAILED\n", stderr);
    return false;
  }
  // The bytes that the file holds already would only push the save before them out of the backup.
  const std::optional<ByteArray> on_disk = ReadFileBytes(path);  // Nothing for no regular file.
  if (on_disk && std::ranges::equal(*on_disk, BatteryRam())) return true;
  return RtlWriteSramImage(path, BatteryRam());
}

bool RtlWriteSramImage(const std::string& path, std::span<const uint8_t> image) {
  if (path.empty()) return false;
  const std::string temp = path + ".tmp", backup = path + ".bak";
  if (!recomp_atomic_file_store(temp, image)) {
    std::fprintf(stderr, "Unable to write %s\n", temp.c_str());
    return false;
  }
  const bool replacing = platform::Exists(path);
  if (replacing && !platform::RenameOver(path, backup)) {
    std::fprintf(stderr, "Unable to rotate %s to %s\n", path.c_str(), backup.c_str());
    platform::RemoveFile(temp);
    return false;
  }
  if (platform::RenameOver(temp, path)) return true;

  std::fprintf(stderr, "Unable to publish %s\n", path.c_str());
  // Unless the old file is back in place, the .tmp stays for the next start to recover.
  if (replacing && platform::RenameOver(backup, path)) platform::RemoveFile(temp);
  return false;
}
