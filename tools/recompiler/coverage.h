// What coverage capture saw while the game was played: transfers that found no compiled code.
#pragma once

#include <compare>
#include <cstdint>
#include <set>
#include <string_view>

struct SeenTransfer {
  uint32_t site;
  uint32_t target;
  uint8_t mode;
  // Where a routine went on, after a call, a PLP or a stop, under widths that it had no code for;
  // other rows are transfers to code that had no routine.
  bool continuation = false;

  auto operator<=>(const SeenTransfer&) const = default;
};

// A set, so that neither the order of the files nor of their rows shows in the output.
using Coverage = std::set<SeenTransfer>;

// Adds the native-mode rows of a manifest or a journal. False when the text is neither. A journal
// that a crash cut short is read as far as it goes.
[[nodiscard]] bool ReadCoverage(std::string_view text, Coverage& coverage);
