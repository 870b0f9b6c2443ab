/*
 * Runs the chip's registers, plays its tracks and stores its state, all on the one s_msu. Guest
 * writes open a track or seek in the data file; msu1_mix() then draws frames from the track's file
 * through a window, brings them to the device's rate and adds them to the sound. Loading a state
 * opens the track by the same msu_load_track() as a guest's write. Entry points call each other
 * with the audio lock held, so that lock must let its owner take it again.
 */
#include "apu/msu1.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "apu/audio_output.h"
#include "apu/dsp_math.h"
#include "apu/msu1_pack.h"
#include "machine/console/host_services.h"
#include "platform/files.h"
#include "util/switches.h"

namespace {

// Offsets from $2000. Reads and writes mean different things.
enum Register { kStatus = 0, kData = 1, kIdentity = 2 };
enum WrittenRegister { kSeekHigh = 3, kTrackLow, kTrackHigh, kVolume, kControl };

constexpr char kIdentityText[] = "S-MSU1";
constexpr uint8_t kRevision = 1;
constexpr uint8_t kBusyBits = 0xC0;  // Data and audio. We are never busy unless a state says so.

constexpr double kTrackRate = 44100;
constexpr int kFullVolume = 255;

using Magic = std::array<char, 4>;
constexpr Magic kTrackMagic = {'M', 'S', 'U', '1'};
constexpr Magic kSnapshotMagic = {'M', 'S', 'U', 'S'};
constexpr Magic kPlaybackMagic = {'M', 'S', 'U', 'P'};
constexpr uint8_t kRecordVersion = 1;

// Flags of a playback record.
constexpr uint8_t kSavedRequested = 0x01;
constexpr uint8_t kSavedPlaying = 0x02;
constexpr uint8_t kSavedRepeat = 0x04;
constexpr uint8_t kSavedMissing = 0x08;

// The requested track and the mixer's place in it. One that has no file is missing.
struct Track {
  bool missing() const { return requested && !file; }

  bool requested = false;
  // Set only while `file` is open; msu1_mix() reads from the file on that promise.
  bool playing = false;
  platform::File file;
  int64_t data_offset = 0;
  uint64_t length = 0;  // In frames, as are the next two.
  uint64_t loop_point = 0;
  uint64_t consumed = 0;  // Since the start, counting every repeat.
  double phase = 0;
  std::vector<StereoFrame> window;  // Read from the file and not yet consumed.
};

struct Msu1State {
  Msu1Pack pack;
  Track track;
  uint16_t track_number = 0;
  uint8_t track_latch = 0;
  bool repeat = false;
  uint8_t volume = kFullVolume;
  uint8_t busy = 0;

  platform::File data_file;
  bool data_open_tried = false;
  std::array<uint8_t, 4> seek_latch{};
};

Msu1State s_msu;
std::string s_cartridge_path;

// ---- The data file ----

FILE* DataFile() {
  if (!s_msu.data_open_tried) s_msu.data_file = platform::OpenFile(s_msu.pack.DataPath(), "r");
  s_msu.data_open_tried = true;
  return s_msu.data_file.get();
}

uint8_t ReadData() {
  const int byte = DataFile() ? std::fgetc(DataFile()) : EOF;
  return byte == EOF ? 0 : byte;
}

bool SeekData(int64_t offset) {
  return DataFile() && offset >= 0 && platform::Seek(DataFile(), offset);
}

// ---- Tracks ----

bool SeekFrame(Track& track, uint64_t frame) {
  // The strict comparison turns down an empty track and a loop point at or past the end. Behind an
  // 8-byte header, frame 100 is at byte 408.
  return frame < track.length &&
         platform::Seek(track.file.get(), track.data_offset + frame * sizeof(StereoFrame));
}

// Expects a fresh Track: without the magic, loop point and offset keep their zeros and the file
// counts as samples from its first byte.
void OpenTrack(Track& track, const std::string& path) {
  track.file = platform::OpenFile(path, "r");
  if (!track.file) return;
  struct {
    Magic magic;
    uint32_t loop_point;
  } header;
  if (std::fread(&header, sizeof header, 1, track.file.get()) == 1 && header.magic == kTrackMagic) {
    track.loop_point = header.loop_point;
    track.data_offset = sizeof header;
  }
  if (platform::Seek(track.file.get(), 0, SEEK_END)) {
    const int64_t bytes = platform::Tell(track.file.get()) - track.data_offset;
    // A cut last frame is left out: 1,000,010 bytes with a header give 1,000,002 / 4 = 250,000
    // frames.
    track.length = std::max<int64_t>(bytes, 0) / sizeof(StereoFrame);
  }
  // Measuring moved the file to its end. A track without one whole frame fails here and counts as
  // missing.
  if (!SeekFrame(track, 0)) track.file.reset();
}

// Extends the window to `frames`. Where the track ends for good, the rest is silence.
void FillWindow(Track& track, size_t frames) {
  size_t filled = track.window.size();
  if (filled >= frames) return;
  track.window.resize(frames);
  const auto read_more = [&] {
    const size_t count =
        std::fread(&track.window[filled], sizeof(StereoFrame), frames - filled, track.file.get());
    filled += count;
    return count > 0;
  };
  read_more();
  // Goes round as often as a short loop needs. A read that yields nothing ends it, or it could
  // spin forever.
  while (filled < frames && s_msu.repeat && SeekFrame(track, track.loop_point) && read_more()) {
  }
  if (filled == frames) return;
  // A file cut inside a frame has left part of that frame here.
  track.window[filled] = {};
  // The frames already in the window are still mixed by the current msu1_mix(), which tests this
  // only on entry.
  track.playing = false;
}

// Where in its file a track is after `consumed` frames; its length once it has ended.
uint64_t FramePosition(const Track& track, uint64_t consumed) {
  if (consumed < track.length) return consumed;
  if (!s_msu.repeat || track.loop_point >= track.length) return track.length;
  // With length 1000, loop point 200 and 2700 frames consumed: 200 + 1700 % 800 = 300. The test
  // above keeps the divisor from being zero.
  return track.loop_point + (consumed - track.length) % (track.length - track.loop_point);
}

void ResumeTrack(Track& track, const Msu1PlaybackRecord& record) {
  const uint64_t frame = FramePosition(track, record.frames_consumed);
  // SeekFrame() would refuse the position of an ended track, which equals its length.
  if (!platform::Seek(track.file.get(), track.data_offset + frame * sizeof(StereoFrame))) {
    track.file.reset();
    return;
  }
  track.consumed = record.frames_consumed;
  track.phase = record.phase;
  track.playing = frame < track.length && (record.flags & kSavedPlaying);
}

void MixSample(int16_t& out, int a, int b, double fraction) {
  const auto sample = static_cast<int>(std::floor((b - a) * fraction + a));
  // Volume 255 leaves the sample as it is; at 128, 1000 becomes 501. The sum is clamped because
  // `out` already holds other sound.
  out = static_cast<int16_t>(Clamp16(out + s_msu.volume * sample / kFullVolume));
}

uint8_t Status() {
  return s_msu.busy | (s_msu.repeat ? kMsu1Repeating : 0) |
         (s_msu.track.playing ? kMsu1Playing : 0) |
         (s_msu.track.missing() ? kMsu1TrackMissing : 0) | kRevision;
}

Msu1PlaybackRecord PlaybackRecord() {
  const Track& track = s_msu.track;
  // Zeroed so that the reserved bytes pass validation and records can be compared byte by byte.
  Msu1PlaybackRecord record{};
  record.magic = kPlaybackMagic;
  record.version = kRecordVersion;
  record.flags = (track.requested ? kSavedRequested : 0) | (track.playing ? kSavedPlaying : 0) |
                 (s_msu.repeat ? kSavedRepeat : 0) | (track.missing() ? kSavedMissing : 0);
  record.volume = s_msu.volume;
  record.track_latch = s_msu.track_latch;
  record.track = s_msu.track_number;
  record.frames_consumed = track.consumed;
  record.phase = track.phase;
  return record;
}

void AdoptCartridgePath() {
  Msu1Pack& pack = s_msu.pack;
  if (pack.beside_cartridge && pack.base.empty())
    pack.base = Msu1BaseForCartridge(s_cartridge_path);
}

}  // namespace

void msu1_init() {
  const char* setting = SwitchValue("KORVANE_MSU1");
  Msu1Pack pack = FindMsu1Pack(setting ? setting : "");
  ApuLockGuard lock;
  s_msu = {};
  s_msu.pack = std::move(pack);
  AdoptCartridgePath();
  if (!s_msu.pack.enabled) return;
  std::printf("[MSU-1] enabled: base='%s'\n",
              msu1_enabled() ? s_msu.pack.base.c_str() : "(awaiting ROM path)");
}

void msu1_set_rom_path(std::string_view path) {
  ApuLockGuard lock;
  s_cartridge_path = path;
  AdoptCartridgePath();
}

bool msu1_enabled() { return !s_msu.pack.base.empty(); }

uint8_t msu1_read(uint16_t address) {
  if (!msu1_enabled()) return 0;
  ApuLockGuard lock;
  switch (const int offset = address & 7) {
    case kStatus: return Status();
    case kData: return ReadData();
    default: return kIdentityText[offset - kIdentity];
  }
}

void msu1_write(uint16_t address, uint8_t value) {
  if (!msu1_enabled()) return;
  ApuLockGuard lock;
  switch (const int offset = address & 7) {
    case kTrackLow: s_msu.track_latch = value; break;
    // Writing the high byte loads the track: $34 to the low register, then $12 here, loads 0x1234.
    case kTrackHigh: msu_load_track(value << 8 | s_msu.track_latch); break;
    case kVolume: s_msu.volume = value; break;
    case kControl:
      s_msu.repeat = value & kMsu1Repeat;
      // A loaded track waits, stopped, for this write. Stopping keeps its window and place, so
      // playing again goes on from there.
      s_msu.track.playing = (value & kMsu1Play) && s_msu.track.file;
      break;
    default:
      s_msu.seek_latch[offset] = value;
      // The first three bytes only wait; the fourth seeks. 00 01 00 00 goes to offset 256.
      if (offset == kSeekHigh) SeekData(LoadLe<int32_t>(s_msu.seek_latch.data()));
  }
}

void msu_load_track(uint16_t track) {
  if (!msu1_enabled()) return;
  ApuLockGuard lock;
  s_msu.track_number = track;
  s_msu.track = {};
  s_msu.track.requested = true;
  OpenTrack(s_msu.track, s_msu.pack.TrackPath(track));
}

void msu1_set_volume(uint8_t volume) { msu1_write(kVolume, volume); }
void msu1_set_track_number(uint16_t track) {
  if (!msu1_enabled()) return;
  ApuLockGuard lock;
  s_msu.track_latch = track & 0xFF;
  s_msu.track_number = track;
}
void msu1_stop() { msu1_write(kControl, 0); }

void msu1_mix(int16_t* samples, int32_t frames) {
  Track& track = s_msu.track;
  if (!track.playing || frames <= 0) return;
  const double step = kTrackRate / RtlAudioOutputRate();
  const double end = frames * step + track.phase;
  // At 48,000 Hz the step is 0.91875. 480 frames end at 441, so 441 are consumed, while the last
  // output frame, at 440.08, also needs frame 441; the window is filled to 442 and one stays for
  // the next call.
  const auto consumed = static_cast<size_t>(end);
  // Interpolation looks one frame past the last; a slow device steps further than that.
  FillWindow(track, std::max(static_cast<size_t>((frames - 1) * step + track.phase) + 2, consumed));

  for (int i = 0; i < frames; ++i) {
    const double position = i * step + track.phase;
    const auto whole = static_cast<ptrdiff_t>(position);
    const double fraction = position - static_cast<double>(whole);
    const StereoFrame a = track.window[whole], b = track.window[whole + 1];
    MixSample(samples[2 * i], a.left, b.left, fraction);
    MixSample(samples[2 * i + 1], a.right, b.right, fraction);
  }

  track.window.erase(track.window.begin(), track.window.begin() + consumed);
  // Counts on through the silence after the end too, which FramePosition() takes for ended.
  track.consumed += consumed;
  track.phase = end - std::floor(end);
}

void msu1_save_state(Msu1SnapshotRecord* out) {
  ApuLockGuard lock;
  *out = {};
  out->magic = kSnapshotMagic;
  out->version = kRecordVersion;
  out->busy = s_msu.busy;
  out->seek_latch = s_msu.seek_latch;
  if (s_msu.data_file) {
    out->data_open = 1;
    out->data_position = std::max<int64_t>(platform::Tell(s_msu.data_file.get()), 0);
  }
  out->playback = PlaybackRecord();
}

bool msu1_playback_state_valid(const Msu1PlaybackRecord& record) {
  // Repeat goes with any of the others, so it is set aside. 0x07 passes as requested and playing;
  // 0x0A, playing yet missing, does not.
  const uint8_t track_flags = record.flags & ~kSavedRepeat;
  const bool flags_agree = track_flags == 0 || track_flags == kSavedRequested ||
                           track_flags == (kSavedRequested | kSavedPlaying) ||
                           track_flags == (kSavedRequested | kSavedMissing);
  // A negative phase would have msu1_mix() read before its window; NaN fails the comparisons too.
  return record.magic == kPlaybackMagic && record.version == kRecordVersion && flags_agree &&
         record.zero == decltype(record.zero){} && record.phase >= 0 && record.phase < 1;
}

bool msu1_state_valid(std::span<const uint8_t> bytes) {
  if (bytes.size() < sizeof(Msu1SnapshotRecord)) return false;
  const auto record = LoadLe<Msu1SnapshotRecord>(bytes.data());
  return record.magic == kSnapshotMagic && record.version == kRecordVersion &&
         !(record.busy & ~kBusyBits) && record.data_open <= 1 && record.zero_a == 0 &&
         record.zero_b == 0 && msu1_playback_state_valid(record.playback);
}

bool msu1_load_state(std::span<const uint8_t> bytes) {
  if (!msu1_state_valid(bytes) || !msu1_enabled()) return false;
  const auto record = LoadLe<Msu1SnapshotRecord>(bytes.data());
  ApuLockGuard lock;
  s_msu.busy = record.busy;
  s_msu.seek_latch = record.seek_latch;
  s_msu.data_open_tried = false;
  // With no file open in the record, the next read opens it anew at its start. If the seek fails,
  // the attempt counts as made and reads give 0.
  if (!record.data_open || !SeekData(record.data_position)) s_msu.data_file.reset();
  msu1_restore_playback(record.playback);
  return true;
}

void msu1_restore_playback(const Msu1PlaybackRecord& record) {
  if (!msu1_playback_state_valid(record) || !msu1_enabled()) return;
  ApuLockGuard lock;
  s_msu.track = {};
  s_msu.track_number = 0;
  // Has to come before ResumeTrack(), which works out the place in a looping track from it.
  s_msu.repeat = record.flags & kSavedRepeat;
  s_msu.volume = record.volume;
  s_msu.track_latch = record.track_latch;
  if (!(record.flags & kSavedRequested)) return;

  msu_load_track(record.track);
  // A track that was missing when saved stays missing, even if its file has turned up since.
  if (record.flags & kSavedMissing) s_msu.track.file.reset();
  if (s_msu.track.file) ResumeTrack(s_msu.track, record);
}

void msu1_put_back_state(const Msu1SnapshotRecord& kept) {
  if (!msu1_enabled() || !msu1_state_valid(AsBytes(&kept, sizeof kept))) return;
  ApuLockGuard lock;
  s_msu.busy = kept.busy;
  s_msu.seek_latch = kept.seek_latch;
  if (!kept.data_open) {
    if (std::exchange(s_msu.data_file, {})) s_msu.data_open_tried = false;
  } else if (!s_msu.data_file || platform::Tell(s_msu.data_file.get()) != kept.data_position) {
    // A file at the wrong place is only sought in; without one, opening is tried again.
    s_msu.data_open_tried = s_msu.data_file != nullptr;
    if (!SeekData(kept.data_position)) s_msu.data_file.reset();
  }

  // How far the track has played is the sound's, not the guest's.
  Msu1PlaybackRecord now = PlaybackRecord();
  // Progress is made equal before comparing, so a track that merely played on isn't reloaded. One
  // that ended meanwhile differs in its playing flag and is loaded again at the kept place.
  now.frames_consumed = kept.playback.frames_consumed;
  now.phase = kept.playback.phase;
  if (std::memcmp(&now, &kept.playback, sizeof now) != 0) msu1_restore_playback(kept.playback);
}

void msu1_state_absent() {
  ApuLockGuard lock;
  // Volume, repeat, the latches and the data file are left as they are.
  s_msu.track = {};
  s_msu.track_number = 0;
  s_msu.busy = 0;
}
