// What the differential testers share: keeping a machine to run from again and again, noting where
// a run ended, and saying how two runs differ.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "execution/bridge/bridge_snapshot.h"
#include "machine/console/snes.h"
#include "machine/snapshot/guest_scope.h"
#include "ppu/ppu.h"

struct OracleSnapshotDeleter {
  void operator()(RtlOracleSnapshot* snapshot) const { RtlOracleFree(snapshot); }
};
using OracleSnapshot = std::unique_ptr<RtlOracleSnapshot, OracleSnapshotDeleter>;

// The machine together with the bridge's own state.
struct KeptMachine {
  OracleSnapshot machine;
  BridgeOracleStatePtr bridge;

  [[nodiscard]] bool Keep();
  void PutBack() const;
};

// Where a run ended. Large: keep it off the stack.
struct RunEnd {
  CpuState cpu;  // With P packed.
  std::array<uint8_t, kWramSize> wram;
  PpuMemory ppu;

  void Capture();
};

// Each of these describes the first difference that it finds, or gives an empty text.
enum class ProgramBank { kIgnored, kCompared };
std::string RegisterDifference(const CpuState& interpreted, const CpuState& compiled,
                               ProgramBank bank);

struct WramRange {
  uint32_t begin = 0, end = 0;
};
struct WramDifferences {
  uint32_t count = 0;
  uint32_t first = 0;
  uint8_t interpreted = 0, compiled = 0;

  std::string Text() const;
};
WramDifferences CompareWram(const RunEnd& interpreted, const RunEnd& compiled,
                            WramRange ignored = {});

// The stack that both runs scribble on, in work RAM below $2000, which the comparisons pass over.
// After a frame: from 512 bytes below the lower S up to the higher one. After a call: the 512
// bytes at and below the compiled run's S.
WramRange FrameStackWindow(const CpuState& interpreted, const CpuState& compiled);
WramRange CallStackWindow(const CpuState& compiled);

// A variant's key is its address << 3 | E << 2 | M << 1 | X.
constexpr uint32_t AddressOfVariant(uint32_t key) { return key >> 3; }
std::string WidthsOfVariant(uint32_t key);  // "E0M1X1"
