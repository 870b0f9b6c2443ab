// Tooling for playtesters: a record of the session from which it can be replayed, and keys that
// turn a bug into a report. docs/diagnostics.md lists the switches and the files.
//
// The game's three entries call these, and all three cost next to nothing while it is off.
#pragma once

// At the end of the machine's construction, once the language has chosen the save folder.
void ZorPlaytestInitialize();

// Before each frame that is not speculative.
void ZorPlaytestBeforeFrame();

// After each draw, whether or not it made a picture.
void ZorPlaytestAfterDraw();
