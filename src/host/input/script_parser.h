// The text of an input script, turned into the entries that script.cpp plays.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class ScriptOp {
  // These act on `frames` frames, and take one more in which they end.
  kPress,
  kSaveState,
  kLoadState,
  kReset,
  kPoke,
  kForcePoke,
  // These take no frame of their own, but for those that a condition spends waiting.
  kUntil,
  kDump,
  kScreenshot,
  kRenderer,
  kTurbo,
  kQuit,
};

struct ScriptEntry {
  ScriptOp op;
  uint32_t value = 0;    // The buttons, the slot, turbo's state, or what a condition waits for.
  int frames = 1;        // For a condition, its time-out.
  uint32_t address = 0;  // In work RAM, and checked to lie inside it.
  std::vector<uint8_t> bytes = {};
  bool word = false;    // The condition is on 16 bits.
  bool negate = false;  // It waits for any other value.
  std::string name = {};
  int64_t delay = 0;  // Frames to wait first.
};

struct Script {
  std::vector<ScriptEntry> entries;
  bool failed = false;  // A line was so wrong that the script must not run.
};

Script ParseScript(std::string_view text);
