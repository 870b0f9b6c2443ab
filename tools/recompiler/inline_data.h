// Calls that data follows. A library routine may take its arguments from the bytes after the call
// that called it, and return past them by putting its return address back advanced by their
// length; the caller goes on after those bytes, which are not code. A dispatcher may also pull its
// return address for good and jump through an entry of the table of addresses that follows its
// call, picked by an index: the caller never goes on there, and the routine that it picked returns
// to the caller's caller.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "recompiler/decoder.h"

// How many bytes after its call the routine at `entry` returns past: some, when its code runs
// straight to its RTS or RTL and leaves there its return address plus a constant; 0 when it returns
// as usual, or when that cannot be told.
uint16_t BytesReturnedPast(const Image& image, Location entry);

// The widths at the jump through a pointer of the routine at `entry`, when its code runs straight
// there with its return address pulled off the stack and nothing in its place.
std::optional<uint8_t> TableAfterCall(const Image& image, Location entry);

// What the table after `call` to such a routine leads to, under the widths of its jump: near words
// in the bank of the call or long words, whichever reading leads to more routines (the call's own
// size decides a tie), up to the first entry that leads to no routine or into the table itself.
std::vector<Location> InlineTableTargets(const Image& image, const Instruction& call, uint8_t mode);

// Where the caller goes on after `call`, whose callee returns `bytes_past` bytes past it.
Location AfterCall(const Instruction& call, uint16_t bytes_past);
