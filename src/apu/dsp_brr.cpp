// BRR blocks in the sample model.
//
// The chip reads a block four samples at a time, a little ahead of playing them; this model decodes
// all sixteen at once. To stay true for drivers that stream into a playing block, it keeps the
// bytes that it decoded and, when they change, decodes again whatever the chip would not have read
// yet.
#include <algorithm>
#include <cstring>

#include "apu/dsp_internal.h"
#include "apu/dsp_math.h"

namespace {

constexpr int kGroupSamples = 4;
constexpr int kGroupsPerBlock = kBrrBlockSamples / kGroupSamples;

template <int kFilter>
void DecodeSamples(DspVoice& voice, const BrrBlock& block, int first, int old, int older) {
  const uint8_t header = block[0];
#pragma GCC unroll 8
  for (int i = 0; i < kBrrBlockSamples; i += 2) {
    if (i < first) continue;
    const uint8_t byte = block[1 + i / 2];
    older = BrrPredict(kFilter, BrrResidual(header, byte, 0), old, older);
    old = BrrPredict(kFilter, BrrResidual(header, byte, 1), older, old);
    voice.decoded[kBrrKeptSamples + i] = static_cast<int16_t>(older);
    voice.decoded[kBrrKeptSamples + i + 1] = static_cast<int16_t>(old);
  }
  voice.last_sample = static_cast<int16_t>(old);
  voice.second_last_sample = static_cast<int16_t>(older);
}

// Decodes from the even sample `first` to the block's end, after the samples `older` and `old`.
void dsp_decodeBrrTail(DspVoice& voice, const BrrBlock& block, int first, int old, int older) {
  static constexpr decltype(&DecodeSamples<0>) kDecoders[] = {DecodeSamples<0>, DecodeSamples<1>,
                                                              DecodeSamples<2>, DecodeSamples<3>};
  kDecoders[BrrFilter(block[0])](voice, block, first, old, older);
  voice.block_flags = block[0] & (kBrrEnd | kBrrLoop);
}

// The chip keeps twelve samples decoded from where it plays.
int GroupsRead(const DspVoice& voice) {
  return std::max(0, (((voice.counter - voice.step) >> 12) + kClockRingSamples) / kGroupSamples);
}

}  // namespace

BrrBlock dsp_readBrrBlock(const AudioRam& ram, uint16_t address) {
  BrrBlock block;
  if (address <= ram.size() - block.size()) [[likely]] {
    std::memcpy(block.data(), &ram[address], block.size());
  } else {
    for (uint8_t& byte : block) byte = ram[address++];
  }
  return block;
}

void dsp_decodeBrr(Dsp* dsp, int index) {
  DspVoice& voice = dsp->voices[index];
  std::memcpy(&voice.decoded[0], &voice.decoded[kBrrBlockSamples],
              kBrrKeptSamples * sizeof(int16_t));

  if (voice.block_flags & kBrrEnd) {
    voice.next_block = DirectoryBlock(*dsp->ram, dsp->directory + voice.source * 4, true);
    if (!(voice.block_flags & kBrrLoop)) {
      voice.mode = EnvelopeMode::kRelease;
      voice.envelope = 0;
    }
    if (g_dsp_switches.endx_at < 0) dsp->registers[kEndx] |= 1 << index;
  }

  BrrBlock& block = dsp->coverage.brr_cache[index];
  block = dsp_readBrrBlock(*dsp->ram, voice.next_block);
  dsp->coverage.cache_valid |= 1 << index;
  dsp_decodeBrrTail(voice, block, 0, voice.last_sample, voice.second_last_sample);
  if (g_dsp_switches.endx_at >= 0 && (voice.block_flags & kBrrEnd)) dsp->endx_pending[index] = 1;
  voice.next_block += kBrrBlockBytes;
}

void dsp_refreshBrr(Dsp* dsp, int index) {
  DspVoice& voice = dsp->voices[index];
  BrrBlock& cached = dsp->coverage.brr_cache[index];
  DspBrrRecord record{};
  record.sample_index = dsp->coverage.sample_index;
  record.block = voice.next_block - kBrrBlockBytes;
  record.envelope = voice.envelope;
  record.voice = index;
  record.groups_read = GroupsRead(voice);
  record.mode = static_cast<uint8_t>(voice.mode);
  record.flags_before = voice.block_flags;
  record.old_bytes = cached;
  record.new_bytes = cached = dsp_readBrrBlock(*dsp->ram, record.block);

  if (voice.mode == EnvelopeMode::kRelease && voice.envelope == 0) {
    if (!dsp->output_suppressed) ++g_dsp_counts.silent_refreshes;
    return;
  }
  if (record.groups_read < kGroupsPerBlock) {
    const int first = record.groups_read * kGroupSamples;
    const int16_t* next = &voice.decoded[kBrrKeptSamples + first];
    dsp_decodeBrrTail(voice, cached, first, next[-1], next[-2]);
  }
  record.flags_after = voice.block_flags = cached[0] & (kBrrEnd | kBrrLoop);
  if (g_dsp_switches.endx_at >= 0 && ((record.flags_before ^ record.flags_after) & kBrrEnd)) {
    dsp->endx_pending[index] = record.flags_after & kBrrEnd;
  }
  if (!dsp->output_suppressed) dsp_noteLiveRefresh(record);
}
