// An APU on its own, driven from outside as the S-CPU or the SPC700 would drive it.
#pragma once

#include <cstring>
#include <initializer_list>
#include <vector>

#include "apu/apu.h"
#include "apu/dsp_math.h"
#include "machine/snapshot/save_load_stream.h"
#include "util/bytes.h"

struct DspWrite {
  int address;
  int value;
};

inline constexpr uint16_t kDirectory = 0x0300;
inline constexpr uint16_t kSampleAddress = 0x0400;
inline constexpr uint16_t kProgramAddress = 0x0800;

// One period of a square wave at half of full scale, as a block that loops onto itself.
inline constexpr BrrBlock kSquareBlock = {0xC3, 0x44, 0x44, 0x44, 0x44, 0xCC, 0xCC, 0xCC, 0xCC};

// Sign changes from below zero, per second.
inline double Frequency(std::span<const StereoFrame> frames, double rate = kDspSampleRate) {
  std::vector<size_t> rises;
  for (size_t i = 1; i < frames.size(); ++i) {
    if (frames[i - 1].left < 0 && frames[i].left >= 0) rises.push_back(i);
  }
  return rises.size() < 2 ? 0 : (rises.size() - 1) * rate / (rises.back() - rises.front());
}

class SoundUnit {
 public:
  SoundUnit() { apu_reset(apu); }
  ~SoundUnit() { apu_free(apu); }
  SoundUnit(const SoundUnit&) = delete;

  void Poke(uint16_t address, ByteSpan bytes) {
    for (uint8_t byte : bytes) apu->ram[address++] = byte;
  }

  // Starts the SPC700 on `code`, followed by an endless loop.
  void Start(ByteArray code) {
    code.insert(code.end(), {0x2F, 0xFE});
    Poke(kProgramAddress, code);
    apu->core->pc = kProgramAddress;
  }

  void Write(std::initializer_list<DspWrite> writes) {
    for (const auto& [address, value] : writes) dsp_write(dsp, address, value);
  }

  // Readies a voice to play `blocks` from `address` at pitch $1000 and full gain, and unmutes.
  void SetUpVoice(int voice, ByteSpan blocks, uint16_t address = kSampleAddress) {
    Poke(address, blocks);
    SetAudioRamWord(apu->ram, kDirectory + 4 * voice, address);
    SetAudioRamWord(apu->ram, kDirectory + 4 * voice + 2, address);
    const int base = voice << 4;
    Write({{kFlg, kFlgEchoOff}, {kDir, kDirectory >> 8}, {kMvolL, 127}, {kMvolR, 127}});
    Write({{base + kVolL, 64}, {base + kVolR, 64}, {base + kPitchH, 0x10}, {base + kSrcn, voice}});
    Write({{base + kAdsr1, 0}, {base + kGain, 0x7F}});
  }

  // Runs the whole unit until it has made `count` more frames.
  std::vector<StereoFrame> Listen(size_t count) {
    std::vector<StereoFrame> frames;
    while (frames.size() < count) {
      while (dsp_available(dsp) == 0) apu_runCycles(apu, kDspClocksPerSample);
      frames.push_back(dsp_peek(dsp, 0));
      dsp_advance(dsp, 1);
    }
    return frames;
  }

  ByteArray Save() {
    Stream stream;
    stream.saving = true;
    stream.func = [](SaveLoadStream* self, void* data, size_t length) {
      Append(static_cast<Stream*>(self)->bytes, AsBytes(data, length));
    };
    Transfer(stream);
    return stream.bytes;
  }

  void Load(const ByteArray& bytes) {
    Stream stream;
    stream.bytes = bytes;
    stream.func = [](SaveLoadStream* self, void* data, size_t length) {
      Stream& from = *static_cast<Stream*>(self);
      std::memcpy(data, &from.bytes.at(from.cursor), length);
      from.cursor += length;
    };
    Transfer(stream);
  }

  // As a snapshot does that carries the per-clock flag.
  void HandOverToPerClock() {
    constexpr size_t kFlagOffset = 65580 + 33680 + 8 + 4 + 8 + 588 + 73;
    ByteArray state = Save();
    state[kFlagOffset] = 0x81;
    Load(state);
  }

  Apu* const apu = apu_init();
  Dsp* const dsp = apu->dsp.get();

 private:
  struct Stream : SaveLoadStream {
    ByteArray bytes;
    size_t cursor = 0;
  };

  void Transfer(Stream& stream) {
    apu_saveload(apu, &stream);
    ApuPortSchedule schedule;
    apu_port_sched_save(apu, &schedule);
    SaveLoadBlock(&stream, schedule);
    apu_port_sched_restore(apu, &schedule);
  }
};
