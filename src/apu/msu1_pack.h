// Where the files of an MSU-1 pack are. Internal to the sound unit.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

struct Msu1Pack {
  std::string DataPath() const;
  std::string TrackPath(uint16_t track) const;

  bool enabled = false;
  bool beside_cartridge = false;
  std::string base;       // Empty until known.
  std::string data_path;  // When the switch named it.
  // The tracks of a detected pack, as they are spelled in its folder.
  std::map<uint16_t, std::string> track_paths;
};

// Interprets a value of KORVANE_MSU1.
Msu1Pack FindMsu1Pack(std::string_view setting);

// The base of the pack that lies beside a cartridge image: its path without the extension.
std::string Msu1BaseForCartridge(std::string_view path);
