// Where the program keeps its files.
//
// Settings, saves and logs live in one folder, which start-up makes the working directory: the
// executable's own, or the data folder that --data-dir names. Files shipped with the program are
// always read beside the executable. Paths of more than 1023 bytes are refused, never cut.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Creates the folder if need be and, once it has proved writable, makes it the data folder.
// Null goes back to having none.
[[nodiscard]] bool korvane_set_data_dir(const char* folder);

// The data folder, absolute and with a trailing separator; null when none is set.
const char* korvane_data_dir();

std::optional<std::string> korvane_exe_path();

// `name` in the data folder, else in the executable's folder. Callers that get nothing use the
// bare name, which lands in the working directory.
std::optional<std::string> korvane_exe_dir_path(std::string_view name);
// That path, or the bare name where there is none.
std::string korvane_data_path(std::string_view name);

// `name` in the executable's folder, whether or not there is a data folder.
std::optional<std::string> korvane_install_dir_path(std::string_view name);

std::optional<std::string> korvane_abspath(const std::string& path);

// Makes the data folder, else the executable's folder, the working directory if it is writable.
[[nodiscard]] bool korvane_anchor_to_exe_dir();

// Copies a shipped file into the data folder, unless the data folder has one of that name.
void SeedFromInstall(const std::string& name);

// Changes to the nearest of the working directory and its two parents that has a config.ini.
void SwitchDirectory();

// Writes `text` as config.ini in the working directory when there is none; failing that, in the
// folder of `program_path`, which then becomes the working directory.
void EnsureConfigIniNextToExe(std::string_view program_path, std::string_view text);
