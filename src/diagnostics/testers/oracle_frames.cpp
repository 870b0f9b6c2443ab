// Frames mode. The watchdog can jump out of any run, so all that a check holds is in s_check.
#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <vector>

#include "diagnostics/testers/experiment.h"
#include "diagnostics/testers/oracle_modes.h"
#include "execution/bridge/watchdog.h"
#include "execution/compiled/call_stack.h"
#include "util/bytes.h"
#include "util/switches.h"
#include "util/text.h"

namespace {

// The frame driver's record. It begins with the address at which the field's run stopped.
using DriverRecord = std::array<uint8_t, 256>;

// A point to which a frame can be returned. The machine and the driver's own bytes belong
// together: Keep() and PutBack() move both, so neither half may be changed alone.
struct KeptFrame {
  KeptMachine kept;
  DriverRecord driver;
};

// What one run left behind, for comparison only. It can't be put back into the machine, which
// takes a KeptFrame.
struct OracleFrameRecord : RunEnd {
  DriverRecord driver;
  OracleSnapshot machine;
};

// It outlives every run, because a long jump out of one skips destructors and drops what the stack
// held. The hooks take no arguments and find everything they need here as well.
struct FrameCheck {
  OracleFrameOps ops;
  int frame;
  KeptFrame start, present;
  const KeptFrame* fallback;  // What to put back if the watchdog ends an experiment.
  OracleFrameRecord interpreted, compiled, trial;
  std::vector<uint32_t> entered;  // Variants, in the order of their first entry.
};
FrameCheck* s_check;

// Each bisection can run the frame again once for each variant entered, so their number is limited
// for the whole session.
int s_bisections_left;
// A hang adds to `differing` from its hook and doesn't reach Judge(), so it isn't counted in
// `checked`.
struct {
  uint64_t checked, differing, timing;
} s_frames;

// False when the machine couldn't be kept. The frame must then not be passed to PutBack().
[[nodiscard]] bool Keep(KeptFrame& frame) {
  s_check->ops.keep_save(frame.driver.data());
  return frame.kept.Keep();
}

void PutBack(const KeptFrame& frame) {
  frame.kept.PutBack();
  s_check->ops.keep_restore(frame.driver.data());
}

// When the watchdog jumps out, nothing after ops.run() happens here: the record keeps its old
// contents, and `on_hang` itself has to clear the hook.
void Run(OracleFrameRecord& record, void (*on_hang)()) {
  WatchdogFrameStart();
  g_watchdog_pre_jump_hook = on_hang;
  s_check->ops.run();
  g_watchdog_pre_jump_hook = nullptr;
  record.Capture();
  record.machine.reset(RtlOracleSave());
  s_check->ops.keep_save(record.driver.data());
}

// Serves both as the normal end of an experiment and as its watchdog hook. It therefore undoes
// every setting that any experiment makes, whether or not this one made it. Speculation ends only
// after the machine has been put back.
void EndExperiment() {
  g_watchdog_pre_jump_hook = nullptr;
  interp_bridge_oracle_interp_only(false);
  interp_bridge_oracle_exclude(0);
  PutBack(*s_check->fallback);
  RtlOracleSpeculative(false);
}

// A run that leaves no trace: afterwards the machine is `fallback`.
void RunExperiment(OracleFrameRecord& record, const KeptFrame& fallback) {
  // Set before the run, since the hook can fire at any time during it and reads the fallback from
  // here.
  s_check->fallback = &fallback;
  RtlOracleSpeculative(true);
  Run(record, EndExperiment);
  EndExperiment();
}

// Called on each entry of a variant, so repeats are dropped. Once 4096 are held, further variants
// are ignored, and neither the hang report nor Bisect() can name them.
void collect(uint32_t key) {
  constexpr size_t kMostVariants = 4096;
  std::vector<uint32_t>& entered = s_check->entered;
  if (entered.size() < kMostVariants && !std::ranges::count(entered, key)) entered.push_back(key);
}

// Does the clean-up that Run() and CheckFrame() won't reach after the jump. Unlike EndExperiment()
// it puts nothing back, because the compiled run is no experiment.
void hang_hook() {
  constexpr size_t kMostListed = 24;
  g_watchdog_pre_jump_hook = nullptr;
  interp_bridge_oracle_on_entry(nullptr);
  ++s_frames.differing;
  std::string list;
  for (const uint32_t key :
       std::span(s_check->entered).first(std::min(s_check->entered.size(), kMostListed)))
    list += Format("%s%06X:%s", list.empty() ? "" : " ", AddressOfVariant(key),
                   WidthsOfVariant(key).c_str());
  const char* routine = TextOr(g_last_recomp_func, "?");
  std::fprintf(stderr,
               "[oracle] frame %d: compiled code hung (watchdog) in %s; the interpreted frame "
               "finished. Compiled variants entered this frame: %s\n",
               s_check->frame, routine, list.c_str());
  // The two dashes stand in the columns for target and entry widths, as the row concerns a whole
  // frame and not one variant.
  WriteOracleRow(
      Format("%d,-,-,hang,compiled code hung in %s where the interpreter finished; entered: %s",
             s_check->frame, routine, list.c_str()));
}

// `a` is the interpreted run and `b` the compiled or trial run; an empty text means no difference.
// Only the driver's first `compare_size` bytes decide. The clocks in the text come from the CPU
// and aren't compared here. Record bytes 34 12 80 00 are shown as $801234.
std::string TimingDifference(const OracleFrameRecord& a, const OracleFrameRecord& b) {
  if (std::equal(a.driver.begin(), a.driver.begin() + s_check->ops.compare_size, b.driver.begin()))
    return "";
  return Format("the frame stopped at a different instruction: compiled $%06X at clock %" PRIu64
                ", interpreted $%06X at clock %" PRIu64,
                LoadLe<uint32_t>(b.driver.data()), b.cpu.master, LoadLe<uint32_t>(a.driver.data()),
                a.cpu.master);
}

// Goes from the most telling difference to the least and reports the first. The order gives the
// messages their meaning: "OAM differs" is right only because VRAM and CGRAM have already been
// found equal.
std::string frame_state_diff(const OracleFrameRecord& a, const OracleFrameRecord& b) {
  const WramDifferences wram = CompareWram(a, b, FrameStackWindow(a.cpu, b.cpu));
  if (wram.count) return wram.Text();
  if (a.ppu.vram != b.ppu.vram) return "VRAM differs";
  if (a.ppu.cgram != b.ppu.cgram) return "CGRAM differs";
  if (a.ppu != b.ppu) return "OAM differs";
  // Zero means equal, otherwise the result is the offset plus one: 1 stands for a difference at
  // offset 0, hence the subtraction below.
  const size_t difference = RtlOracleDiff(a.machine.get(), b.machine.get());
  if (difference == 0) return "";
  return Format("machine state (registers, APU, DMA or cartridge) differs at serialized offset %zu",
                difference - 1);
}

enum class Verdict { kSame, kTiming, kDiffers };

Verdict Judge() {
  const auto& [frame, a, b] = std::tie(s_check->frame, s_check->interpreted, s_check->compiled);
  const size_t variants = s_check->entered.size();
  ++s_frames.checked;
  // Timing comes first. Two runs that stopped at different instructions are not compared any
  // further, so the frame counts as timing and not as differing.
  if (const std::string text = TimingDifference(a, b); !text.empty()) {
    ++s_frames.timing;
    std::fprintf(stderr, "[oracle] frame %d timing: %s\n", frame, text.c_str());
    WriteOracleRow(
        Format("%d,-,-,timing,%s; %zu compiled variants entered", frame, text.c_str(), variants));
    return Verdict::kTiming;
  }
  if (const std::string text = frame_state_diff(a, b); !text.empty()) {
    ++s_frames.differing;
    std::fprintf(stderr, "[oracle] frame %d differs: %s (%zu compiled variants entered)\n", frame,
                 text.c_str(), variants);
    WriteOracleRow(Format("%d,-,-,frame_diff,%s; %zu compiled variants entered", frame,
                          text.c_str(), variants));
    return Verdict::kDiffers;
  }
  // Differing registers alone are only noted. The verdict stays kSame, so they use up no
  // bisection.
  if (!RegisterDifference(a.cpu, b.cpu, ProgramBank::kIgnored).empty()) {
    const auto show = [](const CpuState& cpu) {
      return Format("A%04X X%04X Y%04X S%04X P%02X", cpu.A, cpu.X, cpu.Y, cpu.S, cpu.P);
    };
    WriteOracleRow(
        Format("%d,-,-,note,registers: compiled %s, interpreted %s (memory and machine agree)",
               frame, show(b.cpu).c_str(), show(a.cpu).c_str()));
  }
  return Verdict::kSame;
}

// The first variant that, left to the interpreter, makes the frame match.
std::optional<uint32_t> Bisect() {
  // `present` is the result of the compiled run. Each trial ends by putting it back, so the game
  // goes on from there whatever the search finds.
  if (!Keep(s_check->present)) return std::nullopt;
  for (const uint32_t key : s_check->entered) {
    PutBack(s_check->start);
    // Needed anew for each trial, as EndExperiment() clears the exclusion. Only one variant is
    // left out at a time, so a difference that takes two of them together finds no match.
    interp_bridge_oracle_exclude(key);
    RunExperiment(s_check->trial, s_check->present);
    if (TimingDifference(s_check->interpreted, s_check->trial).empty() &&
        frame_state_diff(s_check->interpreted, s_check->trial).empty())
      return key;
  }
  return std::nullopt;
}

void ReportCause(Verdict verdict, std::optional<uint32_t> key) {
  const int frame = s_check->frame;
  if (!key) {
    std::fprintf(stderr, "[oracle] frame %d: no single variant explains it\n", frame);
    return WriteOracleRow(
        Format("%d,-,-,unexplained,no single variant explains the difference", frame));
  }
  std::fprintf(stderr, "[oracle] frame %d: kept interpreted, $%06X %s makes it match\n", frame,
               AddressOfVariant(*key), WidthsOfVariant(*key).c_str());
  // A cause of mere timing gets its own result word, so that it can be told from a variant that
  // computes something else.
  WriteOracleVariantRow(
      frame, *key, verdict == Verdict::kTiming ? "timing_cause" : "fail",
      Format("frame %d matches the interpreter with this variant interpreted", frame));
}

void frames_summary() {
  std::fprintf(stderr,
               "[oracle] frames checked=%" PRIu64 " differing=%" PRIu64 " timing=%" PRIu64 "\n",
               s_frames.checked, s_frames.differing, s_frames.timing);
}

}  // namespace

// Must come before the first CheckFrame(), which uses s_check without testing it.
void StartFramesMode() {
  s_check = new FrameCheck();
  s_bisections_left = static_cast<int>(SwitchNumber("KORVANE_ORACLE_FRAMES_BISECT", 3));
  std::atexit(frames_summary);
}

void CheckFrame(const OracleFrameOps& ops) {
  s_check->ops = ops;
  s_check->frame = snes_frame_counter;
  // The sizes are tested before Keep() writes into the fixed record of 256 bytes. A frame that
  // can't be checked is still run once, so that the game advances.
  if (std::max(ops.keep_size, ops.compare_size) > sizeof(DriverRecord) || !Keep(s_check->start)) {
    ops.run();
    return;
  }
  interp_bridge_oracle_interp_only(true);
  // With `start` as the fallback, the interpreted run is undone and the compiled run begins from
  // the very same machine.
  RunExperiment(s_check->interpreted, s_check->start);

  s_check->entered.clear();
  interp_bridge_oracle_on_entry(collect);
  // This is the run that counts: it isn't speculative, and its result stays as the state of the
  // game.
  Run(s_check->compiled, hang_hook);
  interp_bridge_oracle_on_entry(nullptr);

  const Verdict verdict = Judge();
  if (verdict == Verdict::kSame || s_bisections_left <= 0) return;
  --s_bisections_left;
  ReportCause(verdict, Bisect());
}
