/*
 * Plays the parsed entries of an input script against the running console. TickScript works
 * through the list from `index`: it first spends an entry's delay and then runs it, while `waited`
 * and `acted` say how far the current entry has come. Entries that need no frame follow one
 * another within a tick; a timed one ends the tick. Errors and the quit command only raise `quit`,
 * which the main loop sees through ScriptQuit before it simulates another frame.
 */
#include "host/input/script.h"

#include <algorithm>
#include <cstdio>

#include "diagnostics/state_dump.h"
#include "host/host_state.h"
#include "host/input/commands.h"
#include "host/input/script_parser.h"
#include "host/presentation.h"
#include "machine/pads/joypad.h"
#include "platform/files.h"
#include "util/switches.h"
#include "util/text.h"

namespace {

struct Player {
  std::vector<ScriptEntry> entries;
  uint32_t buttons_used = 0;

  size_t index = 0;
  int64_t waited = 0;  // Frames of the current entry's delay...
  int acted = 0;       // ...and of its action.
  // Pointers into `entries`, which must not grow or move while they are held. LoadScript clears
  // both together.
  std::vector<const ScriptEntry*> force_pokes;
  bool quit = false;
  const char* failure = nullptr;  // Why the run ends early.
} s_script;

void Log(const std::string& message) {
  std::fprintf(stderr, "script f=%u %s\n", static_cast<unsigned>(snes_frame_counter),
               message.c_str());
}

void Fail(const char* why) {
  s_script.quit = true;
  s_script.failure = why;
}

void Advance() {
  ++s_script.index;
  s_script.waited = s_script.acted = 0;
}

// Relies on the parser, which admits only pokes that end inside work RAM.
void Poke(const ScriptEntry& entry) { std::ranges::copy(entry.bytes, g_ram + entry.address); }

bool ConditionMet(const ScriptEntry& entry) {
  const uint32_t value =
      entry.word ? LoadLe<uint16_t>(g_ram + entry.address) : g_ram[entry.address];
  // For "!= 5", a value of 5 gives true != true and the wait goes on; any other value gives false
  // != true and ends it.
  if ((value == entry.value) != entry.negate) {
    Log(Format("until %05X ok after %d frames", entry.address, s_script.acted));
    return true;
  }
  // With a time-out of 3 the condition is tested on four ticks, and the fourth miss ends the run.
  if (s_script.acted < entry.frames) {
    ++s_script.acted;
  } else {
    Log(Format("until %05X timed out after %d frames", entry.address, entry.frames));
    Fail("script until timed out");
  }
  return false;
}

void Dump(const std::string& name) {
  const int x_offset = g_game->widescreen ? g_host.ws_extra : 0;
  const bool complete = snes_state_dump(TextOr(SwitchText("KORVANE_DUMP_DIR"), ""), name,
                                        PpuPicture(), x_offset, snes_frame_counter) == 0;
  Log(Format("dump %s %s", name.c_str(), complete ? "ok" : "partial"));
}

// False while a condition keeps waiting.
bool RunInstant(const ScriptEntry& entry) {
  switch (entry.op) {
    case ScriptOp::kUntil: return ConditionMet(entry);
    case ScriptOp::kDump: Dump(entry.name); break;
    case ScriptOp::kScreenshot:
      HandleCommand(KeyCommand::kScreenshot, true);
      Log("screenshot requested");
      break;
    case ScriptOp::kRenderer:
      HandleCommand(KeyCommand::kToggleRenderer, true);
      Log("renderer=new");
      break;
    case ScriptOp::kTurbo:
      HandleCommand(KeyCommand::kTurbo, entry.value != 0);
      Log(entry.value ? "turbo on" : "turbo off");
      break;
    default:
      Log("quit");
      s_script.quit = true;
      break;
  }
  return true;
}

void FailUnless(bool done, const char* command, uint32_t slot, const char* why) {
  if (done) return;
  Log(Format("%s %u failed", command, slot));
  Fail(why);
}

// One frame of an entry that takes time. Returns the buttons it holds.
uint32_t RunTimed(const ScriptEntry& entry) {
  // The closing frame holds nothing, so that two presses of the same button in a row reach the
  // game as two. A press of 2 frames holds it on ticks 1 and 2, returns 0 on tick 3, and the next
  // entry begins on tick 4.
  if (s_script.acted >= entry.frames) {
    Advance();
    return 0;
  }
  ++s_script.acted;
  const int slot = static_cast<int>(entry.value);
  switch (entry.op) {
    case ScriptOp::kPress: return entry.value;
    case ScriptOp::kSaveState:
      FailUnless(SaveStateSlot(slot), "savestate", slot, "script savestate failed");
      break;
    case ScriptOp::kLoadState:
      FailUnless(LoadStateSlot(slot), "loadstate", slot, "script loadstate failed");
      break;
    case ScriptOp::kReset: ConsoleReset(); break;
    case ScriptOp::kPoke: Poke(entry); break;
    // Only registered here: the first write comes after this frame, and it is then repeated around
    // every frame for the rest of the run.
    default: s_script.force_pokes.push_back(&entry); break;
  }
  return 0;
}

}  // namespace

bool LoadScript(const std::string& path) {
  const std::optional<std::string> text = ReadWholeFile(path);
  if (!text) {
    std::fprintf(stderr, "script: cannot open '%s'\n", path.c_str());
    return false;
  }
  Script script = ParseScript(*text);
  s_script = {};
  s_script.entries = std::move(script.entries);
  // Must follow the reset, which would wipe it. Loading still succeeds, and the run stops at its
  // first tick with this reason.
  if (script.failed) Fail("script has an unusable line");
  for (const ScriptEntry& entry : s_script.entries)
    if (entry.op == ScriptOp::kPress) s_script.buttons_used |= entry.value;
  if (!s_script.entries.empty()) {
    std::fprintf(stderr, "script: loaded %d entries from '%s'\n",
                 static_cast<int>(s_script.entries.size()), path.c_str());
  }
  return true;
}

uint32_t TickScript() {
  // Comes before the entries, so that conditions and the frame itself see the forced values.
  ApplyScriptForcePokes();
  while (!s_script.quit && s_script.index < s_script.entries.size()) {
    const ScriptEntry& entry = s_script.entries[s_script.index];
    if (s_script.waited < entry.delay) {
      ++s_script.waited;
      break;
    }
    if (entry.op < ScriptOp::kUntil) return RunTimed(entry);
    if (!RunInstant(entry)) break;
    Advance();
  }
  return 0;
}

void ApplyScriptForcePokes() {
  for (const ScriptEntry* entry : s_script.force_pokes) Poke(*entry);
}

bool ScriptQuit() { return s_script.quit; }

bool ScriptFailed() { return s_script.failure != nullptr; }

const char* ScriptFailure() { return s_script.failure; }

bool ScriptTakesDumps() {
  return std::ranges::any_of(s_script.entries,
                             [](const ScriptEntry& entry) { return entry.op == ScriptOp::kDump; });
}

bool ScriptUsesPlayer(int seat) {
  // Player 2's buttons sit kJoypadButtonCount bits above player 1's, so seat 1 shifts them down
  // before the mask is applied.
  return s_script.buttons_used >> seat * kJoypadButtonCount & kJoypadButtonMask;
}
