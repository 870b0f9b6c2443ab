// Input scripts (--script): presses, waits, pokes and conditions, played one frame at a time.
// docs/settings.md describes the language.
#pragma once

#include <cstdint>
#include <string>

// False when the file cannot be read. Bad lines are reported and skipped.
[[nodiscard]] bool LoadScript(const std::string& path);

// Before each frame: runs what is due and returns the buttons that the script holds.
uint32_t TickScript();

// After each frame.
void ApplyScriptForcePokes();

bool ScriptQuit();            // The script ended the run...
bool ScriptFailed();          // ...because something went wrong,
const char* ScriptFailure();  // ...namely this.

bool ScriptUsesPlayer(int seat);
// Whether a script is loaded that takes state dumps.
bool ScriptTakesDumps();
