// An MSU-1 track and data file, under any use of the registers and any saved position.
#include "apu/audio_output.h"
#include "apu/msu1.h"
#include "fuzz/fuzzing.h"
#include "platform/process.h"

namespace {

// The input becomes an MSU-1 data file and two tracks, then drives up to 64 steps of register
// reads and writes, playback, track changes and damaged saved states. The steps act on one shared
// player, which msu1_init sets up after the files and the environment variable are in place.
// Listen renders stereo, hence two samples a frame.
void Listen(int frames) {
  std::vector<int16_t> samples(2 * frames);
  RtlRenderAudio(samples.data(), frames, 2);
}

void LoadDamagedState(FuzzedDataProvider& input) {
  Msu1SnapshotRecord record;
  msu1_save_state(&record);
  const std::span bytes(reinterpret_cast<uint8_t*>(&record), sizeof record);
  Require(msu1_state_valid(bytes), "what was saved loads");
  const size_t offset = input.ConsumeIntegralInRange<size_t>(0, bytes.size() - 1);
  // At most eight bytes are overwritten, fewer near the end of the record, and possibly none.
  const size_t length = std::min(bytes.size() - offset, input.ConsumeIntegralInRange<size_t>(0, 8));
  for (uint8_t& byte : bytes.subspan(offset, length)) byte = input.ConsumeIntegral<uint8_t>();
  if (!msu1_load_state(bytes)) msu1_state_absent();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string file = input.ConsumeRandomLengthString();
  WriteInput("pack.msu", AsBytes(file));
  WriteInput("pack-1.pcm", AsBytes(file));
  // A track starts with these four letters, which random input seldom does.
  WriteInput("pack-2.pcm", AsBytes("MSU1" + file));
  platform::SetEnv("KORVANE_MSU1", "pack.msu");
  msu1_init();
  RtlSetAudioOutputRate(input.PickValueInArray({8000, 32040, 44100, 48000, 192000}));

  for (int step = 0; step < 64 && input.remaining_bytes(); ++step) {
    const uint16_t address = input.ConsumeIntegralInRange(kMsu1Status, kMsu1Control);
    switch (input.ConsumeIntegralInRange(0, 4)) {
      case 0: msu1_read(address); break;
      case 1: msu1_write(address, input.ConsumeIntegral<uint8_t>()); break;
      case 2: Listen(input.ConsumeIntegralInRange(1, 2048)); break;
      case 3: LoadDamagedState(input); break;
      default:
        // The mask gives tracks 0 to 3, though only 1 and 2 were written here.
        msu_load_track(address & 3);
        msu1_write(kMsu1Control, input.ConsumeIntegral<uint8_t>());
    }
  }
  return 0;
}
