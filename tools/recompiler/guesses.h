// Telling code from data where the instructions do not say. A wrong guess costs size or speed only:
// a routine runs only when the guest gets to its address with its widths.
#pragma once

#include <optional>
#include <vector>

#include "recompiler/decoder.h"
#include "recompiler/program.h"

class ReturnWalks;

// Whether the address that `push` pushes is one to come back to: the code goes on straight to a
// return or a jump, pushing at most the bank and the address of where it goes, and setting widths.
// Gives that return or jump. An address pushed before a call is an argument.
std::optional<Instruction> PushedToComeBack(const Image& image, const Instruction& push);
// Whether the address that `push` pushes is an argument of a call: the code goes on straight to the
// call, loading and pushing no more than other arguments, as C code hands a function a callback.
// The call returns after itself, so that the address is none to come back to.
bool PushedForCall(const Image& image, const Instruction& push);

// False when the first few instructions run into one that no game has on its ordinary path.
bool LooksLikeCode(const Image& image, Location at);

// Whether the paths from `at` run through instructions that ordinary code has, none of them
// overlapping another nor repeated many times over, and whether one reaches a way out within the
// trial. Stricter than LooksLikeCode, for addresses that only data points to. Given `known`, a
// call whose callee returns past the data after it goes on past that data, as the routine of
// `known` shows or, where it has none yet, as the callee's walk among `walks` does.
bool DecodesAsRoutine(const Image& image, Location at, const Program* known = nullptr,
                      ReturnWalks* walks = nullptr);

// Where JMP (table,X) or JSR (table,X) can go, if the table is in ROM, through at most `most` of
// its entries where the code shows how many; or JMP (pointer) or JML [pointer], if the pointer is.
std::vector<Location> JumpTableTargets(const Image& image, const Instruction& jump,
                                       std::optional<uint32_t> most = std::nullopt);
