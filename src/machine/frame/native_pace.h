// Native pacing, and the count of fields that the game did not finish in time.
//
// Shortly before the field ends the frame driver stops at the pacing point. If the game is still
// busy there, the beam and the APU's clock are held while the CPU runs on until the game waits;
// the CPU's clock is then set back, so the game never learns that it was late.
//
// KORVANE_NATIVE_PACE turns it on, _CAP limits a hold in lines and _STAT reports on it.
// KORVANE_LAGSTAT ("1", or a file) reports the fields that ended busy.
#pragma once

#include <cstdint>

// Arms pacing for the field whose end the driver has just set, unless it is the first.
void native_pace_begin_field(bool first);
// The master clock at which to stop and call np_decide(); 0 when not armed.
uint64_t native_pace_point();
void native_pace_disarm_if_passed();
void np_decide();

bool native_pace_holding();
// Disarms, and lets go of a hold that a long jump has left behind.
void native_pace_release();

// Whether a guest that has run up to its deadline is only waiting for the next frame.
bool native_pace_game_waiting();
// Whether anything looks for that wait near the end of the field: armed pacing or the lag
// statistics. Only then need those lines run a slice at a time.
bool native_pace_watches_field_end();

// The last step of every field.
void field_end_stats();
