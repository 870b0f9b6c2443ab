// Runs a cartridge of this folder from reset in one tier or the other, for tests that compare the
// two runs. Each test names its cartridge once, as an OwnCartridge, and runs it, reads its labels
// and checks its routines through it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <string>

#include "execution/bridge/bridge.h"
#include "execution/bridge/bridge_snapshot.h"
#include "execution/compiled/dispatch.h"
#include "execution/guest_run.h"
#include "execution/idle/idle_loops.h"
#include "machine/beam/timing_horizon.h"
#include "machine/snapshot/snapshot.h"
#include "platform/files.h"
#include "support/test_files.h"
#include "support/test_machine.h"

struct Outcome {
  std::string history;
  ByteArray machine;  // The guest's part of a snapshot: all the chips, not the tiers' bookkeeping.
  ExecutionShare share;  // Of the run alone.
  uint64_t skips;        // Waits skipped, whichever tier skipped them.
};

inline IdleFastForwardStats IdleStats() {
  IdleFastForwardStats stats;
  interp_bridge_idle_ff_stats(&stats);
  return stats;
}

// With the waits skipped, as the player skips them; in verify mode, each skip of a wait on a
// register is checked against what the register reads. `image` is under the build folder.
inline Outcome RunFromReset(const std::string& image, int frames,
                            const std::function<uint32_t(int)>& pads, bool interpreted,
                            bool verify = false) {
  BootMachine(ReadFileBytes(BuildPath(image)).value());
  const TimingHorizonMode mode = g_timing_horizon_mode;
  if (verify) snes_timing_horizon_set_mode(TimingHorizonMode::kVerify);
  interp_bridge_set_idle_ff(true);
  interp_bridge_oracle_interp_only(interpreted);
  const ExecutionShare before = Share();
  const uint64_t skips = IdleStats().skips;
  Outcome run{RunAndDescribe(frames, pads), SaveState(), Share(), 0};
  run.skips = IdleStats().skips - skips;
  run.machine.resize(RtlSnapshotGuestSize(nullptr));
  interp_bridge_oracle_interp_only(false);
  interp_bridge_set_idle_ff(false);
  snes_timing_horizon_set_mode(mode);
  run.share.native_cycles -= before.native_cycles;
  run.share.interp_cycles -= before.interp_cycles;
  run.share.scpu_idle_replayed_cycles -= before.scpu_idle_replayed_cycles;
  return run;
}

// The address of a label in the listing that the linker wrote beside `image`, in lines of
// "al ADDRESS .NAME".
inline uint32_t LabelOf(const std::string& listing, const std::string& name) {
  const std::string labels = ReadWholeFile(BuildPath(listing)).value();
  return static_cast<uint32_t>(
      ParseInteger(labels.substr(labels.find(" ." + name + "\n") - 6, 6), 16).value());
}

inline double CompiledShare(const ExecutionShare& share) {
  const uint64_t executed = share.native_cycles + share.interp_cycles;
  return executed ? static_cast<double>(share.native_cycles) / static_cast<double>(executed) : 0;
}

// That the compiled run went as the interpreted one, every frame and the whole machine at the end,
// with at least `share` of its cycles compiled.
inline void ExpectAsInterpreted(const Outcome& compiled, const Outcome& interpreted, double share) {
  EXPECT_EQ(compiled.history, interpreted.history);
  EXPECT_TRUE(compiled.machine == interpreted.machine) << "the snapshots differ";
  EXPECT_GE(CompiledShare(compiled.share), share) << compiled.share.native_cycles << " compiled, "
                                                  << compiled.share.interp_cycles << " interpreted";
}

// The same for each of the compiled runs that `run` makes, plainly and with each skipped wait
// checked, of which `also` may ask more.
inline void ExpectAsInterpretedEitherWay(const std::function<Outcome(bool verify)>& run,
                                         const Outcome& interpreted, double share,
                                         const std::function<void(const Outcome&)>& also = {}) {
  for (const bool verify : {false, true}) {
    SCOPED_TRACE(verify ? "each skipped wait checked" : "plainly");
    const Outcome compiled = run(verify);
    ExpectAsInterpreted(compiled, interpreted, share);
    if (also) also(compiled);
  }
}

// Whether the program in force has a routine at pc24.
inline bool HasRoutineAt(uint32_t pc24) {
  for (uint32_t row = 0; row < cpu_dispatch_entry_count(); ++row)
    if (cpu_dispatch_entry_pc(row) == pc24) return true;
  return false;
}

// The same, or at its mirror, the bank $80 away.
inline bool HasRoutineAtOrItsMirror(uint32_t pc24) {
  return HasRoutineAt(pc24) || HasRoutineAt(pc24 ^ kMirrorBit);
}

// Whether compiled code has a label at pc24 or at its mirror, under any widths: a routine goes on
// there, as it does at the cases that a jump through a table in ROM leads to.
inline bool HasLabelAtOrItsMirror(uint32_t pc24) {
  for (const AotResumeEntry& label : dispatch_detail::g_resumes)
    if (((label.pc24 ^ pc24) & ~kMirrorBit) == 0) return true;
  return false;
}

// How often the interpreter ran each instruction during a stretch of a test, by its address.
struct InterpretedCounts {
  std::map<uint32_t, int> at;

  int At(uint32_t pc24) const {
    const auto found = at.find(pc24);
    return found == at.end() ? 0 : found->second;
  }

  // Those from `from` up to `to`.
  uint64_t Within(uint32_t from, uint32_t to) const {
    uint64_t count = 0;
    for (auto it = at.lower_bound(from); it != at.end() && it->first < to; ++it)
      count += it->second;
    return count;
  }

  uint64_t Total() const { return Within(0, UINT32_MAX); }
};

// Counts, by address, the instructions that the interpreter runs during `run`, and not those that
// compiled code reports to the same hook.
inline InterpretedCounts CountInterpreted(const std::function<void()>& run) {
  static InterpretedCounts* counting = nullptr;
  InterpretedCounts counts;
  counting = &counts;
  g_interp_bridge_pc_hook = [](uint32_t pc24, bool, bool) {
    if (!g_interp_bridge_pc_hook_aot) ++counting->at[pc24];
  };
  run();
  g_interp_bridge_pc_hook = nullptr;
  counting = nullptr;
  return counts;
}

// A pad script for a run of `frames`: `first` held for its first half, `then` for the rest.
inline std::function<uint32_t(int)> HalfAndHalf(int frames, uint32_t first, uint32_t then) {
  return [=](int frame) { return frame < frames / 2 ? first : then; };
}

// A cartridge of this folder, by the name of its source: its runs from reset, `frames` long with
// `pads` held, and the labels of the listing beside its image.
struct OwnCartridge {
  std::string name;
  int frames;
  std::function<uint32_t(int)> pads = [](int) { return 0u; };

  Outcome RunFor(int run_frames, bool interpreted, bool verify = false) const {
    return RunFromReset("tests/compiled/" + name + ".sfc", run_frames, pads, interpreted, verify);
  }

  Outcome FromReset(bool interpreted, bool verify = false) const {
    return RunFor(frames, interpreted, verify);
  }

  uint32_t Label(const std::string& label) const {
    return LabelOf("tests/compiled/" + name + ".labels", label);
  }

  // The frames that its handler counted in the word at `at` in work RAM, after checking that it
  // missed no more than `missed` of those of a run from reset.
  int FramesCounted(uint32_t at, int missed) const {
    const int counted = WramWord(at);
    EXPECT_GE(counted, frames - missed) << "frames counted at " << at;
    return counted;
  }

  // That its interpreted run from reset ran no compiled code, and ExpectAsInterpretedEitherWay for
  // its compiled runs.
  void ExpectCompiledAsInterpreted(const Outcome& interpreted, double share,
                                   const std::function<void(const Outcome&)>& also = {}) const {
    EXPECT_EQ(interpreted.share.native_cycles, 0u) << "the interpreted run ran compiled code";
    ExpectAsInterpretedEitherWay([this](bool verify) { return FromReset(false, verify); },
                                 interpreted, share, also);
  }

  // That the program in force has a routine at each of `labels`.
  void ExpectRoutinesAt(std::initializer_list<const char*> labels) const {
    for (const char* label : labels) EXPECT_TRUE(HasRoutineAt(Label(label))) << label;
  }

  // The same, where a routine at the label's mirror will do.
  void ExpectRoutinesAtOrTheirMirrors(std::initializer_list<const char*> labels) const {
    for (const char* label : labels) EXPECT_TRUE(HasRoutineAtOrItsMirror(Label(label))) << label;
  }
};
