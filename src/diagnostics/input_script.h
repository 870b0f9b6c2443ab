// Frame-indexed controller input (--input-script). Buttons hold until the port's next line:
//
//   ports pad none    # what is plugged into ports 1 and 2
//   60 START
//   62 -              # nothing
//   90 2:A+LEFT       # player 2; up to 4 with a multitap
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kInputScriptPorts = 4;

struct CaptureInputStep {
  int64_t frame;
  int port;
  uint16_t buttons;
};

struct InputScript {
  std::optional<std::array<bool, 2>> plugged;  // by the last "ports" line
  std::vector<CaptureInputStep> steps;         // by frame; of two for one frame the later wins
  size_t next_step = 0;
  std::array<uint16_t, kInputScriptPorts> held = {};
};

// Lines and words that mean nothing are skipped; only a malformed "ports" line is an error.
std::optional<InputScript> ParseInputScript(std::string_view text);

// The line that has player 1 hold `buttons` from `frame` on, with its line feed.
std::string InputScriptLine(int frame, uint16_t buttons);

// What a port holds in `frame`, which must not be earlier than in the last call.
uint16_t InputScriptButtons(InputScript& script, int port, uint32_t frame);
