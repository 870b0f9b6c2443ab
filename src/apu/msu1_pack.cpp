/*
 * Turns a setting into the place of an MSU-1 pack and builds the names of its data and track
 * files. FindMsu1Pack sorts the setting into off, beside the cartridge, a named data file, a
 * folder or a bare path prefix. In a folder, track files are grouped by prefix, and the largest
 * group supplies the base and its track paths. DataPath and TrackPath prefer such recorded paths
 * and otherwise form names from the base.
 */
#include "apu/msu1_pack.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/files.h"
#include "util/text.h"

namespace {

constexpr std::string_view kDataExtension = ".msu";
constexpr std::string_view kTrackExtension = ".pcm";
constexpr size_t kMaxPrefixes = 16;

bool IsOneOf(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::ranges::any_of(words, [&](auto word) { return StringEqualsNoCase(text, word); });
}

struct TrackName {
  std::string_view prefix;
  std::string_view digits;
};

// Takes "<prefix>-<digits>.pcm" apart.
std::optional<TrackName> ParseTrackName(std::string_view name) {
  if (!StringEndsWithNoCase(name, kTrackExtension)) return std::nullopt;
  name.remove_suffix(kTrackExtension.size());
  // With the extension gone, the last character that is no digit must be the dash: "a-b-12" splits
  // into "a-b" and "12", while "a-12b", "-12" and "a-" are rejected.
  const size_t dash = name.find_last_not_of("0123456789");
  if (dash == name.npos || name[dash] != '-' || dash == 0 || dash + 1 == name.size()) {
    return std::nullopt;
  }
  return TrackName{name.substr(0, dash), name.substr(dash + 1)};
}

struct Candidate {
  std::string prefix;
  int files = 0;
  std::map<uint16_t, std::string> track_paths;
};

std::vector<Candidate> GroupTracksByPrefix(const std::string& folder) {
  std::vector<Candidate> candidates;
  for (const std::string& file : platform::ListFolder(folder + "/")) {
    const std::optional<TrackName> name = ParseTrackName(file);
    if (!name) continue;
    auto candidate = std::ranges::find(candidates, name->prefix, &Candidate::prefix);
    if (candidate == candidates.end()) {
      // Once 16 prefixes are known a new one is dropped, but files of the known ones still count.
      if (candidates.size() == kMaxPrefixes) continue;
      candidate = candidates.insert(candidate, {std::string(name->prefix), 0, {}});
    }
    ++candidate->files;
    const std::optional<int64_t> track = ParseInteger(name->digits);
    // Only the plain spelling of a number gets an entry: "7" does, while "007" or "70000" adds to
    // the file count alone.
    if (track && *track <= UINT16_MAX && std::to_string(*track) == name->digits) {
      candidate->track_paths[static_cast<uint16_t>(*track)] = folder + "/" + file;
    }
  }
  return candidates;
}

void msu_resolve_base_if_dir(Msu1Pack& pack) {
  if (!platform::IsFolder(pack.base)) return;
  const std::string folder(TrimRight(pack.base, "/\\"));
  std::vector<Candidate> candidates = GroupTracksByPrefix(folder);
  if (candidates.empty()) return;
  // On a tie the prefix met first in the listing wins.
  Candidate& best = *std::ranges::max_element(candidates, {}, &Candidate::files);
  pack.base = folder + "/" + best.prefix;
  pack.track_paths = std::move(best.track_paths);
  std::printf("[MSU-1] pack base auto-detected: %s (%d tracks)\n", pack.base.c_str(), best.files);
}

}  // namespace

std::string Msu1Pack::DataPath() const {
  return data_path.empty() ? Format("%s.msu", base.c_str()) : data_path;
}

std::string Msu1Pack::TrackPath(uint16_t track) const {
  const auto found = track_paths.find(track);
  return found != track_paths.end() ? found->second : Format("%s-%u.pcm", base.c_str(), track);
}

Msu1Pack FindMsu1Pack(std::string_view setting) {
  Msu1Pack pack;
  pack.enabled = !IsOneOf(setting, {"", "0", "off", "false", "none", "no"});
  pack.beside_cartridge = IsOneOf(setting, {"1", "on", "auto", "true"});
  if (!pack.enabled || pack.beside_cartridge) return pack;

  pack.base = setting;
  // The file test lets a folder whose name ends in .msu reach the folder search.
  if (StringEndsWithNoCase(setting, kDataExtension) && platform::IsFile(pack.base)) {
    pack.data_path = setting;
    pack.base.resize(setting.size() - kDataExtension.size());
  } else {
    msu_resolve_base_if_dir(pack);
  }
  return pack;
}

std::string Msu1BaseForCartridge(std::string_view path) {
  // A dot counts only after the last separator: "v1.2/game" stays whole, "v1.2/game.sfc" loses
  // ".sfc".
  const size_t mark = path.find_last_of("./\\");
  const bool has_extension = mark != path.npos && path[mark] == '.';
  return std::string(has_extension ? path.substr(0, mark) : path);
}
