// Entry points that the image shows only as data: the addresses that code stores to memory, or
// pushes to return to or as a function's argument, and the words in ROM that point at code. Any of
// them may be a wrong guess, which costs size only: a routine runs only where the guest gets to its
// address with its widths.
#pragma once

#include <optional>
#include <vector>

#include "recompiler/program.h"

class ReturnWalks;

struct PointedEntry {
  uint32_t pc24;
  EntrySource source;
  // The widths of the code that pushed the address, which mostly returns to it with the same, or of
  // the return that goes to an entry of a table; none for an address that a pointer is called by.
  std::optional<uint8_t> mode;
  // Read from the ROM as words, or shown only by code that such words led to: what it leads to is
  // given less room than what the code that the vectors and calls lead to shows.
  bool blind = false;
  // Read already: a routine there that only blind guesses led to counts as shown from now on.
  bool read = false;
  // Read under the widths given only by doubtful code, which mostly ran into it from a guess that
  // began elsewhere and has no entry there: the entry founds a routine of its own.
  bool read_doubtfully = false;
  // A long word in ROM to code just past data that a routine keeps before the next, where code read
  // from inside that data under widths that it was not written for may run on over where it leads.
  bool past_data = false;
  // And the data is a table that code reads through: code read over where it leads was read under
  // widths that the table was not written for.
  bool past_read_table = false;
  // The image offset of the entry of a table for a return, an address less one, that leads there.
  std::optional<uint32_t> return_entry;
};

// The addresses that the code found so far points to, in the order of the sources above, that no
// routine has read yet (under the widths given, where they are) and that could begin one, and
// those read already that code which is not doubtful points to. `walks` are those of the search,
// which tell where code goes on after a call; `widths` are PointerWidths(program).
std::vector<PointedEntry> PointedEntries(const Program& program, ReturnWalks& walks,
                                         const std::vector<uint8_t>& widths);

// The widths under which code that a pointer leads to is entered: those of the computed jumps and
// of the returns to pushed addresses in the code found so far, or any when there are none.
std::vector<uint8_t> PointerWidths(const Program& program);
