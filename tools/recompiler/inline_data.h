// Calls that data follows. A library routine may take its arguments from the bytes after the call
// that called it, and return past them by putting its return address back advanced by their
// length; the caller goes on after those bytes, which are not code. A dispatcher may also pull its
// return address for good and jump through an entry of the table of addresses that follows its
// call, picked by an index: the caller never goes on there, and the routine that it picked returns
// to the caller's caller.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "recompiler/decoder.h"

struct Program;

// The data after its call that a routine returns past.
struct DataPast {
  uint16_t bytes = 0;   // Some, as many on every way.
  bool varies = false;  // Or as many as the routine worked out from what it read there.
  bool operator==(const DataPast&) const = default;
};

// The walks of the routines of an image, each made once under each widths that it is entered with,
// and kept for the walks of the routines that call it.
class ReturnWalks {
 public:
  explicit ReturnWalks(const Image& image);
  ~ReturnWalks();
  ReturnWalks(const ReturnWalks&) = delete;
  ReturnWalks& operator=(const ReturnWalks&) = delete;

  // What the routine at `entry` returns past, when every way through its code, round its loops and
  // through its branches, comes to an RTS or RTL that leaves there its return address plus a
  // constant, or plus an amount that it added to it; none when it returns as usual, or when that
  // cannot be told. A call on the way is stepped over where the walk of its callee shows it
  // returning as usual, with what the callee may change forgotten.
  DataPast DataReturnedPast(Location entry);

  struct Walked;

 private:
  const Walked* WalkOf(Location entry, int depth);

  const Image& image_;
  std::map<Location, std::unique_ptr<Walked>> walked_;  // Null while it is being walked.
  bool cut_short_ = false;  // Whether the walk in hand met calls nested too deep to follow.
};

// Where the data after `call` may end, whose length its callee works out: past as many bytes as
// its first counts, and past the first zero, as a string ends.
std::vector<Location> EndsOfDataAfter(const Image& image, const Instruction& call);

// What a dispatcher shows of the table after its call: the widths at its jump through a pointer,
// and the size of an entry where its code scales the index to one (none where it does not tell).
struct InlineTable {
  uint8_t mode;
  std::optional<uint8_t> entry_size;
};

// The table after a call to the routine at `entry`, when its code runs straight to a jump through a
// pointer with its return address pulled off the stack and nothing in its place.
std::optional<InlineTable> TableAfterCall(const Image& image, Location entry);

// What the table after `call` to such a routine leads to, under the widths of its jump: entries of
// the size that its code scales the index to, or else near words in the bank of the call or long
// words, whichever reading leads to more routines (the call's own size decides a tie), up to the
// first entry that leads to no routine or into the table itself.
// Where a routine begins with a call that returns past data, `known` and `walks` tell how far, as
// they do for DecodesAsRoutine().
std::vector<Location> InlineTableTargets(const Image& image, const Instruction& call,
                                         const InlineTable& table, const Program& known,
                                         ReturnWalks& walks);

// Where the caller goes on after `call`, whose callee returns `bytes_past` bytes past it.
Location AfterCall(const Instruction& call, uint16_t bytes_past);
