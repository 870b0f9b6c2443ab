// The frame driver's block of a snapshot, and the other ways to read and set its position.
//
//   BeamFrameState | execution state | the PPU's recorded fields
#include <cstring>
#include <optional>

#include "machine/beam/beam.h"
#include "machine/bus/bus.h"
#include "machine/cart/cart.h"
#include "machine/frame/frame_driver.h"
#include "machine/frame/frame_driver_internal.h"
#include "machine/snapshot/execution_residue.h"
#include "machine/snapshot/machine_stream.h"
#include "machine/snapshot/snapshot.h"
#include "ppu/raster.h"

namespace {

// The members fall on their natural alignment, so the record has no padding and can go to the
// stream as it stands. BFS2 is its first 32 bytes and BFS3 is all 48. A new member must go at the
// end under a new tag, or older blocks would be read into the wrong members.
struct BeamFrameState {
  char tag[4];
  uint32_t length;
  uint32_t resume_pc;
  uint32_t wai_halted;
  uint64_t wai_done, wai_rise;
  // The older "BFS2" ends here.
  uint32_t last_pc;
  uint32_t reserved;
  uint64_t dma_since;
};
static_assert(sizeof(BeamFrameState) == 48);

// Tag and length, 8 bytes. They are read on their own first, because the length decides how much
// follows.
constexpr size_t kHeadSize = offsetof(BeamFrameState, resume_pc);

// The length must be exactly the one that belongs to the tag: 48 for BFS3, 32 for BFS2. This also
// bounds the second read in ReadState(), which would otherwise run past the struct.
bool HeadValid(const BeamFrameState& state) {
  if (std::memcmp(state.tag, "BFS3", 4) == 0) return state.length == sizeof state;
  return std::memcmp(state.tag, "BFS2", 4) == 0 &&
         state.length == offsetof(BeamFrameState, last_pc);
}

// Accepts only combinations that the save can produce. A driver that is not halted must have both
// WAI clocks at zero, so wai_halted 0 with wai_done 20 is refused, as is any wai_halted above 1.
bool FieldsValid(const BeamFrameState& state) {
  const bool wai = state.wai_halted == 1
                       ? state.wai_done == 0 || state.wai_done >= 12
                       : state.wai_halted == 0 && state.wai_done == 0 && state.wai_rise == 0;
  // Zero passes without the resumable test.
  const bool resume = state.resume_pc <= kAddressMask &&
                      (state.resume_pc == 0 || cpu_pc24_resumable(state.resume_pc));
  // A DMA distance needs an instruction to count from, so last_pc 0 demands dma_since 0.
  const bool last = state.last_pc <= kAddressMask && (state.last_pc || state.dma_since == 0);
  return wai && resume && last && state.reserved == 0;
}

// The struct starts zeroed, so after a BFS2 block last_pc, reserved and dma_since are still 0,
// which FieldsValid() accepts as "no last instruction".
std::optional<BeamFrameState> ReadState(SaveLoadStream* stream) {
  BeamFrameState state{};
  stream->func(stream, &state, kHeadSize);
  if (!HeadValid(state)) return std::nullopt;
  stream->func(stream, reinterpret_cast<uint8_t*>(&state) + kHeadSize, state.length - kHeadSize);
  return !stream->failed && FieldsValid(state) ? std::optional(state) : std::nullopt;
}

// Waking sets the CPU's clock from these, and the beam then walks all the way there.
bool WaiClocksNear(const BeamFrameState& state, ByteSpan execution_state) {
  // The CPU's record lies inside the ExecutionResidue, which follows a 4-byte word. The caller
  // checks the execution state first, since this reads it unexamined.
  const auto cpu =
      LoadLe<CpuState>(&execution_state[sizeof(uint32_t) + offsetof(ExecutionResidue, cpu)]);
  // The later of the two clocks may lie at most one field ahead of the CPU.
  return std::max(state.wai_done, state.wai_rise) <= cpu.master + kFieldClocks;
}

}  // namespace

// Clearing kMirrorBit makes a mirrored address count as its original, so one range test catches
// the vectors at $00FFE0-$00FFFF in both places. On an SA-1 cartridge, offsets $3000-$37FF pass in
// any bank, whatever bus_is_io() says of them.
bool cpu_pc24_resumable(uint32_t pc24) {
  const bool among_vectors = (pc24 & ~kMirrorBit) >= 0xFFE0 && (pc24 & ~kMirrorBit) <= 0xFFFF;
  const bool in_sa1_iram =
      g_snes && g_snes->cart->type == CartType::kSa1 && (offset_of(pc24) & 0xF800) == 0x3000;
  return in_sa1_iram || (!among_vectors && !bus_is_io(bank_of(pc24), offset_of(pc24)));
}

const char* snes_beam_frame_driver_state_identity() { return "beam-frame-state-v2"; }

// Writes the driver's block, the execution state and the raster state, in the order that the load
// and the preflight expect. The values come through the getters, which report zeros where nothing
// applies; raw fields could fail FieldsValid() on loading.
void snes_beam_frame_driver_state_save(SaveLoadStream* stream) {
  BeamFrameState state{
      {'B', 'F', 'S', '3'}, sizeof state, g_driver.resume_pc, g_driver.wai_halted, 0, 0, 0, 0, 0};
  snes_beam_frame_driver_get_wai_clocks(&state.wai_done, &state.wai_rise);
  snes_beam_frame_driver_get_last_instruction(&state.last_pc, &state.dma_since);
  SaveLoadBlock(stream, state);
  RtlSaveExecutionState(stream);
  if (!ppu_rasterStateSave(stream)) RtlStateStreamFail(stream);
}

// The three parts are read in stream order, and g_driver is written only once all of them have
// succeeded.
void snes_beam_frame_driver_state_load(SaveLoadStream* stream, uint32_t) {
  const std::optional<BeamFrameState> state = ReadState(stream);
  if (!state || !RtlLoadExecutionState(stream) || !ppu_rasterStateLoad(stream))
    return RtlStateStreamFail(stream);
  // This must come first: it sets wai_halted, which the next call consults, and clears both WAI
  // clocks. In the other order the loaded clocks would be lost.
  snes_beam_frame_driver_set_position(state->resume_pc, state->wai_halted);
  snes_beam_frame_driver_set_wai_clocks(state->wai_done, state->wai_rise);
  snes_beam_frame_driver_set_last_instruction(state->last_pc, state->dma_since);
}

void snes_beam_frame_driver_state_loaded(uint32_t) { RtlApplyExecutionState(); }

// Judges a payload without writing to g_driver: the driver's block goes into a local record and
// the other parts are checked in place.
bool snes_beam_frame_driver_state_preflight(ByteSpan payload) {
  uint32_t version;
  const size_t guest_size = RtlSnapshotGuestSize(&version);
  // The size is tested before the version is read from byte 4, so a short payload is refused and
  // not indexed.
  if (guest_size == 0 || payload.size() < guest_size || LoadLe<uint32_t>(&payload[4]) != version)
    return false;

  auto stream = MemorySaveLoadStream::Loading(payload, guest_size);
  const std::optional<BeamFrameState> state = ReadState(&stream);
  // The size must match exactly, so trailing bytes are refused too. The subspan and the tail taken
  // below rely on this.
  if (!state || payload.size() != stream.cursor + RtlExecutionStateSize() + kRasterStateSize)
    return false;
  const ByteSpan execution_state = payload.subspan(stream.cursor, RtlExecutionStateSize());
  return RtlExecutionStateValid(execution_state) && WaiClocksNear(*state, execution_state) &&
         ppu_rasterStateValid(payload.last(kRasterStateSize).data(), kRasterStateSize);
}

bool snes_beam_frame_driver_get_position(uint32_t* pc24, bool* halted) {
  if (pc24) *pc24 = g_driver.resume_pc;
  if (halted) *halted = g_driver.wai_halted;
  return g_driver.wai_halted;
}

// Forgets the WAI clocks even when halted is true. A caller that has them must pass them to
// set_wai_clocks afterwards.
void snes_beam_frame_driver_set_position(uint32_t pc24, bool halted) {
  g_driver.resume_pc = pc24;
  g_driver.wai_halted = halted;
  g_driver.wai_done = g_driver.wai_rise = 0;
}

void snes_beam_frame_driver_get_wai_clocks(uint64_t* halt_clock, uint64_t* rise_clock) {
  if (halt_clock) *halt_clock = g_driver.wai_halted ? g_driver.wai_done : 0;
  if (rise_clock) *rise_clock = g_driver.wai_halted ? g_driver.wai_rise : 0;
}

// Clocks given to a driver that is not halted are dropped and zeros stored.
void snes_beam_frame_driver_set_wai_clocks(uint64_t halt_clock, uint64_t rise_clock) {
  g_driver.wai_done = g_driver.wai_halted ? halt_clock : 0;
  g_driver.wai_rise = g_driver.wai_halted ? rise_clock : 0;
}

// Gives the DMA charge as a distance from the last instruction, not as a running total. With 1000
// charged and last_dma 900 it reports 100; without a last instruction it reports 0.
uint32_t snes_beam_frame_driver_get_last_instruction(uint32_t* pc24, uint64_t* dma_since) {
  if (pc24) *pc24 = g_driver.last_pc;
  if (dma_since) *dma_since = g_driver.last_pc ? g_snes_dma_charged - g_driver.last_dma : 0;
  return g_driver.last_pc;
}

void snes_beam_frame_driver_set_last_instruction(uint32_t pc24, uint64_t dma_since) {
  g_driver.last_pc = pc24;
  // The inverse of the getter: with 1000 charged now and a distance of 100, last_dma becomes 900.
  // The distance thus survives a load into a machine whose running total differs.
  g_driver.last_dma = g_snes_dma_charged - (pc24 ? dma_since : 0);
}

// Unlike the snapshot block, this keeps both deadlines and the raw last_dma, so it suits only a
// return within the same run of the DMA total. The WAI clocks are not part of the record.
void driver_keep_save(void* record) {
  StoreLe(record, DriverKeep{g_driver.resume_pc, g_driver.wai_halted, g_driver.last_pc, 0,
                             g_driver.deadline, g_driver.hard_deadline, g_driver.last_dma});
}

void driver_keep_restore(const void* record) {
  const auto keep = LoadLe<DriverKeep>(record);
  g_driver.resume_pc = keep.resume_pc;
  g_driver.wai_halted = keep.wai_halted;
  g_driver.last_pc = keep.last_pc;
  g_driver.deadline = keep.deadline;
  g_driver.hard_deadline = keep.hard_deadline;
  g_driver.last_dma = keep.last_dma;
}
