// The S-DSP's life, registers, snapshot and output ring. The sound itself is in dsp_sample.cpp.
#include "apu/dsp.h"

#include <algorithm>

#include "apu/dsp_internal.h"
#include "apu/dsp_math.h"
#include "machine/console/host_services.h"
#include "machine/snapshot/save_load_stream.h"
#include "util/switches.h"

// The first dsp_init() of the process fills these. Until then they are all zero, which differs
// from the defaults in ReadSwitches().
DspSwitches g_dsp_switches;

namespace {

DspSwitches ReadSwitches() {
  const int64_t kon_delay = SwitchNumber("KORVANE_DSP_KON_DELAY", 5);
  // The ceiling is that of a byte because Dsp::kon_delay counts each voice's wait in a uint8_t.
  return {.kon_delay = static_cast<int>(std::clamp<int64_t>(kon_delay, 0, UINT8_MAX)),
          .global_counter = SwitchOn("KORVANE_DSP_GLOBAL_COUNTER", true),
          .endx_at = static_cast<int>(SwitchNumber("KORVANE_DSP_ENDX_AT", 4))};
}

// Turns a register byte into the fields that the sample model works with, so that rates are stored
// as periods from rateValues and not as register codes.
void WriteVoiceRegister(DspVoice& voice, int name, uint8_t value) {
  switch (name) {
    case kVolL: voice.volume_left = static_cast<int8_t>(value); break;
    case kVolR: voice.volume_right = static_cast<int8_t>(value); break;
    case kPitchL: voice.pitch = (voice.pitch & 0x3F00) | value; break;
    // Each pitch write replaces its own half and keeps the other. With a pitch of $1234, $56 in
    // the low register gives $1256; $FF in the high one then gives $3F56, as the top two bits are
    // dropped.
    case kPitchH: voice.pitch = (voice.pitch & 0xFF) | (value & 0x3F) << 8; break;
    case kSrcn: voice.source = value; break;
    case kAdsr1:
      voice.attack_rate = rateValues[AttackRate(value)];
      voice.decay_rate = rateValues[DecayRate(value)];
      voice.use_gain = !(value & kAdsrEnabled);
      break;
    case kAdsr2:
      voice.sustain_rate = rateValues[value & kRateMask];
      // The three level bits become a threshold from 256 to 2048: $E0 gives (7 + 1) * 256 = 2048,
      // and $00 still gives 256.
      voice.sustain_level = ((value >> 5) + 1) * 256;
      break;
    case kGain:
      voice.direct_gain = !(value & kGainNotDirect);
      if (voice.direct_gain) {
        // A direct level skips the rate altogether: $40 sets 1024. The kind and rate of an earlier
        // GAIN stay stored but unused until direct_gain is cleared.
        voice.direct_level = value * 16;
      } else {
        voice.gain_kind = GainKindOf(value);
        voice.gain_rate = rateValues[value & kRateMask];
      }
      break;
  }
}

// Bit i goes to voice i as 0 or 1, so $05 sets the flag in voices 0 and 2 and clears it in the
// other six.
void SpreadBits(Dsp& dsp, uint8_t DspVoice::*flag, uint8_t bits) {
  for (int i = 0; i < kDspVoices; ++i) dsp.voices[i].*flag = bits >> i & 1;
}

void WriteGlobalRegister(Dsp& dsp, int address, uint8_t value) {
  switch (address) {
    case kMvolL: dsp.master_left = static_cast<int8_t>(value); break;
    case kMvolR: dsp.master_right = static_cast<int8_t>(value); break;
    case kEvolL: dsp.echo_volume_left = static_cast<int8_t>(value); break;
    case kEvolR: dsp.echo_volume_right = static_cast<int8_t>(value); break;
    case kEfb: dsp.echo_feedback = static_cast<int8_t>(value); break;
    case kPmon: SpreadBits(dsp, &DspVoice::pitch_modulation, value); break;
    case kNon: SpreadBits(dsp, &DspVoice::noise, value); break;
    case kEon: SpreadBits(dsp, &DspVoice::echo, value); break;
    case kKon: SpreadBits(dsp, &DspVoice::key_on, value); break;
    case kKoff: SpreadBits(dsp, &DspVoice::key_off, value); break;
    case kDir: dsp.directory = value << 8; break;
    case kEsa: dsp.echo_start = value << 8; break;
    // A delay of 0 still makes a buffer of one frame, so the length is at least 1.
    case kEdl: dsp.echo_length = std::max((value & 0xF) * kEchoFramesPerDelay, 1); break;
    case kEndx: dsp.registers[kEndx] = 0; break;  // Any write clears it.
    case kFlg:
      dsp.soft_reset = (value & kFlgSoftReset) != 0;
      dsp.mute = (value & kFlgMute) != 0;
      dsp.echo_writes = !(value & kFlgEchoOff);
      dsp.noise_rate = rateValues[value & kRateMask];
      break;
  }
}

// ---- Loaded values: whatever becomes an index, a divisor or a factor is forced into range. ----

void ConfineRate(uint16_t& period) {
  // A period is looked up, not clamped: a number between two entries of the table is as foreign to
  // it as one beyond its end, and becomes 0.
  if (std::ranges::find(rateValues, period) == rateValues.end()) period = 0;
}

// Compares as int and then narrows to T, so both bounds must fit in T.
template <typename T>
void Confine(T& value, int lowest, int highest) {
  value = static_cast<T>(std::clamp<int>(value, lowest, highest));
}

void ConfineSampleModel(Dsp& dsp) {
  for (DspVoice& voice : dsp.voices) {
    for (uint16_t* period :
         {&voice.attack_rate, &voice.decay_rate, &voice.sustain_rate, &voice.gain_rate}) {
      ConfineRate(*period);
    }
    Confine(voice.pitch, 0, kMaxPitch);
    Confine(voice.envelope, 0, kMaxEnvelope);
    Confine(voice.direct_level, 0, kMaxEnvelope);
  }
  ConfineRate(dsp.noise_rate);
  Confine(dsp.global_counter, 0, kGlobalCounterRange - 1);
  dsp.fir_index %= kFirTaps;
  // The count is an unsigned difference, so a read index ahead of the write index shows up as a
  // huge count too: write 5 and read 6 give $FFFFFFFF. Either way the unread frames are dropped.
  if (dsp_available(&dsp) > kDspRingFrames) dsp.ring.read = dsp.ring.write;
}

void ConfinePerClockModel(DspClockState& state) {
  state.clock %= kDspClocksPerSample;
  state.echo_position %= kFirTaps;
  // The bound is wider than a 14-bit register pitch because step3c() adds the pitch modulation to
  // this latch.
  Confine(state.pitch, 0, kMaxClockPosition);
  Confine(state.noise, 0, 0x7FFF);
  Confine(state.output, INT16_MIN, INT16_MAX);
  for (int side : {0, 1}) {
    Confine(state.main[side], INT16_MIN, INT16_MAX);
    Confine(state.echo_input[side], INT16_MIN, INT16_MAX);
    // Part way through the filter this holds a sum of taps that has yet to wrap.
    Confine(state.echo_output[side], kFirTaps * 2 * INT16_MIN, kFirTaps * 2 * INT16_MAX);
  }
  for (DspClockVoice& voice : state.voices) {
    Confine(voice.position, 0, kMaxClockPosition);
    Confine(voice.envelope, 0, kMaxEnvelope);
    // brr_decode4() fills four slots from here without wrapping inside the group, so the position
    // must be a multiple of four: 7 becomes 4.
    voice.ring_position = voice.ring_position % kClockRingSamples & ~3;
  }
}

}  // namespace

std::unique_ptr<Dsp> dsp_init(AudioRam* ram) {
  // A function's static is initialised once, so later calls keep the switches that the first one
  // read.
  [[maybe_unused]] static const DspSwitches& switches = g_dsp_switches = ReadSwitches();
  dsp_perClock();
  auto dsp = std::make_unique<Dsp>();
  // The RAM is borrowed: it must outlive the Dsp. Nothing here applies the power-on values; that
  // takes a dsp_reset().
  dsp->ram = ram;
  dsp->shadow = dsp_shadow_create();
  return dsp;
}

void dsp_reset(Dsp* dsp) {
  // Assigns the base part alone, which empties the output ring as well but leaves the RAM pointer
  // and the shadow in place.
  static_cast<DspMainState&>(*dsp) = {};
  dsp->registers[kEndx] = 0xFF;
  dsp->mute = dsp->soft_reset = 1;
  dsp->noise = SignExtend15(kNoiseSeed);
  dsp->echo_length = dsp->echo_countdown = 1;
  // An envelope register that is never written must act as the 0 that it reads.
  for (DspVoice& voice : dsp->voices) {
    // Zeroed fields would not do: ADSR2 of 0 means a sustain level of 256, and GAIN of 0 means a
    // direct level.
    for (int name : {kAdsr1, kAdsr2, kGain}) WriteVoiceRegister(voice, name, 0);
  }

  dsp->kon_delay = {};
  dsp->global_counter = 0;
  dsp->endx_pending = {};
  // Zeroes per_clock, which hands the voice back to the sample model if the per-clock one was
  // running.
  dsp->coverage = {};
  dsp_clockReset(dsp);

  dsp->output_suppressed = dsp->fallback_committed = false;
  dsp->imported_record = {};
  dsp->imported_frame = -1;
}

void dsp_saveload(Dsp* dsp, SaveLoadStream* stream) {
  // The order and sizes of these blocks are the snapshot's layout, so a block moved or resized no
  // longer matches snapshots already saved.
  stream->func(stream, static_cast<DspMainState*>(dsp), sizeof(DspMainState));
  SaveLoadBlock(stream, dsp->kon_delay);
  SaveLoadBlock(stream, dsp->global_counter);
  SaveLoadBlock(stream, dsp->endx_pending);
  SaveLoadBlock(stream, dsp->clock);
  SaveLoadBlock(stream, dsp->coverage);
  ConfineSampleModel(*dsp);
  ConfinePerClockModel(dsp->clock);
}

void dsp_write(Dsp* dsp, uint8_t address, uint8_t value) {
  address &= kDspRegisters - 1;
  audio_trace_on_reg_write(address, value);
  // The raw byte is stored before the decoding below, so that the ENDX case can replace it with 0.
  dsp->registers[address] = value;

  // The row is the voice or the filter tap, and the column is the register: $35 is ADSR1 of voice
  // 3.
  const int row = address >> 4;
  const int column = address & 0xF;
  if (column <= kGain) {
    WriteVoiceRegister(dsp->voices[row], column, value);
  } else if (column == kFir) {
    dsp->fir[row] = static_cast<int8_t>(value);
  } else {
    WriteGlobalRegister(*dsp, address, value);
  }
  // The sample model's fields are kept up to date even while the per-clock model makes the sound.
  if (dsp_usesClock(dsp)) dsp_clockWrite(dsp, address, value);
}

void dsp_output(Dsp* dsp, int left, int right) {
  if (dsp->output_suppressed) return;
  const StereoFrame frame{static_cast<int16_t>(left), static_cast<int16_t>(right)};
  const bool full = dsp_available(dsp) >= kDspRingFrames;
  // A full ring drops the new frame and keeps the old ones. The indices run freely and are reduced
  // only on access, so kDspRingFrames must divide 2^32 for the slots to stay in step when an index
  // overflows.
  if (!full) dsp->ring.frames[dsp->ring.write++ % kDspRingFrames] = frame;
  audio_trace_on_sample(frame.left, frame.right, full, dsp_available(dsp));
}

uint32_t dsp_advance(Dsp* dsp, uint32_t frames) {
  frames = std::min(frames, dsp_available(dsp));
  dsp->ring.read += frames;
  audio_trace_on_consume(frames, dsp_available(dsp));
  return frames;
}

uint32_t dsp_trimSamples(Dsp* dsp, uint32_t keep) {
  // With 25 frames waiting, a keep of 10 drops 15, and a keep of 30 drops none.
  const uint32_t dropped = dsp_available(dsp) - std::min(keep, dsp_available(dsp));
  dsp->ring.read += dropped;
  return dropped;
}

void dsp_output_ring_save(const Dsp* dsp, DspOutputRing* out) {
  if (dsp && out) *out = dsp->ring;
}

void dsp_output_ring_restore(Dsp* dsp, const DspOutputRing* ring) {
  if (dsp && ring) dsp->ring = *ring;
}

uint32_t dsp_output_ring_write(const Dsp* dsp) { return dsp ? dsp->ring.write : 0; }

void dsp_output_ring_set_write(Dsp* dsp, uint32_t write) {
  if (!dsp) return;
  // The signed difference stays right when the indices overflow: from read $FFFFFFF0, write $10 is
  // 32 ahead and is accepted, while write $FFFFFFE0 is 16 behind and becomes the read index.
  dsp->ring.write = static_cast<int32_t>(write - dsp->ring.read) < 0 ? dsp->ring.read : write;
}

void dsp_set_output_suppressed(Dsp* dsp, bool suppressed) {
  if (!dsp) return;
  dsp->output_suppressed = suppressed;
  dsp_commitFallback(dsp);
}
