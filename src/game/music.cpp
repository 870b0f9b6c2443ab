/*
 * Plays MSU-1 tracks in place of the game's songs by hooking its sound code.
 * ZorMusicOnMachineReady probes which songs have a track, and arms the hooks if a pack is present
 * and wanted. ZorMusicStart then swaps in a silent song and starts the track, ZorMusicCommand
 * mirrors stops, pauses and fades, and ZorMusicTick moves the volume. The three share s_playing,
 * and each asks FrameIsReal before it touches the MSU-1.
 */
#include "game/music.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <utility>

#include "apu/audio_output.h"
#include "apu/msu1.h"
#include "execution/program/hooks.h"
#include "game/feature.h"
#include "host/directories.h"
#include "host/overlay/settings_menu.h"
#include "machine/console/runtime.h"
#include "platform/process.h"
#include "util/switches.h"
#include "util/text.h"

namespace {

constexpr char kSettingFile[] = "music.txt";
constexpr uint32_t kSites[] = {0x0ADDEC, 0x008463, 0x008494};

constexpr uint8_t kFirstSong = 0x10, kLastSong = 0x44, kSilentSong = 0x30;
constexpr int kReplaceableSongs = kLastSong - kFirstSong;  // All but the silent one.
constexpr uint8_t kSongsPlayedOnce[] = {0x1E, 0x27, 0x28, 0x31, 0x36, 0x37};
constexpr double kFullVolume = 255;

// The sound driver's commands, and its variables.
enum Command : uint8_t { kStop = 0xF0, kStopToo = 0xF2, kPause, kResume, kFadeIn, kFadeOut };
constexpr uint16_t kFadeRates = 0x03C2, kSongAsked = 0xFFFD;

// Indexed by song number; with 256 entries a lookup by any byte is valid. The silent song's bit is
// never set.
std::bitset<256> s_present;
bool s_log = false;

struct Playing {
  uint8_t track = 0;  // 0: none.
  double volume = kFullVolume;
  double target = kFullVolume;
  double step = 0;  // Of a fade, for each tick.
  int64_t last_command = -1;
} s_playing;

VG_PRINTF(1, 2) void Log(const char* format, ...) {
  if (!s_log) return;
  va_list arguments;
  va_start(arguments, format);
  std::fprintf(stderr, "[music] f=%d %s\n", snes_frame_counter, FormatV(format, arguments).c_str());
  va_end(arguments);
}

// False in a frame that run-ahead will take back. Otherwise first catches up with a load or rewind,
// which restores the MSU-1 behind our back. A stopped track was left at volume 0, a paused one not.
bool FrameIsReal() {
  static uint64_t generation = 0;
  // Comes before the generation is noted, so that a load first seen in a speculative frame is
  // still caught up with in the next real one.
  if (RtlSpeculativeFrame()) return false;
  if (std::exchange(generation, RtlStateGeneration()) != RtlStateGeneration()) {
    Msu1SnapshotRecord state = {};
    msu1_save_state(&state);
    const auto track = static_cast<uint8_t>(state.playback.track);
    const double volume = state.playback.volume;
    // The rebuilt record has its target at the present volume and no step, so a fade that was
    // under way does not go on.
    s_playing = volume > 0 && s_present[track] ? Playing{track, volume, volume} : Playing{};
  }
  return true;
}

bool PlaysOnce(uint8_t song) { return std::ranges::count(kSongsPlayedOnce, song); }

void Play() {
  msu1_write(kMsu1Control, kMsu1Play | (PlaysOnce(s_playing.track) ? 0 : kMsu1Repeat));
}

// The exact volume is kept and just the written byte is rounded; if the rounded value were kept, a
// fade with a step below 0.5 would stall.
void set_volume(double volume) {
  s_playing.volume = volume;
  msu1_set_volume(static_cast<uint8_t>(volume + 0.5));
}

void LoadTrack(uint8_t song) {
  msu1_set_track_number(song);
  msu_load_track(song);
}

void StartTrack(uint8_t song) {
  // Play reads the track from here, so this comes first. The last command's key is carried over,
  // so that the repeat guard in ZorMusicCommand still holds within this frame.
  s_playing = {.track = song, .last_command = s_playing.last_command};
  set_volume(kFullVolume);
  LoadTrack(song);
  Play();
  Log("song $%02X from track %u%s", song, song, PlaysOnce(song) ? " (once)" : "");
}

void stop_track() {
  // The exchange clears the track inside the argument, which is evaluated even when logging is
  // off.
  Log("stop track %u", std::exchange(s_playing.track, 0));
  msu1_stop();
  set_volume(0);
}

void StartFade(bool out, uint16_t rate) {
  constexpr double kFadeLength = 55040;  // The driver counts this down by the rate, once a frame.
  if (rate == 0) {
    s_playing.step = 0;
    return set_volume(s_playing.target = kFullVolume);
  }
  // A rate of 0x0100 takes 55040 / 256 = 215 frames, a step of about 1.19 each. The floor of one
  // frame caps the step at 255.
  const double frames = std::max(1.0, kFadeLength / rate);
  s_playing.target = out ? 0 : kFullVolume;
  s_playing.step = kFullVolume / frames;
  Log("fade %s over %.0f frames (rate $%04X)", out ? "out" : "in", frames, rate);
}

// Gives the place where it looked.
std::string ProbePack() {
  constexpr char kSwitch[] = "KORVANE_MSU1";
  const std::string folder = korvane_data_path("music");
  const std::string pack = TextOr(SwitchText(kSwitch), folder.c_str());
  platform::SetEnv(kSwitch, pack.c_str());
  msu1_init();
  if (!msu1_enabled()) return pack;
  for (uint8_t song = kFirstSong; song <= kLastSong; ++song) {
    LoadTrack(song);
    s_present[song] = song != kSilentSong && !(msu1_read(kMsu1Status) & kMsu1TrackMissing);
  }
  msu1_init();  // Leaves no track open.
  return pack;
}

int music_get() { return ReadSettingText(kSettingFile).starts_with("original"); }

void music_set(int original) {
  WriteSettingText("music", kSettingFile, original ? "original\n" : "pack\n");
}

}  // namespace

uint32_t ZorMusicStart(CpuState* cpu, uint32_t) {
  const auto song = static_cast<uint8_t>(cpu->A);
  // Without this the silent number, which has no track, would reach the branch below that stops
  // the music just started.
  if (song == kSilentSong && s_present[g_ram[kSongAsked]]) return 0;  // Our own substitute, again.
  // Done in speculative frames too, so that the game is given the same song in them as in real
  // ones; just the MSU-1 part is skipped.
  if (s_present[song]) cpu->A = WithLowByte(cpu->A, kSilentSong);
  if (!FrameIsReal()) return 0;
  if (s_present[song]) {
    StartTrack(song);
  } else if (s_playing.track) {
    Log("song $%02X has no track: the original plays", song);
    stop_track();
  }
  return 0;
}

uint32_t ZorMusicCommand(CpuState* cpu, uint32_t) {
  if (!FrameIsReal()) return 0;
  const auto command = static_cast<uint8_t>(cpu->A), channel = static_cast<uint8_t>(cpu->X);
  const int64_t key = int64_t{snes_frame_counter} * 256 + channel;  // Once a frame for each.
  // The exchange runs before the other tests, so an ignored call is noted as well. Values below
  // 0xF0 are not commands.
  if (std::exchange(s_playing.last_command, key) == key || !s_playing.track || command < kStop)
    return 0;
  Log("command $%02X", command);
  switch (command) {
    case kStop:
    case kStopToo: stop_track(); break;
    case kPause: msu1_write(kMsu1Control, 0); break;
    case kResume: Play(); break;
    case kFadeIn:
    case kFadeOut: StartFade(command == kFadeOut, WramWord(kFadeRates + channel)); break;
  }
  return 0;
}

uint32_t ZorMusicTick(CpuState*, uint32_t) {
  if (!FrameIsReal() || !s_playing.track || s_playing.step == 0) return 0;
  auto& [track, volume, target, step, last_command] = s_playing;
  // Moves toward the target by at most one step and lands on it exactly: from 1.0 with a step of
  // 1.19, clamping 0 to the range -0.19 to 2.19 gives 0 itself. The equality tests below rely on
  // that.
  set_volume(std::clamp(target, volume - step, volume + step));
  if (volume == target) step = 0;
  if (volume == 0) stop_track();
  return 0;
}

void ZorMusicOnMachineReady() {
  s_log = SwitchSet("ZOR_MUSIC_LOG");
  // Read once, so that the row can show this launch's choice beside a newer one in the file.
  const int original = music_get();
  const std::string pack = ProbePack();
  const std::string status =
      s_present.none() ? "No music pack"
                       : Format("Music pack: %zu of %d tracks%s", s_present.count(),
                                kReplaceableSongs, original ? ", original music chosen" : "");
  std::fprintf(stderr, "[music] %s (%s)\n", status.c_str(), pack.c_str());

  const bool wanted = s_present.any() && !original;
  for (const uint32_t site : kSites)
    if (!ZorArmSite(site, wanted) && wanted)
      std::fprintf(stderr,
                   "[music] no mod_hook at $%06X in this build; music packs are unavailable\n",
                   site);
  snes_settings_menu_add({.kind = SettingKind::kChoice,
                          .label = "MUSIC",
                          .get = music_get,
                          .set = music_set,
                          .choices = {"PACK", "ORIGINAL"},
                          .next_launch = true,
                          .running = [original] { return original; },
                          .help = s_present.any()
                                      ? "Pack: the imported tracks. Original: the SNES music."
                                      : "No pack imported: the SNES music plays."});
}
