/*
 * Settles whether capture is on, names its files, and owns the journal stream and the sequence
 * counter. Each setter stores its value and calls RefreshSettings(), the one place that changes
 * g_tier2_capture_active. Names are made on demand by ResolvePaths() and kept until something
 * clears `paths_ready`: a new identity, tier2_capture_forget_paths(), or capture coming on after
 * they were made while it was off. A journal failure lasts until the names are made again.
 */
#include "execution/coverage/coverage_files.h"

#include <cinttypes>
#include <ctime>
#include <optional>
#include <utility>

#include "execution/coverage/coverage.h"
#include "platform/files.h"
#include "platform/process.h"
#include "util/hash.h"
#include "util/switches.h"
#include "util/text.h"

bool g_tier2_capture_active;

namespace {

constexpr size_t kLongestPath = 1023;
constexpr size_t kJournalBuffer = 64 * 1024;
constexpr int kNotGiven = -1;

struct Settings {
  bool computed = false;
  bool by_default = false, selected = false;
  int config = kNotGiven, launch = kNotGiven;
  const char* source = "default";  // What decided.
  void (*checkpoint_hook)() = nullptr;
} g_settings;

struct Identity {
  // Kept already cleaned, because the header prints these strings without escaping them.
  std::string rom, module = "main", program, generation, mapper = "unknown";
  std::string executable;
};

struct Capture {
  Identity identity;
  bool paths_ready = false;
  // Such paths had no folder made and no executable digest taken, so they are made again once
  // capture is on.
  bool paths_made_while_off = false;
  bool keep_old_manifest = false;  // It could not be archived, so the new one needs another name.
  std::string id, manifest_path, journal_path;
  // Never reset, so two captures of one process within the same second still get different names.
  unsigned count = 0;
  platform::File journal;
  bool journal_failed = false;
  uint64_t sequence = 0;
} g_capture;

// Safe inside a JSON string.
std::string Cleaned(std::string_view text, size_t longest) {
  std::string cleaned(CutUtf8(text, longest));
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 text
  // would be taken for control characters.
  for (char& c : cleaned)
    if (c == '\\' || c == '"' || static_cast<unsigned char>(c) < ' ') c = '_';
  return cleaned;
}

// Safe as a file name.
std::string FileTitle(const char* title) {
  // Null and empty titles both become "unknown". "My Game 2!" becomes "My_Game_2_", so different
  // titles may share a folder; the identity in the header tells them apart.
  std::string name(std::string_view(title && *title ? title : "unknown").substr(0, 79));
  for (char& c : name) {
    const bool letter = ToLower(c) >= 'a' && ToLower(c) <= 'z';
    if (!letter && !(c >= '0' && c <= '9') && c != '-') c = '_';
  }
  return name;
}

// "0" counts as not given, so it neither names a file nor switches capture on.
const char* JournalSwitch() {
  const char* path = SwitchText("KORVANE_TIER2_JOURNAL");
  return path && std::string_view(path) != "0" ? path : nullptr;
}

std::optional<bool> EnvironmentSetting() {
  constexpr size_t kLongestWord = 7;
  const char* text = SwitchText("KORVANE_TIER2_CAPTURE");
  if (!text) text = SwitchText("KORVANE_TIER2");
  // A longer text, such as "disabled" with its eight letters, counts as not given and brings no
  // message.
  if (!text || std::string_view(text).size() > kLongestWord) return {};
  const std::optional<bool> value = ParseBool(text);
  if (!value)
    std::fprintf(stderr, "[coverage] invalid boolean '%s'; override ignored\n",
                 ToLower(text).c_str());
  return value;
}

std::pair<bool, const char*> Decide() {
  // Read even when the launch setting decides, so an invalid word is reported either way.
  const std::optional<bool> environment = EnvironmentSetting();
  if (g_settings.launch != kNotGiven) return {g_settings.launch == 1, "launch"};
  if (environment) return {*environment, "environment"};
  // Naming a journal is enough to switch capture on over a configuration of 0, but not over an
  // explicit environment or launch setting.
  if (JournalSwitch()) return {true, "journal environment"};
  if (g_settings.config != kNotGiven) return {g_settings.config == 1, "config"};
  if (g_settings.selected) return {true, "mod"};
  return {g_settings.by_default, "default"};
}

void RefreshSettings() {
  const auto [on, source] = Decide();
  g_settings.source = source;
  // Set before the hook runs: a hook that asks tier2_capture_enabled() would otherwise start this
  // function again.
  g_settings.computed = true;
  // The hook runs while the flag is still true, since writing a manifest does nothing once capture
  // is off.
  if (g_tier2_capture_active && !on) {
    if (g_settings.checkpoint_hook) g_settings.checkpoint_hook();
    tier2_capture_flush();
  }
  if (on && g_capture.paths_made_while_off) g_capture.paths_ready = false;
  g_tier2_capture_active = on;
}

std::string ExecutableDigest() {
  const std::optional<ByteArray> bytes = ReadFileBytes(platform::ExecutablePath());
  // An unreadable file gives an empty digest, and ResolvePaths() then tries again the next time
  // that it makes names.
  return bytes && !bytes->empty() ? ToHex(sha256_compute(*bytes)) : "";
}

// Empty when its folder cannot be made.
std::string ChooseManifestPath(const std::string& file_title) {
  if (const char* chosen = SwitchText("KORVANE_TIER2_MANIFEST")) {
    // The exchange uses the mark up, so only one capture is diverted. "out.json" then becomes
    // "out.json.<id>.json".
    if (!std::exchange(g_capture.keep_old_manifest, false)) return chosen;
    return Format("%s.%s.json", chosen, g_capture.id.c_str());
  }
  const char* chosen_root = SwitchText("KORVANE_COVERAGE_DIR");
  const char* local_data = SwitchText("LOCALAPPDATA");
  const std::string root =
      chosen_root ? chosen_root : Format("%s/korvane-coverage", local_data ? local_data : ".");
  const std::string folder = root + "/" + file_title;
  // While capture is off the path is only worked out, and nothing is created on disk.
  if (g_tier2_capture_active && !platform::MakeFolders(folder)) return "";
  return folder + "/" + g_capture.id + ".json";
}

std::string ChooseJournalPath(const std::string& manifest) {
  if (const char* chosen = JournalSwitch()) return chosen;
  // "a.json" gives "a.jsonl", and "a.out" gives "a.out.jsonl".
  return manifest + (manifest.ends_with(".json") ? "l" : ".jsonl");
}

void ResolvePaths(const char* title) {
  // Must come before the test of `paths_ready`, because computing the settings may clear it.
  const bool on = tier2_capture_enabled();
  Capture& capture = g_capture;
  // Marked ready before the work, so a failure is not retried on every call. The title matters
  // only on the call that makes the names.
  if (std::exchange(capture.paths_ready, true)) return;
  capture.paths_made_while_off = !on;
  capture.journal_failed = false;
  if (on && capture.identity.executable.empty()) capture.identity.executable = ExecutableDigest();

  const std::string file_title = FileTitle(title);
  // Title "My Game" at time 1000 in process 42 gives "My_Game_1000_p42_s1" for the first capture.
  capture.id = Format("%s_%" PRId64 "_p%u_s%u", file_title.c_str(), int64_t{std::time(nullptr)},
                      platform::ProcessId(), ++capture.count);
  capture.manifest_path = ChooseManifestPath(file_title);
  capture.journal_path = ChooseJournalPath(capture.manifest_path);
  if (capture.manifest_path.empty() || capture.manifest_path.size() > kLongestPath ||
      capture.journal_path.size() > kLongestPath) {
    // An empty manifest path makes the manifest writer return at once, and the failed mark keeps
    // the journal from being opened.
    capture.manifest_path.clear();
    capture.journal_path.clear();
    capture.journal_failed = true;
    std::fputs("[coverage] cannot create capture directory/path\n", stderr);
    return;
  }
  std::fprintf(stderr, "[coverage] %s (%s); export: %s\n", on ? "enabled" : "disabled",
               g_settings.source, capture.manifest_path.c_str());
}

// A manifest with a name of the user's choosing would be overwritten by the next capture.
void ArchiveChosenManifest() {
  const std::string& path = g_capture.manifest_path;
  // Still asks about the previous identity, so a file found before the first one is set is not
  // archived.
  if (!SwitchText("KORVANE_TIER2_MANIFEST") || !tier2_capture_has_identity()) return;
  if (!g_capture.paths_ready || !platform::IsFile(path)) return;
  if (platform::RenameOver(path, Format("%s.%s.previous.json", path.c_str(), g_capture.id.c_str())))
    return;
  std::fprintf(stderr, "[coverage] could not archive prior checkpoint: %s\n", path.c_str());
  g_capture.keep_old_manifest = true;
}

void FailJournal(const char* what) {
  std::fprintf(stderr, "[coverage] journal %s failed\n", what);
  g_capture.journal_failed = true;
}

int SettingOrNotGiven(int value) { return value == 0 || value == 1 ? value : kNotGiven; }

}  // namespace

void tier2_capture_set_default_enabled(bool enabled) {
  g_settings.by_default = enabled;
  RefreshSettings();
}

void tier2_capture_set_selection(bool selected) {
  g_settings.selected = selected;
  RefreshSettings();
}

void tier2_capture_configure(int config, int launch) {
  // Values other than 0 and 1 become "not given" and leave the decision to the weaker settings.
  g_settings.config = SettingOrNotGiven(config);
  g_settings.launch = SettingOrNotGiven(launch);
  RefreshSettings();
}

bool tier2_capture_enabled() {
  if (!g_settings.computed) RefreshSettings();
  return g_tier2_capture_active;
}

void tier2_capture_set_checkpoint_hook(void (*hook)()) { g_settings.checkpoint_hook = hook; }

void tier2_capture_set_identity(std::string_view rom_sha256, std::string_view module_id,
                                std::string_view program_digest, std::string_view mapper) {
  // The order matters: the old journal is closed and the old manifest archived while the old id,
  // path and identity still stand; only then are the names given up and the identity replaced.
  tier2_capture_close();
  ArchiveChosenManifest();
  g_capture.paths_ready = false;
  tier2_capture_clear_costs();
  Identity& identity = g_capture.identity;
  identity.rom = Cleaned(rom_sha256, 64);
  identity.module = Cleaned(module_id, 127);
  identity.program = Cleaned(program_digest, 64);
  identity.mapper = Cleaned(mapper, 31);
}

void tier2_capture_set_build_digest(std::string_view generation_digest) {
  // Does not start a new capture: headers written from now on carry the digest under the same id.
  g_capture.identity.generation = Cleaned(generation_digest, 64);
}

bool tier2_capture_has_identity() { return !g_capture.identity.rom.empty(); }

const std::string& tier2_capture_manifest_path(const char* title) {
  ResolvePaths(title);
  return g_capture.manifest_path;
}

const std::string& tier2_capture_journal_path(const char* title) {
  ResolvePaths(title);
  return g_capture.journal_path;
}

std::FILE* tier2_capture_journal(const char* title) {
  if (!tier2_capture_enabled()) return nullptr;
  ResolvePaths(title);
  if (g_capture.journal_failed) return nullptr;
  if (g_capture.journal) return g_capture.journal.get();

  // Opened at the first line and for appending, so a journal of a chosen name keeps what it
  // already holds.
  g_capture.journal = platform::OpenFile(g_capture.journal_path, "a");
  if (g_capture.journal) {
    // The C library allows this only before any other operation on the stream.
    std::setvbuf(g_capture.journal.get(), nullptr, _IOFBF, kJournalBuffer);
  } else {
    std::fprintf(stderr, "[coverage] cannot open journal: %s\n", g_capture.journal_path.c_str());
    // Remembered so that the message is not repeated for each new row.
    g_capture.journal_failed = true;
  }
  return g_capture.journal.get();
}

void tier2_capture_flush() {
  if (g_capture.journal && !g_capture.journal_failed && std::fflush(g_capture.journal.get()) != 0)
    FailJournal("flush");
}

void tier2_capture_close() {
  if (g_capture.journal && !platform::Close(std::move(g_capture.journal))) FailJournal("close");
}

void tier2_capture_forget_paths() {
  tier2_capture_close();
  g_capture.paths_ready = false;
}

bool tier2_capture_journal_failed() { return g_capture.journal_failed; }
// The first number is 1. A new identity does not restart the count, so numbers rise throughout the
// process.
uint64_t tier2_capture_next_sequence() { return ++g_capture.sequence; }

void tier2_capture_write_header(std::FILE* out, const char* title, bool discovery) {
  // Makes the id if there is none yet, so it must come before the id is printed.
  ResolvePaths(title);
  const Identity& identity = g_capture.identity;
  // Ends after a comma with the object still open, so the caller has to add at least one member
  // and the closing brace.
  std::fprintf(
      out,
      "{\"schema\":\"korvane tier2 %s v2\",\"capture_id\":\"%s\",\"rom_title\":\"%s\","
      "\"sequence\":%" PRIu64
      ",\"identity\":{\"rom_sha256\":\"%s\",\"module_id\":\"%s\",\"program_digest\":\"%s\","
      "\"build_digest\":\"%s\",\"generation_digest\":\"%s\",\"mapper\":\"%s\"},",
      discovery ? "discovery" : "coverage", g_capture.id.c_str(),
      Cleaned(title ? title : "unknown", 127).c_str(), g_capture.sequence, identity.rom.c_str(),
      identity.module.c_str(), identity.program.c_str(), identity.executable.c_str(),
      identity.generation.c_str(), identity.mapper.c_str());
}
