// The run loop's side of idle-loop fast-forward: watches one pass of a listed loop, and when that
// pass has changed nothing, replays its cost.
//
// The run calls AtHead() whenever it has branched back to a listed address and, while watching(),
// Record() after each instruction.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>

#include "execution/bridge/bridge_state.h"

// All the registers, taken as they lie in the record. That includes a few bytes which are none, but
// those too are the same after every pass of a loop that changes nothing.
struct LoopState {
  std::array<uint64_t, 3> registers;
  uint32_t pc24;

  bool operator==(const LoopState& other) const {
    return pc24 == other.pc24 && registers[0] == other.registers[0] &&
           registers[1] == other.registers[1] && registers[2] == other.registers[2];
  }

  static LoopState At(uint32_t pc24) {
    static_assert(sizeof registers == offsetof(CpuState, wram));
    LoopState state{{}, pc24};
    std::memcpy(&state.registers, &g_cpu, sizeof registers);
    return state;
  }
};

// By the low 15 bits, which an address shares with its offset into the image on every board. Empty
// while fast-forward is off.
extern std::bitset<0x8000> g_idle_loop_heads;

inline bool idle_loop_may_start_at(uint32_t head, uint32_t branch) {
  constexpr uint32_t kLongestLoop = 63;
  return g_idle_loop_heads[head & 0x7FFF] && branch - head <= kLongestLoop && !g_cpu.e;
}

struct IdleSkip {
  uint64_t passes = 0;
  int steps_without_progress = 0;  // Which count towards the step cap.
};

class IdleWatch {
 public:
  bool watching() const { return watching_; }
  void Abandon() { watching_ = false; }

  IdleSkip AtHead(const LoopState& state, int steps_left);
  void Record(uint32_t pc24, uint32_t next_pc24, const Executed& executed, bool made_progress);

 private:
  IdleSkip Replay(int steps_left);

  bool watching_ = false;
  static constexpr int kShortWaitPasses = 8;

  uint64_t retry_at_ = 0;         // No pass fits before this master clock.
  uint32_t short_wait_head_ = 0;  // A wait on a register that last ended too soon to skip,
  int passes_here_ = 0;           // and how many passes have come round the same since.
  uint32_t refused_head_ = 0;     // A loop that has shown twice that it is not idle.
  int refusals_ = 0;
};
