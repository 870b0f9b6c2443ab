// The playtester's three keys.
//
//   B  MARK    saves a state, a screenshot and a clip of the last three seconds
//   N  NOTE    asks what is wrong at the last mark
//   M  PROMPT  makes a bug report of the last mark, and puts it on the clipboard
#pragma once

#include "game/playtest/session.h"

namespace playtest {

// Before each frame. True when a mark has just been set.
bool FollowMarkKeys(const Moment& now);

// After each draw: feeds the clip, takes a new mark's pictures and shows its banner.
void FollowPicture();

}  // namespace playtest
