// Feeds the game's observer (observation.h). Without one, or when its filter says no, these do
// nothing. Internal to host/.
#pragma once

#include <cstdint>

#include "host/host_clock.h"
#include "host/profile.h"

// The loop's clock and its count of presents are read until ObserveLoopEnd().
void ObserveLoopStart(const SnesHostClock* clock, const uint64_t* presentations);
void ObserveLoopIteration();
void ObserveStage(ProfileStage stage, const ProfileSpan& span, double now);
void ObservePacingRequest(double deadline);
void ObserveLoopEnd();
