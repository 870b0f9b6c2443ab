/*
 * Redirects coverage capture into a fresh folder for one run and puts the old setup back
 * afterwards. Start makes the folder, remembers the current variables and capture setting, and
 * then changes both; s_bundle is filled once the variables are set, so a failed start leaves no
 * bundle behind. While s_bundle is set, a second start is refused. Finish has the manifest written
 * and capture closed while the variables still name the bundle's folder, adds the saves and the
 * summary, and then restores what Start remembered.
 */
#include "diagnostics/coverage_bundle.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "execution/coverage/coverage.h"
#include "machine/snapshot/saves.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "util/switches.h"
#include "util/text.h"

namespace {

constexpr size_t kLongestPath = 1023;
constexpr unsigned kFoldersPerSecond = 100;

constexpr std::array kVariables = {"KORVANE_TIER2_MANIFEST", "KORVANE_TIER2_JOURNAL",
                                   "KORVANE_COVERAGE_PROOF_DIR"};
using Values = std::array<std::optional<std::string>, kVariables.size()>;

struct Bundle {
  std::string id;
  std::string folder;
  Values previous_environment;
  bool previous_capture;
};
std::optional<Bundle> s_bundle;

// A letter is recognised by having two cases. Slashes and dots are refused, so a name cannot add a
// folder level to a path; quotes are refused too, so WriteSummary can put the id into JSON
// unescaped.
bool IsPlainName(const char* name) {
  return HasText(name) && std::ranges::all_of(std::string_view(name), [](char c) {
           return ToLower(c) != ToUpper(c) || (c >= '0' && c <= '9') || c == '_' || c == '-';
         });
}

std::optional<std::string> MakeBundleFolder(const char* tag) {
  const std::string base = TextOr(SwitchText("KORVANE_COVERAGE_BUNDLE_DIR"), "coverage_bundles");
  if (!platform::MakeFolders(base)) return std::nullopt;
  const std::string now = platform::FormatLocalTime("%Y%m%d_%H%M%S", std::time(nullptr));
  for (unsigned number = 0; number < kFoldersPerSecond; ++number) {
    const std::string folder =
        Format("%s/%s_%s_p%u_%02u", base.c_str(), tag, now.c_str(), platform::ProcessId(), number);
    if (folder.size() > kLongestPath) break;
    if (platform::MakeNewFolder(folder)) return folder;
    // A name that is already taken is worth another number, up to 99. If nothing exists there, the
    // failure has another cause, which a new number would not cure.
    if (!platform::Exists(folder)) break;
  }
  return std::nullopt;
}

// A variable for which SwitchValue gives null stays nullopt, and WriteEnvironment then passes null
// for it instead of an empty text.
Values ReadEnvironment() {
  Values values;
  for (size_t i = 0; i < kVariables.size(); ++i)
    if (const char* value = SwitchValue(kVariables[i])) values[i] = value;
  return values;
}

bool WriteEnvironment(const Values& values) {
  bool written = true;
  // The &= does not short-circuit, so the other variables are still attempted after one fails. The
  // rollback in Start needs that.
  for (size_t i = 0; i < kVariables.size(); ++i)
    written &= platform::SetEnv(kVariables[i], values[i] ? values[i]->c_str() : nullptr);
  return written;
}

bool copy_save(const std::string& path, const std::string& folder) {
  const std::optional<ByteArray> bytes = ReadFileBytes(path);
  return bytes && platform::WriteWholeFile(folder + "/" + std::string(FileNameOf(path)), *bytes);
}

int CopySaves(const std::string& folder) {
  if (!platform::MakeNewFolder(folder)) return 0;
  // Each true adds one to the count. A save that cannot be read or written adds nothing and does
  // not stop the rest.
  int copied = copy_save(RtlSramFilePath(), folder);
  for (int slot = 0; slot < kNumberedSaveSlots; ++slot)
    copied += copy_save(RtlSaveSlotPath(slot), folder);
  return copied;
}

void WriteSummary(const Bundle& bundle, uint32_t frames, int saves_copied) {
  const std::string path = bundle.folder + "/coverage_proof_summary.json";
  const std::string summary = Format(
      R"({"schema":"SNES coverage proof bundle v1","proof_level":"coverage_bundle_v1",)"
      R"("frames":%u,"saves_copied":%d,"manifest":"tier2_%s.json","journal":"tier2_%s.jsonl"})"
      "\n",
      frames, saves_copied, bundle.id.c_str(), bundle.id.c_str());
  if (!platform::WriteWholeFile(path, AsBytes(summary)))
    fprintf(stderr, "[coverage] unable to write summary: %s\n", path.c_str());
}

}  // namespace

bool SnesCoverageBundleStart(const char* id, const char* tag) {
  if (s_bundle || !IsPlainName(id) || !IsPlainName(tag)) return false;
  const std::optional<std::string> folder = MakeBundleFolder(tag);
  if (!folder) return false;

  const Bundle bundle{id, *folder, ReadEnvironment(), tier2_capture_enabled()};
  const std::string stem = *folder + "/tier2_" + id;
  // The values must follow the order of kVariables: manifest, journal, proof folder.
  if (!WriteEnvironment({stem + ".json", stem + ".jsonl", folder})) {
    WriteEnvironment(bundle.previous_environment);
    return false;
  }
  s_bundle = bundle;
  tier2_capture_set_selection(true);
  tier2_capture_forget_paths();
  fprintf(stderr, "[coverage] normal-play bundle: %s\n", folder->c_str());
  return true;
}

void SnesCoverageBundleFinish(uint32_t frames) {
  if (!s_bundle) return;
  Tier2CoverageWriteDefaultManifest(s_bundle->id.c_str());
  tier2_capture_close();
  WriteSummary(*s_bundle, frames, CopySaves(s_bundle->folder + "/saves"));

  WriteEnvironment(s_bundle->previous_environment);
  tier2_capture_set_selection(s_bundle->previous_capture);
  tier2_capture_forget_paths();
  s_bundle.reset();
}
