// The S-DSP's sample model: one whole stereo frame per call. This is the sound unit's hot loop.
#include <algorithm>
#include <cstring>

#include "apu/dsp_internal.h"
#include "apu/dsp_math.h"
#include "util/compiler.h"

namespace {

// Makes one stereo frame per dsp_cycle() call, either in MixSample() or by running the per-clock
// model for one sample's clocks. MixSample() runs the voices in ascending order, because pitch
// modulation reads the output that the voice before has just stored. Their sums pass through the
// master volume and then the echo. Noise and parity step last, so the voices see the new values in
// the next frame.
constexpr int kLastAttackEnvelope = 2015;
constexpr int8_t kEnterPerClock = INT8_MIN;

struct StereoSum {
  // The chip saturates after every addition.
  void Add(int more_left, int more_right) {
    left = Clamp16(left + more_left);
    right = Clamp16(right + more_right);
  }
  int32_t left = 0;
  int32_t right = 0;
};

// ---- Rates ----

// rate_due() without its division: a bit for each rate that is due, by the global counter.
constexpr auto kRatesDue = [] {
  std::array<uint32_t, kGlobalCounterRange> due{};
  for (int rate = 1; rate < 32; ++rate) {
    const int period = rateValues[rate];
    // The lowest counter value at which the rate is due. Rate 2 has period 1536 and phase 1040:
    // 29680 % 1536 = 496, and 496 + 1040 is 1536.
    const int first = (kGlobalCounterRange - RatePhase(rate)) % period;
    for (int counter = first; counter < kGlobalCounterRange; counter += period) {
      due[counter] |= 1u << rate;
    }
  }
  return due;
}();

// A rate's bit by its period, which is the form that the voices keep.
constexpr auto kRateBit = [] {
  // The periods are all different, so each names one rate: 2048 gives bit 1. Period 0 keeps an
  // empty mask and is never due.
  std::array<uint32_t, rateValues[1] + 1> bits{};
  for (int rate = 1; rate < 32; ++rate) bits[rateValues[rate]] = 1u << rate;
  return bits;
}();

// Without the global counter the call itself counts a sample, so call it at most once per sample
// for each own_counter. Period 1 is then due on every call.
bool StepDue(const Dsp& dsp, unsigned period, uint16_t& own_counter) {
  if (g_dsp_switches.global_counter) [[likely]]
    return kRatesDue[dsp.global_counter] & kRateBit[period];
  if (period == 0 || ++own_counter < period) return false;
  own_counter = 0;
  return true;
}

// ---- Envelopes ----

unsigned EnvelopePeriod(const DspVoice& voice) {
  if (voice.use_gain) return voice.gain_rate;
  if (voice.mode == EnvelopeMode::kSustain) [[likely]]
    return voice.sustain_rate;
  return voice.mode == EnvelopeMode::kDecay ? voice.decay_rate : voice.attack_rate;
}

void dsp_handleGain(DspVoice& voice) {
  int envelope = voice.envelope;
  if (voice.use_gain) {
    envelope = GainStep(envelope, voice.gain_kind, envelope >= kBentGainKnee);
  } else if (voice.mode == EnvelopeMode::kAttack) {
    envelope = AttackStep(envelope, voice.attack_rate == 1);
  } else {
    envelope = ExponentialStep(envelope);
  }
  // Only the stored value is clamped; the mode tests below use the raw one. A fastest attack step
  // from 1024 gives 2048, which is stored as 2047 and ends the attack.
  voice.envelope = std::clamp(envelope, 0, kMaxEnvelope);

  if (voice.mode == EnvelopeMode::kAttack) {
    if (envelope > kLastAttackEnvelope) voice.mode = EnvelopeMode::kDecay;
  } else if (voice.mode == EnvelopeMode::kDecay && envelope < voice.sustain_level) {
    voice.mode = EnvelopeMode::kSustain;
  }
}

void StepEnvelope(const Dsp& dsp, DspVoice& voice) {
  // Release ignores the rates and drops 8 every sample, so it takes 256 samples from 2047 to zero.
  if (voice.mode == EnvelopeMode::kRelease) {
    voice.envelope = ReleaseStep(voice.envelope);
  } else if (voice.use_gain && voice.direct_gain) {
    voice.envelope = voice.direct_level;
  } else if (StepDue(dsp, EnvelopePeriod(voice), voice.rate_counter)) {
    dsp_handleGain(voice);
  }
}

// ---- Voices ----

void KeyOn(Dsp& dsp, int index) {
  DspVoice& voice = dsp.voices[index];
  voice.key_on = 0;
  voice.block_flags = 0;
  voice.next_block = DirectoryBlock(*dsp.ram, dsp.directory + voice.source * 4, false);
  voice.decoded = {};
  voice.envelope = 0;
  voice.mode = EnvelopeMode::kAttack;
  dsp.coverage.cache_valid &= ~(1 << index);
  if (g_dsp_switches.kon_delay == 0) return;

  dsp.kon_delay[index] = g_dsp_switches.kon_delay;
  dsp.registers[kEndx] &= ~(1 << index);
  dsp.endx_pending[index] = 0;
}

void TakeKeys(Dsp& dsp, int index) {
  DspVoice& voice = dsp.voices[index];
  // Keys count only in every second sample. Key-off wins, and key_on then stays set for a later
  // one.
  if (dsp.parity && voice.key_off) {
    voice.mode = EnvelopeMode::kRelease;
  } else if (dsp.parity && voice.key_on) {
    KeyOn(dsp, index);
  }
  // Comes after the keys, so it also silences a voice just keyed on without a delay. A voice in
  // its delay is left alone.
  if (dsp.soft_reset && !dsp.kon_delay[index]) {
    voice.mode = EnvelopeMode::kRelease;
    voice.envelope = 0;
  }
}

void WaitAfterKeyOn(Dsp& dsp, int index) {
  DspVoice& voice = dsp.voices[index];
  voice.envelope = voice.step = 0;
  // A delay of 5 runs out over the five samples after key-on; the fifth decodes the first block
  // but is still silent. Keys are not looked at meanwhile.
  if (--dsp.kon_delay[index] != 0) return;
  voice.counter = 0;
  dsp_decodeBrr(&dsp, index);
}

bool PlayingBlockChanged(const Dsp& dsp, int index) {
  if (!(dsp.coverage.cache_valid & 1 << index)) return false;
  const BrrBlock& cached = dsp.coverage.brr_cache[index];
  // The block being played is the one that ends at next_block. With nine bytes to a block and
  // next_block at 4, it starts at 0xFFFB.
  const size_t end = dsp.voices[index].next_block;
  if (end < kBrrBlockBytes) [[unlikely]]  // The block wraps around the end of RAM.
    return cached != dsp_readBrrBlock(*dsp.ram, end - kBrrBlockBytes);
  return std::memcmp(cached.data(), dsp.ram->data() + end - kBrrBlockBytes, kBrrBlockBytes) != 0;
}

int PitchStep(const Dsp& dsp, int index) {
  const DspVoice& voice = dsp.voices[index];
  if (index == 0 || !voice.pitch_modulation) [[likely]]
    return voice.pitch;
  // The output has 15 bits, so the factor runs from 0 to 2047, with 1024 for no change. An output
  // of 8192 gives 1536, which turns a pitch of 0x1000 into 0x1800.
  const int factor = (dsp.voices[index - 1].output >> 4) + 1024;
  return std::clamp(factor * voice.pitch >> 10, 0, kMaxPitch);
}

// Moves the voice along its sample, which goes on even while it is silent.
void Advance(Dsp& dsp, int index) {
  DspVoice& voice = dsp.voices[index];
  // Must come before the step, while next_block still marks the end of the block being played.
  if (PlayingBlockChanged(dsp, index)) [[unlikely]]
    dsp_refreshBrr(&dsp, index);

  voice.step = PitchStep(dsp, index);
  // The top four bits pick one of the block's 16 samples; the rest is the fraction. 0xF000 +
  // 0x1800 wraps to 0x0800, which is less than the step and so calls for the next block.
  voice.counter += voice.step;
  if (voice.counter < voice.step) dsp_decodeBrr(&dsp, index);  // It has wrapped.

  if (dsp.endx_pending[index] && voice.counter >> 12 >= g_dsp_switches.endx_at) [[unlikely]] {
    dsp.endx_pending[index] = 0;
    dsp.registers[kEndx] |= 1 << index;
  }
}

int Waveform(const Dsp& dsp, const DspVoice& voice) {
  if (voice.noise) [[unlikely]]
    return dsp.noise;
  const size_t counter = voice.counter;
  return Interpolate(&voice.decoded[counter >> 12], counter) >> 1;
}

// One sample of a voice, before its volume.
int RunVoice(Dsp& dsp, int index) {
  DspVoice& voice = dsp.voices[index];
  if (dsp.kon_delay[index]) [[unlikely]] {
    WaitAfterKeyOn(dsp, index);
    return 0;
  }
  Advance(dsp, index);

  if (voice.key_on || voice.key_off || dsp.soft_reset) [[unlikely]] {
    TakeKeys(dsp, index);
    if (dsp.kon_delay[index]) return 0;
  }
  StepEnvelope(dsp, voice);

  const int envelope = voice.envelope;
  const int output = envelope == 0 ? 0 : Waveform(dsp, voice) * envelope >> 11;
  dsp.registers[VoiceRegister(index, kEnvx)] = envelope >> 4;
  dsp.registers[VoiceRegister(index, kOutx)] = output >> 7;
  return output;
}

// ---- Echo and noise ----

using FirValues = std::array<int16_t, kFirTaps>;

// `newest` is the history's entry for tap 7; the oldest, for tap 0, follows it.
int Fir(const FirValues& coefficients, const FirValues& history, unsigned newest) {
  // Laid out twice the ring reads straight through, and all eight taps become one vector product.
  int16_t unrolled[2 * kFirTaps];
  std::memcpy(unrolled, history.data(), sizeof history);
  std::memcpy(unrolled + kFirTaps, history.data(), sizeof history);
  // Tap 7 lands on unrolled[newest + 8], the second copy of the newest entry. With `newest` at
  // most 7, the reads stay within the 16 entries.
  const int16_t* samples = unrolled + newest + 1;
  int sum = 0;
  for (int tap = 0; tap < kFirTaps; ++tap) sum += samples[tap] * coefficients[tap] >> 6;
  const int last = samples[kFirTaps - 1] * coefficients[kFirTaps - 1] >> 6;
  return FinishFir(sum - last, last);
}

void dsp_handleEcho(Dsp& dsp, StereoSum& out, StereoSum input) {
  AudioRam& ram = *dsp.ram;
  const uint16_t address = dsp.echo_start + dsp.echo_offset * kEchoFrameBytes;
  const unsigned newest = dsp.fir_index;
  // Read before the write below to the same address: what is written now comes back one trip round
  // the buffer later.
  dsp.fir_history_left[newest] = ReadEchoSample(ram, address);
  dsp.fir_history_right[newest] = ReadEchoSample(ram, address + 2);
  FirValues coefficients;
  for (int tap = 0; tap < kFirTaps; ++tap) coefficients[tap] = dsp.fir[tap];
  const int left = Fir(coefficients, dsp.fir_history_left, newest);
  const int right = Fir(coefficients, dsp.fir_history_right, newest);
  out.Add(left * dsp.echo_volume_left >> 7, right * dsp.echo_volume_right >> 7);

  if (dsp.echo_writes) {
    input.Add(left * dsp.echo_feedback >> 7, right * dsp.echo_feedback >> 7);
    SetAudioRamWord(ram, address, input.left & ~1);
    SetAudioRamWord(ram, address + 2, input.right & ~1);
  }

  dsp.fir_index = (newest + 1) % kFirTaps;
  ++dsp.echo_offset;
  if (--dsp.echo_countdown == 0) {  // Only here does a new length take hold.
    dsp.echo_countdown = dsp.echo_length;
    dsp.echo_offset = 0;
  }
}

void StepNoise(Dsp& dsp) {
  if (!StepDue(dsp, dsp.noise_rate, dsp.noise_counter)) return;
  // The 15-bit register is kept as a signed value: 1 steps to 0x4000, which is stored as -16384.
  dsp.noise = SignExtend15(NextNoise(dsp.noise));
  dsp.noise_counter = 0;
}

// ---- The whole frame ----

VG_FLATTEN void MixSample(Dsp& dsp) {
  ++dsp.coverage.sample_index;
  dsp.global_counter = NextGlobalCounter(dsp.global_counter);

  StereoSum main, echo;
#pragma GCC unroll 8
  for (int index = 0; index < kDspVoices; ++index) {
    DspVoice& voice = dsp.voices[index];
    const int output = RunVoice(dsp, index);
    voice.output = static_cast<int16_t>(output);

    const int left = output * voice.volume_left >> 6;
    const int right = output * voice.volume_right >> 6;
    main.Add(left, right);
    if (voice.echo) echo.Add(left, right);
  }

  StereoSum out;
  out.Add(main.left * dsp.master_left >> 7, main.right * dsp.master_right >> 7);
  if (dsp.shadow) dsp_shadow_process(dsp.shadow.get(), &dsp, &out.left, &out.right);
  dsp_handleEcho(dsp, out, echo);
  // Muting comes after the echo, so the echo buffer and filter history go on changing during
  // silence.
  if (dsp.mute) out = {};

  StepNoise(dsp);
  dsp.parity = !dsp.parity;
  dsp_output(&dsp, out.left, out.right);
}

void RunPerClockSample(Dsp& dsp) {
  int8_t& flag = dsp.coverage.per_clock;
  if (flag & kEnterPerClock) {
    dsp_clockImportNative(&dsp);
    dsp_beginFallback(&dsp);
    // Clears the sign bit, which asked for the import, but keeps the flag above zero. Later
    // samples then stay with the per-clock model and do not import again.
    flag = static_cast<int8_t>(std::max(flag & ~kEnterPerClock, 1));
  }
  for (int clock = 0; clock < kDspClocksPerSample; ++clock) dsp_clock(&dsp);
}

}  // namespace

void dsp_cycle(Dsp* dsp) {
  ++g_dsp_counts.sample_calls;
  // Once the sample model can be heard again, the next fallback counts as a new one.
  if (!dsp->output_suppressed && !dsp_usesClock(dsp)) dsp->fallback_committed = false;
  if (dsp->coverage.per_clock != 0) [[unlikely]]
    return RunPerClockSample(*dsp);
  MixSample(*dsp);
}
