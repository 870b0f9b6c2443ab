/*
 * Puts a translation's data into the loaded ROM, taken from an image that is built with a patch
 * file and accepted on its digest. ZorLangOnRomLoaded keeps a stock copy and decides whether the
 * image is the game's. ZorLangApply then picks the language, patches, copies, overrides operands
 * and frees the copy. ZorLangOnMachineReady comes last, to split off the saves and add the menu
 * row. The cartridge is not touched until a matching image has been found, so a failure before
 * that leaves g_active and the ROM in English.
 */
#include "game/language.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "achievements/achievements.h"
#include "execution/program/hooks.h"
#include "execution/program/program_sources.h"
#include "game/feature.h"
#include "game/patch.h"
#include "game/rom_digests.h"
#include "host/directories.h"
#include "host/overlay/settings_menu.h"
#include "host/rom_identity.h"
#include "machine/cart/cart.h"
#include "machine/snapshot/saves.h"
#include "platform/files.h"
#include "util/hash.h"
#include "util/ini.h"
#include "util/switches.h"
#include "util/text.h"

namespace {

constexpr char kSettingFile[] = "language.txt";

// Image offsets whose bytes stay as they are.
struct SkipRange {
  uint32_t start, end;
};
// In a LoROM image these 64 bytes hold the title, the checksum and the interrupt vectors, so the
// game keeps its own entry points. The end of a range is not part of it.
constexpr SkipRange kInternalHeader = {0x7FC0, 0x8000};
constexpr SkipRange kSkipBr[] = {kInternalHeader};
constexpr SkipRange kSkipFr[] = {
    kInternalHeader, {0x0000, 0x0005},  // reset hook JML $B4:8000
};
// A JSL is an opcode and three address bytes, so its range starts one past the instruction:
// $87:D026 is offset 0x3D026, and its operand is 0x3D027 to 0x3D029.
constexpr SkipRange kSkipIt[] = {
    kInternalHeader,     //
    {0x34F0, 0x3520},    // text lookup 1 ($80:B4F0)
    {0x35BE, 0x35E0},    // text lookup 2 ($80:B5BE)
    {0x3970, 0x39A0},    // dictionary lookup ($80:B970)
    {0x3BE0, 0x3C00},    // text lookup 3 ($80:BBE0)
    {0x1D5A9, 0x1D5C0},  // text lookup 4 ($83:D5A9)
    {0x3D027, 0x3D02A},  // JSL operand at $87:D026
    {0x75AB, 0x75AE},    // JSL operand at $80:F5AA
    {0xA6F92, 0xA6F95},  // JSL operand at $94:EF91
};
constexpr SkipRange kSkipEs[] = {
    kInternalHeader,   //
    {0x1B08, 0x1B0B},  // JSL operand at $80:9B07
    {0x1C31, 0x1C34},  // JSL operand at $80:9C30
};

// Instructions whose changed operand reaches the game as an override, so that their routines can
// stay compiled. They are declared in sites.txt.
struct OperandSite {
  uint32_t address;
  uint32_t operand_size;

  // Maps a LoROM address to its image offset: the low 15 bits stay, and the bank moves down one
  // bit to close the gap of bit 15. The mask drops the top bank bit, so banks $07 and $87 agree.
  // $87:B4F7 gives 0x34F7 | 0x38000 = 0x3B4F7.
  constexpr uint32_t offset() const { return (address & 0x7FFF) | (address >> 1 & 0x3F8000); }
  constexpr uint32_t end() const { return offset() + 1 + operand_size; }
  // The caller must have checked that the image reaches end().
  uint16_t OperandIn(ByteSpan image) const {
    return image[offset() + 1] | (operand_size == 2 ? image[offset() + 2] << 8 : 0);
  }
};
constexpr OperandSite kOperands[] = {
    {0x80B4F3, 1}, {0x80B4F5, 2}, {0x80B4FA, 1}, {0x80B5C0, 1}, {0x80B5C2, 2},
    {0x80B5C7, 1}, {0x80BBE1, 1}, {0x80BBE3, 2}, {0x80BBE8, 1}, {0x83D5A9, 1},
    {0x87B4F7, 2}, {0x87B500, 2}, {0x87B509, 2}, {0x87B512, 2}, {0x87B527, 2},
};

// The Italian patches keep their dictionary beyond the image's end, behind lookups that we skip.
// It is moved back to where the game's own lookups find it.
void relocate_it(std::span<uint8_t> rom, ByteSpan patched) {
  constexpr uint32_t kBlock = 0x188000, kBlockSize = 0xE00, kBlockHome = 0x77000;
  constexpr uint32_t kPointers = 0x180000, kWords = 0x180200;
  constexpr uint32_t kWordsHome = 0x60000, kPointersHome = 0x63400;
  // Pointers count from the start of their table. The words move from 0x200 after it to 0x3400
  // before it, a change of -0x3600, which is 0xCA00 in 16 bits. Pointer 0x0210 becomes 0xCC10, or
  // -0x33F0, and so reaches 0x63400 - 0x33F0 = 0x60010.
  constexpr uint16_t kPointerShift = 0xCA00;
  // Testing the farthest byte on each side covers the lower offsets used below as well.
  if (patched.size() < kBlock + kBlockSize || rom.size() < kBlockHome + kBlockSize) return;
  std::copy_n(&patched[kBlock], kBlockSize, &rom[kBlockHome]);

  const auto pointer = [&](int n) { return LoadLe<uint16_t>(&patched[kPointers + 2 * n]); };
  uint32_t end = kWords;
  // A word is a length byte and that many bytes, so end settles one past the last word: a word at
  // 0x180210 of length 5 moves it to 0x180216. Pointers outside the word area are ignored.
  for (int n = 0; n < 256; ++n)
    if (const uint32_t word = kPointers | pointer(n); word >= end && word < kBlock)
      end = word + 1 + patched[word];
  // The words have 0x3400 bytes before the relocated pointer table; more would run into it.
  if (end - kWords > kPointersHome - kWordsHome) {
    std::fputs("[lang] dictionary too large to relocate\n", stderr);
    return;
  }
  std::copy(&patched[kWords], &patched[end], &rom[kWordsHome]);
  for (int n = 0; n < 256; ++n)
    StoreLe<uint16_t>(&rom[kPointersHome + 2 * n], pointer(n) + kPointerShift);
}

struct Language {
  const char* code;
  const char* label;
  std::span<const SkipRange> skip;
  bool headered = false;  // The patch was made for an image with a copier header.
  bool expands = false;
  void (*relocate)(std::span<uint8_t> rom, ByteSpan patched) = nullptr;
};
// The position is the menu index, and English must stay first: kEnglish and IndexOf's fallback
// both mean entry 0.
constexpr Language kLanguages[] = {
    {"en", "English"},
    {"pt-BR", "Portugues (Brasil)", kSkipBr},
    {"fr", "Francais", kSkipFr, false, true},
    {"it", "Italiano", kSkipIt, false, true, relocate_it},
    {"it-b", "Italiano (nomi in inglese)", kSkipIt, false, true, relocate_it},
    {"es", "Espanol", kSkipEs, true},
};
constexpr const Language* kEnglish = &kLanguages[0];

// The host's image without a copier header, used as the base for patching and for comparing
// operands. ZorLangOnRomLoaded fills it and ZorLangApply empties it when done.
ByteArray g_stock;
bool g_is_the_game = false;
const Language* g_active = kEnglish;

std::string wanted_code() {
  if (const char* code = SwitchText("ZOR_LANG")) return code;
  const std::string text = ReadSettingText(kSettingFile, 63);
  const std::string code = text.substr(0, text.find_first_of(" \t\r\n"));
  return code.empty() ? kEnglish->code : code;
}

const Language* FindLanguage(std::string_view code) {
  const auto* found = std::ranges::find(kLanguages, code, &Language::code);
  return found == std::end(kLanguages) ? nullptr : found;
}

// The one release of a translation that the build knows, from lines of "code digest credit".
struct Release {
  std::optional<Sha256Digest> digest;
  std::string credit;
};

Release ReleaseOf(const Language& language) {
  // Each read takes its field off the front of the line, so the order must be code, digest, then
  // the rest as credit. A language without a line gets no digest, and Translate then tries no
  // patch.
  for (TextCursor cursor = kLanguageReleases; auto line = NextLine(cursor);) {
    if (NextPossiblyQuotedString(*line) != language.code) continue;
    const std::string_view digest = Trim(NextPossiblyQuotedString(*line));
    return {ParseSha256(digest), std::string(Trim(*line))};
  }
  return {};
}

// Tries every patch in the folder, for one that makes the image with that digest.
std::optional<ByteArray> FindPatchedImage(const Language& language, const Sha256Digest& digest) {
  constexpr uint64_t kLargestPatchFile = 0xFFFFFF;
  const size_t header = language.headered ? kCopierHeaderSize : 0;
  // Such a patch counts its offsets from the copier header, so blank bytes stand in for one while
  // it is applied and are cut off again before hashing.
  ByteArray source(header);
  Append(source, g_stock);
  const std::string folder = korvane_install_dir_path("languages").value_or("");
  for (const std::string& name : platform::ListFolder(folder)) {
    const std::string path = folder + "/" + name;
    if (!StringEndsWithNoCase(name, ".ips") || platform::FileSize(path) > kLargestPatchFile)
      continue;
    auto image = cp_patch_apply(source, ReadFileBytes(path).value_or(ByteArray()));
    if (!image || image->size() < header) continue;
    image->erase(image->begin(), image->begin() + header);
    if (sha256_compute(*image) == digest) return image;
  }
  return std::nullopt;
}

// The operand sites are held back for every language, opcode included: their bytes stay stock, and
// OverrideOperands delivers the difference.
bool Protected(const Language& language, uint32_t offset) {
  for (const SkipRange& range : language.skip)
    if (offset >= range.start && offset < range.end) return true;
  return std::ranges::any_of(kOperands, [&](const OperandSite& site) {
    return offset >= site.offset() && offset < site.end();
  });
}

// Gives the number of bytes that it copied.
size_t CopyIntoCartridge(const Language& language, ByteSpan patched, Cart& cart) {
  size_t copied = 0;
  for (uint32_t i = 0; i < std::min<size_t>(patched.size(), cart.rom_image_size); ++i) {
    if (patched[i] == cart.rom[i] || Protected(language, i)) continue;
    cart.rom[i] = patched[i];
    ++copied;
  }
  // Beyond the image the buffer holds mirrors of it, which an expanded image may replace.
  if (language.expands && patched.size() > cart.rom_image_size && patched.size() <= cart.rom_size) {
    std::ranges::copy(patched.subspan(cart.rom_image_size), cart.rom + cart.rom_image_size);
    copied += patched.size() - cart.rom_image_size;
  }
  // Has to follow the loop above, which would otherwise overwrite the moved dictionary with what
  // the patched image holds there. Its bytes are not in the count.
  if (language.relocate) language.relocate({cart.rom, cart.rom_image_size}, patched);
  return copied;
}

void OverrideOperands(ByteSpan patched) {
  int accepted = 0;
  for (const OperandSite& site : kOperands) {
    if (std::min(patched.size(), g_stock.size()) < site.end()) continue;
    const uint16_t operand = site.OperandIn(patched);
    if (operand == site.OperandIn(g_stock)) continue;
    if (snes_mod_operand_set(site.address, static_cast<int16_t>(operand)))
      ++accepted;
    else
      std::fprintf(stderr, "[lang] operand at $%06X was refused\n", site.address);
  }
  std::fprintf(stderr, "[lang] operands set: %d\n", accepted);
}

// Gives the status line.
std::string Translate(const std::string& code) {
  const Language* language = FindLanguage(code);
  if (!language) return Format("unknown language '%s'; playing in English", code.c_str());
  if (g_stock.empty() || !g_snes || !g_snes->cart->rom)
    return Format("%s: no ROM image yet; playing in English", language->label);
  const Release release = ReleaseOf(*language);
  const auto patched = release.digest ? FindPatchedImage(*language, *release.digest) : std::nullopt;
  if (!patched)
    return Format("%s: no matching patch in languages/ (%s); playing in English", language->label,
                  release.credit.c_str());

  Cart& cart = *g_snes->cart;
  const size_t copied = CopyIntoCartridge(*language, *patched, cart);
  OverrideOperands(*patched);
  // Runs after the copying, since the compiled routines have to be checked against the ROM's final
  // bytes.
  snes_program_sources_apply(nullptr, cart.rom, cart.rom_image_size, "language");
  std::fprintf(stderr, "[lang] native bodies invalidated by the language: %u\n",
               snes_program_sources_invalidated());
  g_active = language;
  return Format("%s (%zu bytes of data)", language->label, copied);
}

void KeepTranslationApart() {
  const std::string folder = Format("saves/%s", g_active->code);
  platform::MakeFolders(folder);
  if (!RtlSetSaveBaseRoot(folder))
    std::fprintf(stderr, "[lang] could not use %s for saves\n", folder.c_str());
  SnesRa_SetBlocked(Format("Achievements need the English game (playing in %s)", g_active->label));
}

int IndexOf(const Language* language) { return language ? language - kLanguages : 0; }

// Changes the file and not g_active: the running game keeps its language until the next launch.
void lang_set(int index) {
  if (static_cast<size_t>(index) < std::size(kLanguages))
    WriteSettingText("lang", kSettingFile, kLanguages[index].code);
}

}  // namespace

void ZorLangOnRomLoaded(ByteSpan file) {
  g_stock.clear();
  Append(g_stock, WithoutCopierHeader(file));
  const Sha256Digest digest = sha256_compute(g_stock);
  g_is_the_game = ParseSha256(kRomSha256) == digest ||
                  std::ranges::any_of(kLanguages, [&](const Language& language) {
                    // A language without a listed digest gives an empty optional, which equals no
                    // digest and so cannot match.
                    return ReleaseOf(language).digest == digest;
                  });
}

bool ZorImageIsTheGame() { return g_is_the_game; }

void ZorLangApply() {
  static bool applied = false;
  // Later calls do nothing; the stock copy that Translate needs is gone by then.
  if (std::exchange(applied, true)) return;
  // A patch is used only when it makes a known translation of the game, so an image that is not
  // the game's never gets the game's operand overrides.
  if (const std::string code = wanted_code(); code != kEnglish->code)
    std::fprintf(stderr, "[lang] %s\n", Translate(code).c_str());
  g_stock = ByteArray();
}

void ZorLangOnMachineReady() {
  if (g_active != kEnglish) KeepTranslationApart();
  std::vector<std::string> choices;
  for (const Language& language : kLanguages) choices.push_back(ToUpper(language.label));
  snes_settings_menu_add({.label = "GAME"});
  // The row shows the language asked for and, through running, the one in play; the two differ
  // when no patch matched.
  snes_settings_menu_add(
      {.kind = SettingKind::kChoice,
       .label = "LANGUAGE",
       .get = [] { return IndexOf(FindLanguage(wanted_code())); },
       .set = lang_set,
       .choices = choices,
       .next_launch = true,
       .running = [] { return IndexOf(g_active); },
       .help = "Needs its .ips in the languages folder. Own saves per language."});
}
