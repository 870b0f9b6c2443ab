/*
 * Resolves file paths against two roots, the optional data folder in s_data_dir and the
 * executable's own folder, and moves the working directory to where settings and saves belong.
 * korvane_set_data_dir() has to come before the lookups that are meant to see it, since they read
 * s_data_dir when called. The path lookups pass their results through IfItFits(), so an empty or
 * overlong path comes back as nullopt. SwitchDirectory() and EnsureConfigIniNextToExe() start from
 * the current working directory, so what they find depends on whether it was anchored before.
 */
#include "host/directories.h"

#include <cstdio>
#include <filesystem>

#include "platform/atomic_file.h"
#include "platform/files.h"
#include "util/text.h"

namespace {

constexpr size_t kMaxPathLength = 1023;
constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);
constexpr char kConfigName[] = "config.ini";
constexpr int kFoldersSearchedForConfig = 3;

// Empty when there is no data folder. Otherwise absolute, found writable when set, and ending in a
// separator, so that a file name can simply be appended.
std::string s_data_dir;

bool IsSeparator(char c) { return c == '/' || c == kSeparator; }

// The limit is inclusive and counts bytes: 1023 pass, 1024 give nullopt.
std::optional<std::string> IfItFits(std::string path) {
  if (path.empty() || path.size() > kMaxPathLength) return std::nullopt;
  return path;
}

// `folder` must not be empty, since back() is read unconditionally. Surplus separators go, but a
// lone one stays, as does one right after a colon: with '/' as the separator "/a//" becomes "/a/",
// "/" stays "/", and "C:/" is left as it is.
std::string WithOneSeparator(std::string folder) {
  while (folder.size() > 1 && IsSeparator(folder.back()) && folder[folder.size() - 2] != ':')
    folder.pop_back();
  if (!IsSeparator(folder.back())) folder += kSeparator;
  return folder;
}

// Finds out by creating a file and removing it again. The probe's name is appended as it stands,
// so `folder` needs its trailing separator for the probe to land inside it.
bool IsWritable(const std::string& folder) {
  const std::string probe = folder + ".korvane_write_probe";
  if (!platform::CreateFileAfresh(probe)) return false;
  platform::RemoveFile(probe);
  return true;
}

bool CanRead(const std::string& path) { return platform::OpenFile(path, "r") != nullptr; }

}  // namespace

bool korvane_set_data_dir(const char* folder) {
  if (!folder) {
    s_data_dir.clear();
    return true;
  }
  // Made absolute now, because the working directory may change later and a relative path would
  // then point elsewhere.
  const std::optional<std::string> absolute = korvane_abspath(folder);
  if (!absolute) return false;
  const std::optional<std::string> path = IfItFits(WithOneSeparator(*absolute));
  if (!path) return false;
  // Whether the folders could be made shows in the probe that follows. On failure the earlier data
  // folder stays in force.
  platform::MakeFolders(*path);
  if (!IsWritable(*path)) return false;
  s_data_dir = *path;
  return true;
}

const char* korvane_data_dir() { return s_data_dir.empty() ? nullptr : s_data_dir.c_str(); }

std::optional<std::string> korvane_exe_path() { return IfItFits(platform::ExecutablePath()); }

std::optional<std::string> korvane_exe_dir_path(std::string_view name) {
  if (s_data_dir.empty()) return korvane_install_dir_path(name);
  return IfItFits(s_data_dir + std::string(name));
}

std::string korvane_data_path(std::string_view name) {
  return korvane_exe_dir_path(name).value_or(std::string(name));
}

std::optional<std::string> korvane_install_dir_path(std::string_view name) {
  const std::optional<std::string> executable = korvane_exe_path();
  // A bare file name has no folder part to put `name` into.
  if (!executable || FileNameOf(*executable) == *executable) return std::nullopt;
  return IfItFits(ReplaceFilenameWithNewPath(*executable, name));
}

std::optional<std::string> korvane_abspath(const std::string& path) {
  return path.empty() ? std::nullopt : IfItFits(platform::AbsolutePath(path));
}

bool korvane_anchor_to_exe_dir() {
  const std::optional<std::string> folder = korvane_exe_dir_path("");
  if (!folder) return false;
  // Probed before the move, so that a refusal leaves the working directory as it was.
  if (!IsWritable(*folder)) {
    fprintf(stderr,
            "[Launcher] %s '%s' is not writable; config and saves stay in the current directory.\n",
            s_data_dir.empty() ? "Executable directory" : "Data directory", folder->c_str());
    return false;
  }
  if (!platform::SetWorkingFolder(*folder)) {
    fprintf(stderr, "[Launcher] Could not change directory to '%s'.\n", folder->c_str());
    return false;
  }
  fprintf(stderr, "[Launcher] Config/saves anchored to '%s'.\n", folder->c_str());
  return true;
}

void SeedFromInstall(const std::string& name) {
  const std::optional<std::string> shipped = korvane_install_dir_path(name);
  const std::optional<std::string> own = korvane_exe_dir_path(name);
  // Exists() guards the player's copy, so even an unreadable one is not overwritten. A shipped
  // file that is missing or unreadable is passed over without a message.
  if (s_data_dir.empty() || !shipped || !own || platform::Exists(*own) || !CanRead(*shipped))
    return;
  const std::optional<ByteArray> bytes = ReadFileBytes(*shipped);
  if (bytes && recomp_atomic_file_store(*own, *bytes)) {
    printf("[%s] Copied the shipped %s into the data folder\n", name.c_str(), name.c_str());
  } else {
    fprintf(stderr, "[%s] could not copy the shipped file into the data folder\n", name.c_str());
  }
}

void SwitchDirectory() {
  std::filesystem::path folder = platform::ToPath(platform::WorkingFolder());
  // Started in /a/b/c, this tries /a/b/c, /a/b and /a. At the root parent_path() gives the root
  // again, so the remaining rounds just repeat it. A config.ini that cannot be read does not end
  // the search.
  for (int level = 0; level < kFoldersSearchedForConfig; ++level, folder = folder.parent_path()) {
    if (!CanRead(platform::FromPath(folder / kConfigName))) continue;
    const std::string name = platform::FromPath(folder);
    // At level 0 the file is already in the working directory, so there is nowhere to move. The
    // search ends here even if the move fails.
    if (level > 0 && platform::SetWorkingFolder(name))
      printf("Found config.ini in %s\n", name.c_str());
    return;
  }
}

void EnsureConfigIniNextToExe(std::string_view program_path, std::string_view text) {
  // A file that is there but cannot be read is still the player's.
  if (platform::Exists(kConfigName)) return;
  if (recomp_atomic_file_store(kConfigName, AsBytes(text))) {
    puts("[config.ini] Generated config.ini in the anchored directory");
    return;
  }
  // Saves land in the working directory, and must stay in a data folder even while it is full.
  if (!s_data_dir.empty()) {
    fprintf(stderr, "Warning: could not write default config.ini to %s\n", s_data_dir.c_str());
    return;
  }
  const std::string folder = ReplaceFilenameWithNewPath(program_path, "");
  const std::optional<std::string> path = IfItFits(folder + kConfigName);
  if (folder.empty() || !path) return;
  // A config.ini already in that folder is kept as it is, and the working directory still moves to
  // it.
  if (!platform::Exists(*path)) {
    if (recomp_atomic_file_store(*path, AsBytes(text))) {
      printf("[config.ini] Generated %s\n", path->c_str());
    } else {
      // Saves land in the working directory, so a folder that takes no files must not become it.
      fprintf(stderr, "Warning: could not write default config.ini to %s\n", path->c_str());
      return;
    }
  }
  if (!platform::SetWorkingFolder(folder))
    fprintf(stderr, "Warning: could not chdir to %s\n", folder.c_str());
}
