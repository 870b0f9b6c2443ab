// Calls that data follows. A library routine may take its arguments from the bytes after the call
// that called it, and return past them by putting its return address back advanced by their
// length; the caller goes on after those bytes, which are not code.
#pragma once

#include <cstdint>

#include "recompiler/decoder.h"

// How many bytes after its call the routine at `entry` returns past: some, when its code runs
// straight to its RTS or RTL and leaves there its return address plus a constant; 0 when it returns
// as usual, or when that cannot be told.
uint16_t BytesReturnedPast(const Image& image, Location entry);

// Where the caller goes on after `call`, whose callee returns `bytes_past` bytes past it.
Location AfterCall(const Instruction& call, uint16_t bytes_past);
