/*
 * Runs the S-DSP one clock at a time, 32 clocks to a stereo frame. On each clock dsp_clock() takes
 * the global step, then up to three voice steps from kSchedule, then the echo step, and at clock
 * 27 it sends out the finished frame. The steps hand values on through single latches in
 * DspClockState that all eight voices share, so a result depends on the exact order of steps.
 * dsp_clockImportNative() builds this state from the sample model's in the middle of a sample,
 * replaying whatever steps the pipeline would already have taken.
 */
#include "apu/dsp_clock.h"

#include <algorithm>
#include <cstring>

#include "apu/dsp_internal.h"
#include "apu/dsp_math.h"

namespace {

constexpr int kLeft = 0;
constexpr int kRight = 1;
constexpr int kKeyOnDelay = 5;
constexpr int kGroupSamples = 4;
// A position has 12 fraction bits, so one group of four samples spans $4000.
constexpr int kGroupDistance = kGroupSamples << 12;  // In units of a voice's position.
// Byte 0 of a block is its header. The groups start at bytes 1, 3, 5 and 7, two bytes each.
constexpr int kLastBrrOffset = 7;
constexpr int kFastestRate = 31;
constexpr int kOutputClock = 27;

// Reads the model's own copy of the registers, which Publish() keeps equal to the copy that
// dsp_read() returns.
uint8_t Register(const DspClockState& state, int voice, DspVoiceRegister name) {
  return state.registers[VoiceRegister(voice, name)];
}

// The registers of a left and right pair lie a row apart.
int Volume(const DspClockState& state, DspGlobalRegister left, int side) {
  return static_cast<int8_t>(state.registers[left + side * 0x10]);
}

// What the chip writes to a register, the SPC700 can read.
void Publish(Dsp& dsp, int address, uint8_t value) {
  dsp.registers[address] = dsp.clock.registers[address] = value;
}

// ---- BRR ----

void FetchBrr(Dsp& dsp, int index) {
  const DspClockVoice& voice = dsp.clock.voices[index];
  // Latches the header and the first byte of the group. The second byte is read later, in
  // brr_decode4(), so a driver's write between the two clocks still reaches it.
  dsp.clock.brr_header = (*dsp.ram)[voice.brr_address];
  dsp.clock.brr_byte = (*dsp.ram)[static_cast<uint16_t>(voice.brr_address + voice.brr_offset)];
}

// Decodes one group into the ring over its four oldest samples. The ring holds samples doubled, so
// the predictor's two inputs are halved on the way in.
void brr_decode4(Dsp& dsp, int index) {
  const DspClockState& state = dsp.clock;
  DspClockVoice& voice = dsp.clock.voices[index];
  const uint8_t bytes[2] = {
      state.brr_byte, (*dsp.ram)[static_cast<uint16_t>(voice.brr_address + voice.brr_offset + 1)]};
  for (int i = 0; i < kGroupSamples; ++i) {
    const int slot = voice.ring_position + i;
    const auto back = [&](int distance) {
      // The ring length is added before the subtraction to keep the index positive: from slot 0,
      // one sample back is slot 11.
      return voice.ring[(slot + kClockRingSamples - distance) % kClockRingSamples] >> 1;
    };
    const int residual = BrrResidual(state.brr_header, bytes[i / 2], i % 2);
    voice.ring[slot] = 2 * BrrPredict(BrrFilter(state.brr_header), residual, back(1), back(2));
  }
  // The position now names the oldest of the twelve samples, which is where Waveform() counts from
  // and where the next group will land.
  voice.ring_position = (voice.ring_position + kGroupSamples) % kClockRingSamples;
}

// Steps past the group just decoded. True when that leaves a block with END.
bool NextBrrGroup(DspClockState& state, DspClockVoice& voice) {
  if (voice.brr_offset < kLastBrrOffset) {
    voice.brr_offset += 2;
    return false;
  }
  const bool end = state.brr_header & kBrrEnd;
  // The header and next_block are the shared latches, so they must belong to this voice when this
  // runs.
  voice.brr_address = end ? state.next_block : voice.brr_address + kBrrBlockBytes;
  voice.brr_offset = 1;
  return end;
}

// ---- Envelopes ----

struct EnvelopeStep {
  // Not yet clamped: a value out of range is what ends the attack.
  int value;
  int rate;
  uint8_t sustain_source;  // Whose top three bits end the decay: ADSR2, or by a quirk GAIN.
};

// ADSR1 comes from the latch that step2() took, while ADSR2 and GAIN are read now, so writes to
// them take effect at different clocks.
EnvelopeStep NextEnvelope(const DspClockState& state, int index) {
  const DspClockVoice& voice = state.voices[index];
  if (state.adsr1 & kAdsrEnabled) {
    const uint8_t adsr2 = Register(state, index, kAdsr2);
    if (voice.mode == ClockEnvelopeMode::kAttack) {
      const int rate = AttackRate(state.adsr1);
      return {AttackStep(voice.envelope, rate == kFastestRate), rate, adsr2};
    }
    const bool decay = voice.mode == ClockEnvelopeMode::kDecay;
    return {ExponentialStep(voice.envelope), decay ? DecayRate(state.adsr1) : adsr2 & kRateMask,
            adsr2};
  }
  const uint8_t gain = Register(state, index, kGain);
  if (!(gain & kGainNotDirect)) return {gain * 16, kFastestRate, gain};
  // As an unsigned number a hidden value below zero is huge, so it counts as past the knee.
  const bool past_knee = static_cast<uint32_t>(voice.hidden_envelope) >= kBentGainKnee;
  return {GainStep(voice.envelope, GainKindOf(gain), past_knee), gain & kRateMask, gain};
}

// The next value is worked out, and can change the mode, on every sample; the rate only decides
// whether it is kept.
void RunEnvelope(DspClockState& state, int index) {
  DspClockVoice& voice = state.voices[index];
  if (voice.mode == ClockEnvelopeMode::kRelease) {
    // Release ignores the rates and steps on every sample.
    voice.envelope = ReleaseStep(voice.envelope);
    return;
  }
  const EnvelopeStep step = NextEnvelope(state, index);
  // Compares the top three bits of an 11-bit level. With $80 in the source, decay ends once the
  // next value lies in $400 to $4FF.
  if (voice.mode == ClockEnvelopeMode::kDecay && step.value >> 8 == step.sustain_source >> 5) {
    voice.mode = ClockEnvelopeMode::kSustain;
  }
  // Kept before clamping and whatever the rate says, because the bent gain looks at this value and
  // not at the envelope.
  voice.hidden_envelope = step.value;
  const int value = std::clamp(step.value, 0, kMaxEnvelope);
  if (value != step.value && voice.mode == ClockEnvelopeMode::kAttack) {
    voice.mode = ClockEnvelopeMode::kDecay;
  }
  if (rate_due(step.rate, state.counter)) voice.envelope = value;
}

// ---- The steps of a voice ----

// The entry is that of the voice before: SRCN is latched a whole voice ahead of its use.
void step1(Dsp& dsp, int index) {
  DspClockState& state = dsp.clock;
  // Must come before SRCN is latched anew, or each voice would play its successor's sample. With
  // DIR at $02 and a source of 3, the entry is at $020C.
  state.directory_entry = (state.dir << 8) + state.srcn * 4;
  state.srcn = Register(state, index, kSrcn);
}

void step2(Dsp& dsp, int index) {
  DspClockState& state = dsp.clock;
  const bool starting = state.voices[index].kon_delay != 0;
  // An entry holds a start and a loop address. A voice in its key-on delay takes the start, and
  // any other takes the loop, for use if its block has END.
  state.next_block = DirectoryBlock(*dsp.ram, state.directory_entry, !starting);
  state.adsr1 = Register(state, index, kAdsr1);
  state.pitch = Register(state, index, kPitchL);
}

void step3a(Dsp& dsp, int index) {
  // Adds to the low byte that step2() latched, so it must run once after each step2().
  dsp.clock.pitch += (Register(dsp.clock, index, kPitchH) & 0x3F) << 8;
}

void step3b(Dsp& dsp, int index) { FetchBrr(dsp, index); }

// During the delay the voice stands still, and three of its samples are used to fill the ring.
void RunKeyOnDelay(DspClockState& state, DspClockVoice& voice) {
  if (voice.kon_delay == kKeyOnDelay) {
    voice.brr_address = state.next_block;
    voice.brr_offset = 1;
    voice.ring_position = 0;
    // The header just fetched is of the old sample. Left in place, an END in it would release the
    // new note in step3c().
    state.brr_header = 0;
  }
  voice.envelope = voice.hidden_envelope = 0;
  // The delay counts 4, 3, 2, 1, 0 and the position is a full group at 3, 2 and 1, which makes
  // step4() decode three groups, or twelve samples. With the pitch at 0 the position then falls
  // back to 0.
  voice.position = --voice.kon_delay % 4 ? kGroupDistance : 0;
  state.pitch = 0;
}

int Waveform(const DspClockState& state, int index) {
  // Doubling moves the 15-bit noise to the top of 16 bits: $4000 becomes -32768.
  if (state.non >> index & 1) return static_cast<int16_t>(state.noise * 2);
  const DspClockVoice& voice = state.voices[index];
  int16_t samples[4];
  for (int i = 0; i < 4; ++i) {
    const int slot = voice.ring_position + (voice.position >> 12) + i;
    samples[i] = voice.ring[slot % kClockRingSamples] >> 1;
  }
  return Interpolate(samples, voice.position) & ~1;
}

void step3c(Dsp& dsp, int index) {
  DspClockState& state = dsp.clock;
  DspClockVoice& voice = state.voices[index];
  // The output latch still holds the voice before, so this must precede the new output below. An
  // output of 16384 gives 512, and a pitch of $1000 then grows by 4096 * 512 >> 10 = 2048.
  if (state.pmon >> index & 1) state.pitch += state.pitch * (state.output >> 5) >> 10;
  if (voice.kon_delay) RunKeyOnDelay(state, voice);

  // Uses the envelope from the last sample, since RunEnvelope() comes at the end of this step.
  state.output = (Waveform(state, index) * voice.envelope >> 11) & ~1;
  voice.envx = voice.envelope >> 4;

  // The voice is cut as soon as the decoder reaches a block with END and no LOOP, before that
  // block has played out.
  const bool last_block = (state.brr_header & (kBrrEnd | kBrrLoop)) == kBrrEnd;
  if (last_block || (state.registers[kFlg] & kFlgSoftReset)) {
    voice.mode = ClockEnvelopeMode::kRelease;
    voice.envelope = 0;
  }
  // Keys are polled on every second sample. Key-on is tested after key-off, so a voice with both
  // starts its attack here.
  if (state.every_other_sample) {
    if (state.koff >> index & 1) voice.mode = ClockEnvelopeMode::kRelease;
    if (state.starting >> index & 1) {
      voice.kon_delay = kKeyOnDelay;
      voice.mode = ClockEnvelopeMode::kAttack;
    }
  }
  if (!voice.kon_delay) RunEnvelope(state, index);
}

// The whole of step 3 in one clock, as voices 1 to 7 take it. For voice 0 the schedule spreads the
// three parts over clocks 22, 25 and 30.
void step3(Dsp& dsp, int index) {
  step3a(dsp, index);
  step3b(dsp, index);
  step3c(dsp, index);
}

void MixVoice(DspClockState& state, int index, int side) {
  const auto volume = static_cast<int8_t>(Register(state, index, side == kLeft ? kVolL : kVolR));
  const int amount = state.output * volume >> 7;
  // The sum is clamped after each voice and not once at the end, so the order of the voices
  // matters when it saturates.
  state.main[side] = Clamp16(state.main[side] + amount);
  if (state.eon >> index & 1) state.echo_input[side] = Clamp16(state.echo_input[side] + amount);
}

void step4(Dsp& dsp, int index) {
  DspClockState& state = dsp.clock;
  DspClockVoice& voice = state.voices[index];
  state.looped = 0;
  if (voice.position >= kGroupDistance) {
    brr_decode4(dsp, index);
    if (NextBrrGroup(state, voice)) state.looped = 1 << index;
  }
  // Drops the group just used up and moves on: $4800 with a pitch of $1000 becomes $0800 + $1000 =
  // $1800.
  voice.position = std::min(voice.position % kGroupDistance + state.pitch, kMaxClockPosition);
  MixVoice(state, index, kLeft);
}

void step5(Dsp& dsp, int index) {
  DspClockState& state = dsp.clock;
  MixVoice(state, index, kRight);
  // Worked out here but published two clocks later by step7().
  state.endx = state.registers[kEndx] | state.looped;
  if (state.voices[index].kon_delay == kKeyOnDelay) state.endx &= ~(1 << index);
}

void step6(Dsp& dsp, int) { dsp.clock.outx = dsp.clock.output >> 8; }

void step7(Dsp& dsp, int index) {
  Publish(dsp, kEndx, dsp.clock.endx);
  dsp.clock.envx = dsp.clock.voices[index].envx;
}

void step8(Dsp& dsp, int index) { Publish(dsp, VoiceRegister(index, kOutx), dsp.clock.outx); }
void step9(Dsp& dsp, int index) { Publish(dsp, VoiceRegister(index, kEnvx), dsp.clock.envx); }

// Slots left out of a schedule row have a null step, which dsp_clock() skips. The order within a
// row counts: at clock 1, step6() must save the output of voice 0 before step3() overwrites it
// with that of voice 1.
struct Slot {
  int voice;
  void (*step)(Dsp& dsp, int voice);
};

// clang-format off
constexpr Slot kSchedule[kDspClocksPerSample][3] = {
    /*  0 */ {{0, step5}, {1, step2}},
    /*  1 */ {{0, step6}, {1, step3}},
    /*  2 */ {{0, step7}, {1, step4}, {3, step1}},
    /*  3 */ {{0, step8}, {1, step5}, {2, step2}},
    /*  4 */ {{0, step9}, {1, step6}, {2, step3}},
    /*  5 */ {{1, step7}, {2, step4}, {4, step1}},
    /*  6 */ {{1, step8}, {2, step5}, {3, step2}},
    /*  7 */ {{1, step9}, {2, step6}, {3, step3}},
    /*  8 */ {{2, step7}, {3, step4}, {5, step1}},
    /*  9 */ {{2, step8}, {3, step5}, {4, step2}},
    /* 10 */ {{2, step9}, {3, step6}, {4, step3}},
    /* 11 */ {{3, step7}, {4, step4}, {6, step1}},
    /* 12 */ {{3, step8}, {4, step5}, {5, step2}},
    /* 13 */ {{3, step9}, {4, step6}, {5, step3}},
    /* 14 */ {{4, step7}, {5, step4}, {7, step1}},
    /* 15 */ {{4, step8}, {5, step5}, {6, step2}},
    /* 16 */ {{4, step9}, {5, step6}, {6, step3}},
    /* 17 */ {{0, step1}, {5, step7}, {6, step4}},
    /* 18 */ {{5, step8}, {6, step5}, {7, step2}},
    /* 19 */ {{5, step9}, {6, step6}, {7, step3}},
    /* 20 */ {{1, step1}, {6, step7}, {7, step4}},
    /* 21 */ {{6, step8}, {7, step5}, {0, step2}},
    /* 22 */ {{0, step3a}, {6, step9}, {7, step6}},
    /* 23 */ {{7, step7}},
    /* 24 */ {{7, step8}},
    /* 25 */ {{0, step3b}, {7, step9}},
    /* 26 */ {},
    /* 27 */ {},
    /* 28 */ {},
    /* 29 */ {},
    /* 30 */ {{0, step3c}},
    /* 31 */ {{0, step4}, {2, step1}},
};
// clang-format on

// ---- Global steps ----

void LatchModulation(DspClockState& state) {
  state.pmon = state.registers[kPmon] & ~1;  // Voice 0 has no voice before it.
}

// Taken once per sample, so a write to NON or EON in mid-sample does not split the voices between
// old and new settings.
void LatchVoiceOptions(DspClockState& state) {
  state.non = state.registers[kNon];
  state.eon = state.registers[kEon];
  state.dir = state.registers[kDir];
}

void GlobalClock(DspClockState& state, int clock) {
  switch (clock) {
    case 27: LatchModulation(state); break;
    case 28: LatchVoiceOptions(state); break;
    case 29:
      state.every_other_sample = !state.every_other_sample;
      // Drops the key-ons that were taken at clock 30 two samples before, so each starts its voice
      // once. The same bit written again in the meantime is absorbed.
      if (state.every_other_sample) state.kon &= ~state.starting;
      break;
    case 30:
      if (state.every_other_sample) {
        state.starting = state.kon;
        state.koff = state.registers[kKoff];
      }
      state.counter = NextGlobalCounter(state.counter);
      if (!state.skip_noise && rate_due(state.registers[kFlg] & kRateMask, state.counter)) {
        state.noise = NextNoise(state.noise);
      }
      // Set by the import, this holds back one noise step while the counter still advances.
      state.skip_noise = 0;
      break;
  }
}

// ---- Echo ----

int FirTap(const DspClockState& state, int tap, int side) {
  // Tap 0 meets the oldest sample and tap 7 the newest, as position + 8 wraps back to the position
  // itself.
  const int sample = state.echo_history[(state.echo_position + 1 + tap) % kFirTaps][side];
  return sample * static_cast<int8_t>(Register(state, tap, kFir)) >> 6;
}

// The taps are spread over clocks 22 to 25, so a coefficient written meanwhile affects just the
// taps still to come.
void AddFirTaps(DspClockState& state, int first, int last) {
  for (int side : {kLeft, kRight}) {
    for (int tap = first; tap <= last; ++tap) state.echo_output[side] += FirTap(state, tap, side);
  }
}

void ReadEcho(DspClockState& state, const AudioRam& ram, int side) {
  state.echo_history[state.echo_position][side] =
      ReadEchoSample(ram, state.echo_address + 2 * side);
}

void WriteEcho(DspClockState& state, AudioRam& ram, int side) {
  if (state.echo_writes)
    SetAudioRamWord(ram, state.echo_address + 2 * side, state.echo_input[side]);
  // Cleared even when writes are off, or the next sample would add to this one.
  state.echo_input[side] = 0;
}

void MixEcho(DspClockState& state, int side) {
  state.main[side] = Clamp16((state.main[side] * Volume(state, kMvolL, side) >> 7) +
                             (state.echo_output[side] * Volume(state, kEvolL, side) >> 7));
}

void FeedBack(DspClockState& state, int side) {
  const int feedback = state.echo_output[side] * static_cast<int8_t>(state.registers[kEfb]) >> 7;
  // The feedback wraps to 16 bits before the clamped sum: -32768 * -128 >> 7 is 32768, which
  // becomes -32768.
  state.echo_input[side] = Clamp16(state.echo_input[side] + static_cast<int16_t>(feedback)) & ~1;
}

void AdvanceEchoOffset(DspClockState& state) {
  // EDL is looked at only at the start of the buffer, so a new length waits until the old one has
  // run out. A length of 0 sends the offset back to 0 each time, which leaves a buffer of one
  // frame.
  if (state.echo_offset == 0) {
    state.echo_length = (state.registers[kEdl] & 0xF) * kEchoFramesPerDelay * kEchoFrameBytes;
  }
  state.echo_offset += kEchoFrameBytes;
  if (state.echo_offset >= state.echo_length) state.echo_offset = 0;
}

void echo_clock(DspClockState& state, AudioRam& ram, int clock) {
  switch (clock) {
    case 22:
      state.echo_position = (state.echo_position + 1) % kFirTaps;
      // Latched for the whole sample: the writes at clocks 29 and 30 go back to the frame read
      // here, although the offset moves on at clock 29.
      state.echo_address = (state.esa << 8) + state.echo_offset;
      ReadEcho(state, ram, kLeft);
      state.echo_output = {};
      AddFirTaps(state, 0, 0);
      break;
    case 23:
      ReadEcho(state, ram, kRight);
      AddFirTaps(state, 1, 2);
      break;
    case 24: AddFirTaps(state, 3, 5); break;
    case 25:
      AddFirTaps(state, 6, 6);
      for (int side : {kLeft, kRight}) {
        // The last tap goes to FinishFir() by itself and must not be added to the running sum
        // first.
        state.echo_output[side] = FinishFir(state.echo_output[side], FirTap(state, 7, side));
      }
      break;
    case 26:
      MixEcho(state, kLeft);
      FeedBack(state, kLeft);
      FeedBack(state, kRight);
      break;
    case 27: MixEcho(state, kRight); break;
    case 29:
      AdvanceEchoOffset(state);
      // The left write obeys the FLG latched at clock 28. The fall-through latches it again for
      // the right write at clock 30.
      WriteEcho(state, ram, kLeft);
      state.esa = state.registers[kEsa];
      [[fallthrough]];
    case 28: state.echo_writes = !(state.registers[kFlg] & kFlgEchoOff); break;
    case 30: WriteEcho(state, ram, kRight); break;
  }
}

void FinishFrame(Dsp& dsp) {
  DspClockState& state = dsp.clock;
  if (state.registers[kFlg] & kFlgMute) state.main = {};
  dsp_output(&dsp, state.main[kLeft], state.main[kRight]);
  state.main = {};
  ++dsp.coverage.sample_index;
}

// ---- Taking over from the sample model ----

ClockEnvelopeMode ImportMode(EnvelopeMode mode) {
  switch (mode) {
    case EnvelopeMode::kAttack: return ClockEnvelopeMode::kAttack;
    case EnvelopeMode::kDecay: return ClockEnvelopeMode::kDecay;
    case EnvelopeMode::kSustain: return ClockEnvelopeMode::kSustain;
    default: return ClockEnvelopeMode::kRelease;
  }
}

// Runs the voice's address and directory latches as the pipeline would have before its step 3.
void LoadVoiceLatches(Dsp& dsp, int index) {
  // step1() works out the entry from the SRCN latched before it. Planting this voice's SRCN and
  // then running step1() for the next voice gives this voice's entry and leaves the next SRCN
  // latched.
  dsp.clock.srcn = Register(dsp.clock, index, kSrcn);
  step1(dsp, (index + 1) % kDspVoices);
  step2(dsp, index);
  step3a(dsp, index);
  step3b(dsp, index);
}

void SkipBrrGroup(Dsp& dsp, int index) {
  LoadVoiceLatches(dsp, index);
  if (NextBrrGroup(dsp.clock, dsp.clock.voices[index])) {
    Publish(dsp, kEndx, dsp.registers[kEndx] | 1 << index);
  }
}

void DecodeBrrGroup(Dsp& dsp, int index) {
  // brr_decode4() needs this voice's header and byte in the latches, which may hold another's.
  // SkipBrrGroup() then fetches them again before it steps.
  FetchBrr(dsp, index);
  brr_decode4(dsp, index);
  SkipBrrGroup(dsp, index);
}

// Fills the ring from the block that the sample model has decoded, so that the next sample is the
// one that it would have made.
void ImportPlayingBlock(Dsp& dsp, int index) {
  const DspVoice& from = dsp.voices[index];
  DspClockVoice& voice = dsp.clock.voices[index];
  // Where the oldest of the next four taps lies, counted from the block's first sample.
  const int position = from.counter + from.pitch - (kBrrKeptSamples << 12);
  // Rounds down to a whole group, but starts no later than sample 4, since twelve of the sixteen
  // must fit. At position $9000 it starts at 4 and leaves $5000; the loop below decodes one more
  // group and ends at $1000.
  const int first = std::min((position >> 12) & ~3, kBrrBlockSamples - kClockRingSamples);
  for (int i = 0; i < kClockRingSamples; ++i) {
    const int source = kBrrKeptSamples + first + i;
    // Rounding down can reach back past the samples that the other model kept; those slots get 0.
    voice.ring[i] = source < 0 ? 0 : static_cast<int16_t>(2 * from.decoded[source]);
  }
  voice.brr_address = from.next_block - kBrrBlockBytes;
  // The first byte of the newest group in the ring. With first at 0 that group is samples 8 to 11,
  // in bytes 5 and 6. SkipBrrGroup() then steps past it.
  voice.brr_offset = 1 + (first + kClockRingSamples - kGroupSamples) / 2;
  SkipBrrGroup(dsp, index);
  for (voice.position = position - first * 0x1000; voice.position >= kGroupDistance;
       voice.position -= kGroupDistance) {
    DecodeBrrGroup(dsp, index);
  }
}

void ImportVoice(Dsp& dsp, int index) {
  const DspVoice& from = dsp.voices[index];
  DspClockVoice& voice = dsp.clock.voices[index];
  voice.envelope = voice.hidden_envelope = from.envelope;
  voice.envx = from.envelope >> 4;
  voice.mode = ImportMode(from.mode);
  // The switch allows the sample model up to 255 samples of delay, but the pipeline's countdown
  // starts at 5.
  voice.kon_delay = std::min<int>(dsp.kon_delay[index], kKeyOnDelay);
  voice.brr_address = from.next_block;
  voice.brr_offset = 1;
  if (from.key_on) dsp.clock.kon |= 1 << index;

  if (voice.kon_delay) {
    // Makes up the groups that the countdown would already have decoded: two with a delay of 2,
    // none with 4 or 5.
    for (int done = kKeyOnDelay - 1; done > voice.kon_delay; --done) DecodeBrrGroup(dsp, index);
  } else if (dsp.coverage.cache_valid >> index & 1) {
    ImportPlayingBlock(dsp, index);
  } else {
    // With no decoded block to copy, a full group of distance makes the first step4() decode one.
    voice.position = kGroupDistance;
  }
}

void dsp_clockImportEcho(Dsp& dsp) {
  DspClockState& state = dsp.clock;
  for (int i = 0; i < kFirTaps; ++i) {
    state.echo_history[i] = {dsp.fir_history_left[i], dsp.fir_history_right[i]};
  }
  // Clock 22 advances the position before it reads, so it starts one behind fir_index: 0 gives 7.
  state.echo_position = (dsp.fir_index + kFirTaps - 1) % kFirTaps;
  state.echo_offset = dsp.echo_offset * kEchoFrameBytes;
  // The length in force is what has passed plus what remains, which may differ from EDL if that
  // was written since.
  state.echo_length = (dsp.echo_offset + dsp.echo_countdown) * kEchoFrameBytes;
  state.esa = dsp.echo_start >> 8;
  state.echo_writes = dsp.echo_writes;
  // The import lands at clock 28, inside a sample whose echo is already done, so the steps at 28
  // to 30 are left out.
  state.echo_idle = 1;
}

}  // namespace

void dsp_clock(Dsp* dsp) {
  dsp_commitFallback(dsp);
  ++g_dsp_counts.reference_clocks;
  DspClockState& state = dsp->clock;
  const int clock = state.clock;
  state.clock = (clock + 1) % kDspClocksPerSample;

  // Goes before the voices because voice 0 runs step3c() at clock 30 and must see the key latches
  // taken on that same clock.
  GlobalClock(state, clock);
  for (const Slot& slot : kSchedule[clock]) {
    if (slot.step) slot.step(*dsp, slot.voice);
  }
  if (!state.echo_idle) {
    echo_clock(state, *dsp->ram, clock);
  } else if (clock == 30) {  // The last echo step of the sample that the other model made.
    state.echo_idle = 0;
  }
  // Must follow the echo step, which mixes the right side on this very clock.
  if (clock == kOutputClock) FinishFrame(*dsp);
}

void dsp_clockReset(Dsp* dsp) {
  DspClockState& state = dsp->clock;
  state = {};
  // Set in the model's copy alone, so a read of FLG does not show these bits.
  state.registers[kFlg] = kFlgSoftReset | kFlgMute | kFlgEchoOff;
  state.noise = kNoiseSeed;
  state.every_other_sample = 1;
  for (DspClockVoice& voice : state.voices) voice.brr_offset = 1;
}

void dsp_clockWrite(Dsp* dsp, uint8_t address, uint8_t value) {
  DspClockState& state = dsp->clock;
  address &= kDspRegisters - 1;
  // The latch is cleared too, or a pending step7() would bring the old flags back.
  if (address == kEndx) state.endx = value = 0;
  if (address == kKon) state.kon = value;
  // OUTX and ENVX have one latch each for all voices, so a write also replaces the value that is
  // waiting to be published.
  if ((address & 0xF) == kOutx) state.outx = value;
  if ((address & 0xF) == kEnvx) state.envx = value;
  Publish(*dsp, address, value);
}

void dsp_clockImportNative(Dsp* dsp) {
  DspClockState& state = dsp->clock;
  state = {};
  // The sample model has just sent out its frame, so this one resumes on the clock after the
  // output.
  state.clock = kOutputClock + 1;
  state.registers = dsp->registers;
  // Until it is first written FLG reads 0, but acts as it does after a reset.
  state.registers[kFlg] |= (dsp->soft_reset ? kFlgSoftReset : 0) | (dsp->mute ? kFlgMute : 0) |
                           (dsp->echo_writes ? 0 : kFlgEchoOff);
  state.counter = dsp->global_counter;
  state.noise = dsp->noise & 0x7FFF;
  state.skip_noise = 1;
  state.every_other_sample = !dsp->parity;
  state.koff = state.registers[kKoff];
  // The latches must be ready before ImportVoice(), whose directory lookups use DIR.
  LatchModulation(state);
  LatchVoiceOptions(state);
  dsp_clockImportEcho(*dsp);
  for (int index = 0; index < kDspVoices; ++index) ImportVoice(*dsp, index);
  // Read after the voices, since importing one can step past an END and publish its flag.
  state.endx = state.registers[kEndx];
  // Voice 0 has its steps 1 to 3b before clock 28. They are replayed last, as the other voices
  // have used the same latches.
  LoadVoiceLatches(*dsp, 0);
}

// Rejects a block whose indices are out of range, where dsp_saveload() would force them into it.
// The size is checked first because the copy takes a whole state.
bool dsp_clock_block_valid(std::span<const uint8_t> block) {
  DspClockState state;
  if (block.size() != sizeof state) return false;
  std::memcpy(&state, block.data(), sizeof state);
  return state.clock < kDspClocksPerSample && state.echo_position < kFirTaps &&
         std::ranges::all_of(state.voices, [](const DspClockVoice& voice) {
           return voice.ring_position < kClockRingSamples &&
                  voice.ring_position % kGroupSamples == 0;
         });
}
