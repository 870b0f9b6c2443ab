/*
 * Settles which cartridge file this run uses and which saves go with it. A named file passes
 * through UseNamedFile, which can let a wrong dump run as unverified; otherwise
 * UseRememberedOrPickedFile goes from the remembered path to the picker until a file verifies or
 * none is chosen. Both rely on CheckAndReport, which logs every verdict but kVerified. The
 * resolver then selects the saves and stores a verified path in rom.cfg for the next run. Its
 * expectation comes from HostBuildRomCatalog and ExpectedRom, in that order.
 */
#include "host/rom_search.h"

#include <cstdio>
#include <vector>

#include "host/directories.h"
#include "machine/snapshot/saves.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "util/text.h"

namespace {

constexpr size_t kSha256Digits = 64;
constexpr size_t kCrc32Digits = 8;
constexpr char kDefaultHint[] =
    "Headered (.smc) and headerless (.sfc) copies of the right dump both work; renaming a file "
    "does not change which dump it is.";

// By RomVerdictCode.
constexpr const char* kVerdictTitles[] = {"", "Wrong ROM", "ROM not recognized",
                                          "Archive, not a ROM", "ROM unreadable"};

// When false, AskForFile does not call the picker and AcceptOfferedFile shows no message box; the
// log still gets its lines.
bool g_rom_prompts_allowed = true;

bool IsHexadecimal(const char* text, size_t digits) {
  const std::string_view view = TextOr(text, "");
  return view.size() == digits && view.find_first_not_of("0123456789abcdefABCDEF") == view.npos;
}

std::string CachePath() { return korvane_data_path("rom.cfg"); }

const char* TitleOf(const RomIdentityVerdict& verdict) {
  return kVerdictTitles[static_cast<int>(verdict.code)];
}

// Takes a copy of the expectation to fill in a name, because an empty game_name would select the
// terse messages and lose the hint.
RomIdentityVerdict CheckAndReport(const std::string& path, RomExpectation expected) {
  if (expected.game_name.empty()) expected.game_name = "This game";
  const RomIdentityVerdict verdict = snes_rom_identity_check_file(path, expected);
  if (verdict.code != RomVerdictCode::kVerified) {
    fprintf(stderr, "[Launcher] %s: '%s'\n[Launcher] %s\n", TitleOf(verdict), path.c_str(),
            verdict.message.c_str());
  }
  return verdict;
}

std::optional<ResolvedRom> UseNamedFile(const std::string& path, const RomExpectation& expected) {
  if (!korvane_rom_is_readable(path)) {
    fprintf(stderr,
            "[Launcher] Cannot open the ROM named on the command line: '%s'\n"
            "[Launcher] Check that the file exists and that this account can read it.\n",
            path.c_str());
    return std::nullopt;
  }
  const RomIdentityVerdict verdict = CheckAndReport(path, expected);
  if (verdict.code == RomVerdictCode::kVerified) return ResolvedRom{path, true};
  // An archive cannot run, but a cartridge's first bytes may happen to look like one's.
  if (verdict.code == RomVerdictCode::kArchive && !verdict.has_header) return std::nullopt;
  // The digest goes along because the resolver hands it to RtlKeepSavesApart.
  return ResolvedRom{path, false, verdict.sha256};
}

bool AcceptOfferedFile(const std::string& path, const RomExpectation& expected) {
  if (!korvane_rom_is_readable(path)) {
    fprintf(stderr, "[Launcher] Cannot open '%s'; it may have been moved or deleted.\n",
            path.c_str());
    return false;
  }
  const RomIdentityVerdict verdict = CheckAndReport(path, expected);
  if (verdict.code == RomVerdictCode::kVerified) return true;
  // Looks again because the file can disappear while it is being checked; in that case the log
  // alone reports it.
  if (g_rom_prompts_allowed && korvane_rom_is_readable(path))
    ShowWarningBox(TitleOf(verdict), verdict.message + "\n\nPlease select the correct ROM file.");
  return false;
}

// Empty, after saying why, when no file was chosen.
std::string AskForFile(PickedFile (*picker)()) {
  const PickedFile picked = g_rom_prompts_allowed ? picker() : PickedFile{};
  if (picked.outcome == PickedFile::Outcome::kCancelled) {
    fputs("[Launcher] No ROM selected - exiting.\n", stderr);
  } else if (picked.outcome == PickedFile::Outcome::kNoPicker) {
    fputs(
        "[Launcher] No usable ROM found, and this run cannot show a file picker.\n"
        "[Launcher] Pass --rom <path>, place the ROM beside the executable, or put its path in "
        "rom.cfg.\n",
        stderr);
  }
  return picked.path;
}

std::optional<ResolvedRom> UseRememberedOrPickedFile(const RomExpectation& expected,
                                                     PickedFile (*picker)()) {
  std::string path = korvane_rom_cache_read();
  // The remembered path gets the first try. Each refusal leads back to the picker, so the loop
  // ends with a verified file or an empty path.
  while (path.empty() || !AcceptOfferedFile(path, expected)) {
    path = AskForFile(picker);
    if (path.empty()) return std::nullopt;
  }
  return ResolvedRom{path, true};
}

}  // namespace

bool DecodeRomIdentity(const GameHost& game) {
  return IsHexadecimal(game.rom_sha256, kSha256Digits) &&
         IsHexadecimal(game.rom_crc32, kCrc32Digits);
}

std::span<const RomCatalogEntry> HostBuildRomCatalog(const GameHost& game) {
  // Static because the returned span points into catalog, and the added row's name into own_name.
  // Both are reused by the next call, so rows from an earlier call must not be kept.
  static std::vector<RomCatalogEntry> catalog;
  static std::string own_name;
  catalog.clear();
  if (game.rom_catalog && game.rom_catalog_count > 0)
    catalog.assign(game.rom_catalog, game.rom_catalog + game.rom_catalog_count);

  const std::string_view sha256 = TextOr(game.rom_sha256, "");
  // The game's own row is added only when the catalog lacks its SHA-256. DescribeWanted can then
  // name the expected dump, and the catalog gets no duplicate.
  if (sha256.size() == kSha256Digits && snes_rom_revision_find_sha256(catalog, sha256) < 0) {
    own_name = game.display_name + (HasText(game.region) ? Format(" (%s)", game.region) : "");
    catalog.push_back(
        {.name = own_name.c_str(), .sha256 = game.rom_sha256, .crc32 = game.rom_crc32});
  }
  return catalog;
}

RomExpectation ExpectedRom(const GameHost& game, std::span<const RomCatalogEntry> catalog) {
  // If either digest is malformed, no SHA-256 is expected, and every readable file then counts as
  // verified.
  return {.sha256 = DecodeRomIdentity(game) ? game.rom_sha256 : "",
          .catalog = catalog,
          .game_name = game.display_name,
          .hint = TextOr(game.rom_hint, kDefaultHint)};
}

std::string FindRomBesideExe(const GameHost& game) {
  if (!HasText(game.rom_file_name)) return {};
  const std::string name = game.rom_file_name;
  // The first readable path wins: beside the executable, then the name as it stands, then the
  // install folder. An empty optional is skipped.
  for (const auto& path :
       {korvane_exe_dir_path(name), std::optional(name), korvane_install_dir_path(name)}) {
    if (path && korvane_rom_is_readable(*path)) return *path;
  }
  return {};
}

void korvane_launcher_set_interactive(bool interactive) { g_rom_prompts_allowed = interactive; }

std::optional<ResolvedRom> korvane_launcher_resolve_rom_identity(const std::string& named,
                                                                 const RomExpectation& expected,
                                                                 PickedFile (*picker)()) {
  // A named path is made absolute because it may go into rom.cfg, which a later run can read from
  // another working directory. If that fails, the path is used as given.
  const std::optional<ResolvedRom> rom =
      named.empty() ? UseRememberedOrPickedFile(expected, picker)
                    : UseNamedFile(korvane_abspath(named).value_or(named), expected);
  if (!rom) return std::nullopt;
  if (rom->verified) {
    RtlUseGameSaves();
  } else {
    // Comes before the warning, so that the paths printed there are asked for after the saves have
    // been set apart.
    RtlKeepSavesApart(rom->sha256);
    fprintf(stderr,
            "[Launcher] Warning: continuing anyway with an unverified ROM; its battery RAM is kept "
            "apart from the game's, in %s, and so are its states, such as %s\n",
            RtlSramFilePath().c_str(), RtlSaveSlotPath(0).c_str());
  }
  // Only a dump that rom.cfg's reader accepts: another would take the place of the one it holds.
  if (rom->verified) korvane_rom_cache_write(rom->path);
  printf("[Launcher] ROM: %s\n", rom->path.c_str());
  return rom;
}

std::string korvane_rom_cache_read() {
  const std::string text = ReadWholeFile(CachePath()).value_or("");
  // Only the first line counts. Cutting at either character also copes with Windows line ends, and
  // without a line end the whole text is the path.
  return text.substr(0, text.find_first_of("\r\n"));
}

bool korvane_rom_cache_write(const std::string& path) {
  // An empty path is refused, which leaves the remembered one in place.
  return !path.empty() && recomp_atomic_file_store(CachePath(), AsBytes(path + "\n"));
}

bool korvane_rom_is_readable(const std::string& path) {
  return platform::OpenFile(path, "r") != nullptr;
}
