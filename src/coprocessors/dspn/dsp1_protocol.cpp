// The DSP-1 as the S-CPU sees it: a command byte, parameter words in, result words out.
#include <algorithm>
#include <cinttypes>
#include <numeric>

#include "coprocessors/dspn/dspn.h"

namespace {

// In DSP cycles.
constexpr uint32_t kWordCycles = 2, kEndCycles = 3, kNextLineCycles = 121, kAccessCycles = 6;

// Counts refusals by command byte for the whole process, whichever chip made them; a chip reset
// leaves it alone.
std::array<uint64_t, 256> s_dsp1_unsupported;

// RQM drops here and dsp1_hle_elapse() raises it when the count runs out. A count of 0 never runs
// out, which is how dsp1_hle_fail() keeps RQM down.
void BeBusy(DspN* dsp, uint32_t cycles) {
  dsp->hle.busy = cycles;
  dsp->regs.rqm = 0;
}

void Enter(DspN* dsp, Dsp1Phase phase) {
  dsp->hle.phase = phase;
  // Commands are single bytes, so the data register is byte-wide while one is awaited and
  // word-wide for parameters and results.
  dsp->regs.drc = phase == Dsp1Phase::kCommand || phase == Dsp1Phase::kStopped;
  dsp->regs.drs = 0;
}

// Accesses with no catch-up between them still take time.
void NoteAccessTime(DspN* dsp) {
  Dsp1Protocol& p = dsp->hle;
  // An unchanged clock means no sync has moved the chip since the last access. Six cycles outlast
  // a word's 2 or a command end's 3, but not the 121 between raster lines. `accessed` keeps the
  // first access after a reset from matching a zero clock.
  if (p.accessed && p.last_access_clock == dsp->last_master_clock)
    dsp1_hle_elapse(dsp, kAccessCycles);
  p.last_access_clock = dsp->last_master_clock;
  p.accessed = 1;
}

void LogAccess(DspN* dsp, bool is_write, uint8_t value) {
  const Dsp1Protocol& p = dsp->hle;
  const DspRegisters& r = dsp->regs;
  const auto status = static_cast<uint8_t>(r.rqm << 7 | r.drs << 4 | r.drc << 2);
  dsp->access_log[dsp->accesses++ % dsp->access_log.size()] = {
      dsp->last_master_clock,        value,     is_write,     status,
      static_cast<uint8_t>(p.phase), p.command, p.input_byte, p.output_byte};
}

// Stops the protocol until the next reset: a made-up answer would only hide what went wrong.
void dsp1_hle_fail(DspN* dsp, uint8_t command) {
  Enter(dsp, Dsp1Phase::kStopped);
  BeBusy(dsp, 0);
  dsp->hle.refused_command = command;
  // Only a command byte's first refusal prints the log; later ones are just counted.
  if (s_dsp1_unsupported[command]++ != 0) return;
  const uint64_t kept = std::min<uint64_t>(dsp->accesses, dsp->access_log.size());
  // Oldest first: after 40 accesses with 32 slots, this prints accesses 8 to 39.
  for (uint64_t i = dsp->accesses - kept; i < dsp->accesses; ++i) {
    const Dsp1Access& a = dsp->access_log[i % dsp->access_log.size()];
    std::fprintf(stderr,
                 "[dsp1-host] master=%" PRIu64
                 " %c=%02x sr=%02x phase=%u command=%02x input_byte=%u output_byte=%u\n",
                 a.clock, a.is_write ? 'W' : 'R', a.value, a.status, a.phase, a.command,
                 a.input_byte, a.output_byte);
  }
  std::fprintf(stderr,
               "[dsp1] unsupported or invalid command %02x; counted, protocol stopped (no original "
               "firmware fallback in this HLE build)\n",
               command);
}

void Compute(DspN* dsp, uint32_t cycles) {
  Dsp1Protocol& p = dsp->hle;
  if (!dsp1_hle_execute_state(p.camera, p.command, p.input, p.output))
    return dsp1_hle_fail(dsp, p.command);
  // The results exist already at this point; only the busy count set below holds them back from
  // the S-CPU.
  p.output_byte = p.written_during_output = 0;
  Enter(dsp, Dsp1Phase::kResults);
  BeBusy(dsp, cycles);
}

// A raster command goes on line after line until the S-CPU writes over its results.
void dsp1_hle_finish_output(DspN* dsp) {
  Dsp1Protocol& p = dsp->hle;
  if (p.command == kDsp1Raster && !p.written_during_output) {
    // Only the first input changes between lines. The cast wraps 32767 to -32768.
    p.input[0] = static_cast<int16_t>(p.input[0] + 1);
    return Compute(dsp, kNextLineCycles);
  }
  p.shape = {};
  p.command = p.input_byte = p.output_byte = p.written_during_output = 0;
  Enter(dsp, Dsp1Phase::kCommand);
  BeBusy(dsp, kEndCycles);
}

// Steps past one byte of `words` words; true after the last.
bool Advance(DspN* dsp, uint8_t& byte, int words) {
  // An odd count means half a word is through. With 2 words, byte 2 starts a short wait and byte 4
  // returns true, leaving phase and wait to the caller.
  dsp->regs.drs = ++byte & 1;
  if (byte >= 2 * words) return true;
  if (!dsp->regs.drs) BeBusy(dsp, kWordCycles);
  return false;
}

void ConsumeResultByte(DspN* dsp) {
  if (Advance(dsp, dsp->hle.output_byte, dsp->hle.shape.outputs)) dsp1_hle_finish_output(dsp);
}

void TakeCommand(DspN* dsp, uint8_t command) {
  const std::optional<Dsp1Shape> shape = dsp1_hle_command_shape(command);
  if (!shape) return dsp1_hle_fail(dsp, command);
  BeBusy(dsp, kWordCycles);
  // The chip stays in the command phase, and the previous command's fields are left as they were.
  if (command == kDsp1Nothing) return;
  Dsp1Protocol& p = dsp->hle;
  p.command = command;
  p.shape = *shape;
  p.input_byte = p.output_byte = p.written_during_output = 0;
  // TakeParameterByte() ORs its bytes in, so old bits must be gone first.
  p.input = {};
  Enter(dsp, Dsp1Phase::kParameters);
}

// The byte indexes may come from a snapshot, hence the remainders here and in dsp1_hle_read().
void TakeParameterByte(DspN* dsp, uint8_t value) {
  Dsp1Protocol& p = dsp->hle;
  int16_t& word = p.input[p.input_byte / 2u % p.input.size()];
  // Low byte first: 0x34 then 0x12 makes 0x0034, then 0x1234.
  word = static_cast<int16_t>(word | value << (p.input_byte & 1) * 8);
  if (!Advance(dsp, p.input_byte, p.shape.inputs)) return;
  // Kept for the timing of later commands, which depends on the camera's parameters as well as
  // their own.
  if (p.command == kDsp1Parameter) p.camera_input = p.input;
  Compute(dsp, dsp1_hle_busy_cycles(p.command, p.input, p.camera_input));
}

}  // namespace

void dsp1_hle_elapse(DspN* dsp, uint64_t cycles) {
  uint32_t& busy = dsp->hle.busy;
  // Without this early return, a stopped protocol would raise RQM at the next sync.
  if (busy == 0) return;
  busy -= static_cast<uint32_t>(std::min<uint64_t>(cycles, busy));
  if (busy == 0) dsp->regs.rqm = 1;
}

void dsp1_hle_write(DspN* dsp, uint8_t value) {
  NoteAccessTime(dsp);
  LogAccess(dsp, true, value);
  switch (dsp->hle.phase) {
    case Dsp1Phase::kCommand: return TakeCommand(dsp, value);
    case Dsp1Phase::kParameters: return TakeParameterByte(dsp, value);
    // The value is dropped, but the write uses up a result byte as a read does. The flag must be
    // set first, since this byte may end the output and decide whether a raster goes on.
    case Dsp1Phase::kResults: dsp->hle.written_during_output = 1; return ConsumeResultByte(dsp);
    case Dsp1Phase::kStopped: return;
  }
}

uint8_t dsp1_hle_read(DspN* dsp) {
  NoteAccessTime(dsp);
  const Dsp1Protocol& p = dsp->hle;
  uint8_t value = 0;
  // A read while busy or outside the results phase gives 0 and moves nothing.
  if (p.phase == Dsp1Phase::kResults && dsp->regs.rqm) {
    const int16_t word = p.output[p.output_byte / 2u % p.output.size()];
    // Taken before ConsumeResultByte(), which may overwrite the output with the next raster line.
    value = static_cast<uint8_t>(word >> (p.output_byte & 1) * 8);
    ConsumeResultByte(dsp);
  }
  LogAccess(dsp, false, value);
  return value;
}

void dsp1_report_unsupported(std::FILE* out) {
  std::fprintf(out,
               R"({"korvane_dsp1":{"compiled_backend":"HLE","unsupported_commands":%)" PRIu64
               R"(,"by_opcode":{)",
               std::accumulate(s_dsp1_unsupported.begin(), s_dsp1_unsupported.end(), uint64_t{0}));
  const char* separator = "";
  for (unsigned command = 0; command < s_dsp1_unsupported.size(); ++command) {
    // Only refused commands are listed, keyed by two hex digits, as in "2f":3.
    if (s_dsp1_unsupported[command] == 0) continue;
    std::fprintf(out, "%s\"%02x\":%" PRIu64, separator, command, s_dsp1_unsupported[command]);
    separator = ",";
  }
  std::fprintf(out, "%s\n",
               R"(},"scope":"physical command refusals; all instances and speculative work"}})");
}
