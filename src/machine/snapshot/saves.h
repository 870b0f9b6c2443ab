// The player's progress on disk: save-state slots and battery RAM, under one save root.
//
// Every write is crash-safe: whenever it is interrupted, the old or the new save remains loadable.
// Failures are reported on standard error and returned.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

inline constexpr int kNumberedSaveSlots = 12;
inline constexpr int kQuickSaveSlot = 12;

// Both refuse a ".." component and a path that is too long, and keep the previous folder.
// Sets the application's root and the root in force; empty means "saves".
[[nodiscard]] bool RtlSetSaveBaseRoot(std::string_view path);
// Sets the root in force alone; empty means the application's.
[[nodiscard]] bool RtlSetSaveContextRoot(std::string_view path);
const std::string& RtlSaveBaseRoot();
const std::string& RtlSaveRoot();
void RtlEnsureSaveDir();

// Empty, with a message, when the name would be too long.
std::string RtlSaveSlotPath(int slot);
std::string RtlSramFilePath();

// An image that is not the game's keeps its battery RAM and its states in files of its own, so
// that running it never writes over the game's: each name carries the first 16 digits of the
// image's SHA-256 before its extension (save-<digits>.srm, save0-<digits>.sav and so on). Its
// states also carry an identity of their own (RtlStateIdentity), so that neither loads the other's.
void RtlKeepSavesApart(std::string_view image_sha256);
void RtlUseGameSaves();
// The identity that states are saved with and must carry to load: the game's own, or for an image
// kept apart, that followed by "-" and its 16 digits written in 11 characters. Null without one.
const char* RtlStateIdentity();

enum class SaveLoadOp { kSave = 1, kLoad = 2 };
[[nodiscard]] bool RtlSaveLoad(SaveLoadOp op, int slot);

// Loads battery RAM; no file means a new game. False when there is a file that cannot be read:
// that file is then never written over. A file longer than battery RAM is first kept aside whole,
// as save.srm.long (or .long-N beside an earlier one that differs), since the next write is
// shorter.
bool RtlReadSram();
// The cartridge's battery RAM as it stands; empty when it has none.
std::span<const uint8_t> RtlBatteryRam();
// Puts `image`, which battery RAM held before, back into it.
void RtlPutBatteryRam(std::span<const uint8_t> image);
// True at once on a cartridge without battery RAM.
[[nodiscard]] bool RtlTryWriteSram();
[[nodiscard]] inline bool RtlWriteSram() { return RtlTryWriteSram(); }
// Replaces `path`, keeping what it held as `path`.bak.
[[nodiscard]] bool RtlWriteSramImage(const std::string& path, std::span<const uint8_t> image);
// Copies saves/<id>.srm to the current name, once.
void RtlMigrateLegacySram(std::string_view game_id);
