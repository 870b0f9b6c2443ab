// What it takes to play a session again and know that it went the same way: player 1's buttons as
// an input script, a hash of work RAM each second, and a save state now and then.
//
// A load, a rewind or a reset starts a segment: a state, and a script that counts from it.
#pragma once

#include "game/playtest/session.h"

namespace playtest {

void StartRecording();

// Once the frame's buttons are latched, and before it runs.
void RecordFrame(const Moment& now);

void FlushRecording();

}  // namespace playtest
