// The guest's code as the recompiler has found it: routines, each a graph of instructions.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "recompiler/decoder.h"
#include "recompiler/inline_data.h"
#include "recompiler/sites.h"

struct Block {
  Instruction instruction;
  bool handed_back;  // Left to the interpreter, which resumes the routine afterwards.
  // A declared operand site: run by the interpreter's step where it stands, which applies an
  // operand that a mod has set, and the routine goes on after it.
  bool operand_site = false;
  // Read only under widths that a callee of unknown widths might have left, or in a routine that a
  // word in ROM led to: such bytes may be data as well, and do not show where a table ends.
  bool doubtful = true;
};

// The code that one entry point reaches without a call or a jump to another entry point.
struct Routine {
  Location entry;
  std::map<Location, Block> blocks;
  // Of each computed jump or call, the places in its own bank that it is known to lead to.
  std::map<Location, std::set<Location>> jump_targets;
  // The places that its code goes on to where another routine holds the same code, by the entry of
  // that routine.
  std::map<Location, Location> joins;
  // Of the data after each call to it, which it reads and returns past.
  DataPast past;
  // What it shows of the table after its call that it picks an entry from and jumps through, where
  // it never returns there.
  std::optional<InlineTable> table_after_call;

  // "stat_00800A_M1X1" in the low banks, "bank_80_8975_M1X1" in their mirrors.
  std::string Name() const;
};

// What showed discovery an entry point: the vectors, a coverage capture, a call or a jump with its
// target in the instruction, a jump table or pointer in ROM, an address that code stores to memory
// or hands over in registers, one that it pushes to return to, or a word in ROM.
enum class EntrySource : uint8_t {
  kVector,
  kCoverage,
  kCode,
  kRomTable,
  kStoredAddress,
  kPushedAddress,
  kRomWord,
};
inline constexpr size_t kEntrySources = 7;

struct Program {
  const Image& image;
  const Sites& sites;
  std::map<Location, Routine> routines;
  // Routines founded by each source, and places that jump tables lead to.
  std::array<size_t, kEntrySources> entries{};
  // Of each place, the routine that holds it first in this order: none before it holds the place,
  // so it keeps the place through the joins. A routine that goes on to a place that it has no code
  // of its own for goes on in that one.
  std::map<Location, Location> first_holders;

  const Routine* Find(Location entry) const;
  size_t LabelCount() const;
};
