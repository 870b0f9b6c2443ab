// Finding the player's cartridge image.
//
// A file that was named (on the command line, or by lying beside the executable) is the player's
// decision, and runs with a warning even if it is not the expected dump. Without one, the path
// remembered in rom.cfg and then a file picker are tried, and only the expected dump will do.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "host/dialogs.h"
#include "host/game_host.h"
#include "host/rom_identity.h"

// Whether both of the descriptor's digests are well formed.
bool DecodeRomIdentity(const GameHost& game);

// The descriptor's catalogue and a row for the game's own image. Valid until the next call.
std::span<const RomCatalogEntry> HostBuildRomCatalog(const GameHost& game);

RomExpectation ExpectedRom(const GameHost& game, std::span<const RomCatalogEntry> catalog);

// The descriptor's rom_file_name in one of the program's folders; empty when it is in none.
std::string FindRomBesideExe(const GameHost& game);

// Whether the picker and message boxes may be shown.
void korvane_launcher_set_interactive(bool interactive);

struct ResolvedRom {
  std::string path;
  bool verified = false;
  std::string sha256;  // Of an unverified image, which keeps its battery RAM apart.
};

// Settles on `named` or, when that is empty, on a remembered or picked file, and remembers it.
// Chooses the battery file for it (machine/snapshot/saves.h). Nothing, after saying why, when there
// is no usable one.
std::optional<ResolvedRom> korvane_launcher_resolve_rom_identity(
    const std::string& named, const RomExpectation& expected,
    PickedFile (*picker)() = korvane_pick_rom_file);

// The path in rom.cfg; empty when there is none.
std::string korvane_rom_cache_read();
bool korvane_rom_cache_write(const std::string& path);

bool korvane_rom_is_readable(const std::string& path);
