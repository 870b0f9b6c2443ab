// MSU-1: streamed music and a data file behind eight registers at $2000-$2007.
//
// A pack is "<base>.msu" (the data) and "<base>-<n>.pcm" (44,100 Hz 16-bit stereo tracks,
// optionally behind "MSU1" and a loop point). KORVANE_MSU1 turns the chip on and says where the
// pack is:
//   1, on, auto, true    beside the cartridge image, under its name
//   a ".msu" file        that file and the tracks beside it
//   a folder             the name that most of its tracks share
//   anything else        the base itself (0, off, false, none and no turn it off)
//
// Unless msu1_enabled(), everything after it here does nothing and reads return 0. All of it takes
// the audio lock itself, except msu1_mix().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Stops everything and reads KORVANE_MSU1 anew. The cartridge's path is remembered.
void msu1_init();
void msu1_set_rom_path(std::string_view path);
// On, and the pack's base is known.
bool msu1_enabled();

inline constexpr uint16_t kMsu1Status = 0x2000;
inline constexpr uint16_t kMsu1Control = 0x2007;
// Bits of the status register.
inline constexpr uint8_t kMsu1TrackMissing = 0x08;
inline constexpr uint8_t kMsu1Playing = 0x10;
inline constexpr uint8_t kMsu1Repeating = 0x20;
// Bits of the control register.
inline constexpr uint8_t kMsu1Play = 0x01;
inline constexpr uint8_t kMsu1Repeat = 0x02;

uint8_t msu1_read(uint16_t address);
void msu1_write(uint16_t address, uint8_t value);

// For the game layer, which plays music without the guest's help.
void msu_load_track(uint16_t track);
void msu1_set_volume(uint8_t volume);
void msu1_set_track_number(uint16_t track);  // What the track registers hold; loads nothing.
void msu1_stop();                            // Clears playing and repeat.

// Adds the playing track to interleaved stereo frames at the device's rate. Hold the audio lock.
void msu1_mix(int16_t* samples, int32_t frames);

// ---- Save states ----

struct Msu1PlaybackRecord {
  std::array<char, 4> magic;  // "MSUP"
  uint8_t version;
  uint8_t flags;
  uint8_t volume;
  uint8_t track_latch;
  uint16_t track;
  std::array<uint8_t, 6> zero;
  uint64_t frames_consumed;
  double phase;
};
static_assert(sizeof(Msu1PlaybackRecord) == 32);

struct Msu1SnapshotRecord {
  std::array<char, 4> magic;  // "MSUS"
  uint8_t version;
  uint8_t busy;  // As in the status register.
  uint8_t data_open;
  uint8_t zero_a;
  std::array<uint8_t, 4> seek_latch;
  uint32_t zero_b;
  int64_t data_position;
  uint64_t unused;
  Msu1PlaybackRecord playback;
};
static_assert(sizeof(Msu1SnapshotRecord) == 64);

void msu1_save_state(Msu1SnapshotRecord* out);
[[nodiscard]] bool msu1_state_valid(std::span<const uint8_t> record);
[[nodiscard]] bool msu1_playback_state_valid(const Msu1PlaybackRecord& record);
// False when the record is invalid or the chip is off; call msu1_state_absent() then.
[[nodiscard]] bool msu1_load_state(std::span<const uint8_t> record);
void msu1_restore_playback(const Msu1PlaybackRecord& record);
// A state without a record was loaded: the music stops.
void msu1_state_absent();
// Puts back what the guest sees of a record kept a moment ago, for frames run and taken back: the
// registers and the place in the data file. The track is loaded again only where the guest has
// chosen another or changed how it plays; one left alone plays on undisturbed.
void msu1_put_back_state(const Msu1SnapshotRecord& kept);
