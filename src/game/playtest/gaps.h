// The gaps in the compiled program that a session fell into: every guest instruction that the
// interpreter ran, how often, how it was reached, and where the player first met it.
#pragma once

namespace playtest {

// Installs the per-instruction hook, and has the table written at exit.
void StartGapLog();

// Rewrites the session's gap table, if the log is on.
void GapsWrite();

}  // namespace playtest
