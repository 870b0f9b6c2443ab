/*
 * Turns the text of a script into a list of entries, one line at a time. ParseScript splits each
 * line into words and lets ParseEntry choose the parser for its command; a wait becomes no entry
 * of its own but the delay of the next one. A bad line yields no entry, and some mistakes also set
 * `failed`, which bars the whole script from running. Addresses and slots are checked here, so
 * that the player can use them as they are.
 */
#include "host/input/script_parser.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "host/input/controls.h"
#include "machine/pads/joypad.h"
#include "machine/snapshot/saves.h"
#include "util/ini.h"
#include "util/text.h"

namespace {

constexpr int kDefaultTimeout = 36000;  // Ten minutes.

// A line's words. Those past its end are empty.
struct Line {
  std::string text;
  std::string words[5];

  explicit Line(std::string_view line) : text(line) {
    std::istringstream stream(text);
    for (std::string& word : words) stream >> word;
  }

  // Reads leading decimal digits: "12x" gives 12, an absent word or one without digits gives the
  // fallback, and 5000000000 is clamped to 2147483647.
  int Number(int index, int fallback) const {
    const char* start = words[index].c_str();
    char* end;
    const long long number = std::strtoll(start, &end, 10);
    return end == start ? fallback
                        : static_cast<int>(std::clamp<long long>(number, INT_MIN, INT_MAX));
  }

  std::optional<int64_t> Hex(int index) const {
    return ParseInteger(StringStartsWithNoCase(words[index], "0x").value_or(words[index]), 16);
  }
};

// `size` is compared with the whole of work RAM first, or the subtraction could wrap around. Two
// bytes fit up to address kWramSize - 2.
bool FitsWorkRam(std::optional<int64_t> address, size_t size) {
  return address && *address >= 0 && size <= kWramSize &&
         static_cast<uint64_t>(*address) <= kWramSize - size;
}

// A name without a prefix belongs to player 1. An unknown one gives 0 and so adds nothing to the
// mask.
uint32_t ParseButton(std::string_view name) {
  const bool second_player = name.starts_with("p2:");
  if (second_player || name.starts_with("p1:")) name.remove_prefix(3);
  const uint32_t button = ControllerButtonNamed(name);
  if (!button) std::fprintf(stderr, "script: unknown button '%s'\n", std::string(name).c_str());
  return second_player ? button << kJoypadButtonCount : button;
}

// The list is taken by value because its separators are rewritten in place, and the names cut from
// it are views of this copy.
uint32_t ParseButtonMask(std::string list) {
  std::ranges::replace_if(
      list, [](char c) { return c == ',' || c == '|'; }, '+');
  uint32_t mask = 0;
  for (TextCursor cursor = list; cursor;) {
    const std::string_view name = *NextDelim(cursor, '+');
    // An empty name between separators, as in "a++b", discards the whole mask; the press then
    // holds nothing for its frames.
    if (name.empty() && !list.empty()) return 0;
    mask |= ParseButton(name);
  }
  return mask;
}

// None unless the whole text is pairs of hexadecimal digits.
std::vector<uint8_t> ParseHexBytes(std::string_view hex) {
  // Checking every digit first is what lets the loop dereference ParseInteger's result. "0aFF"
  // becomes 0x0A and 0xFF, and the first byte goes to the lowest address.
  if (hex.size() % 2 || hex.find_first_not_of("0123456789abcdefABCDEF") != hex.npos) return {};
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(*ParseInteger(hex.substr(i, 2), 16)));
  return bytes;
}

std::optional<ScriptEntry> ParsePoke(const Line& line, ScriptOp op, int frames) {
  ScriptEntry entry{.op = op, .frames = frames, .bytes = ParseHexBytes(line.words[2])};
  if (entry.bytes.empty() || !FitsWorkRam(line.Hex(1), entry.bytes.size())) return std::nullopt;
  entry.address = static_cast<uint32_t>(*line.Hex(1));
  return entry;
}

// Address and value are hexadecimal but the time-out is decimal: "until 10 == 20 30" waits for
// 0x20 at address 0x10, for at most 30 frames.
std::optional<ScriptEntry> ParseCondition(const Line& line, bool word) {
  const std::string& comparison = line.words[2];
  if (!FitsWorkRam(line.Hex(1), word ? 2 : 1) || (comparison != "==" && comparison != "!=") ||
      !line.Hex(3)) {
    std::fprintf(stderr, "script: bad %s line: %s\n", line.words[0].c_str(), line.text.c_str());
    return std::nullopt;
  }
  return ScriptEntry{.op = ScriptOp::kUntil,
                     .value = static_cast<uint16_t>(*line.Hex(3)),
                     .frames = line.Number(4, kDefaultTimeout),
                     .address = static_cast<uint32_t>(*line.Hex(1)),
                     .word = word,
                     .negate = comparison == "!="};
}

// The name is that of files in the dump folder, and may lead nowhere else.
std::optional<ScriptEntry> ParseDump(const Line& line) {
  const std::string& name = line.words[1];
  if (IsPlainFileName(name)) return ScriptEntry{.op = ScriptOp::kDump, .name = name};
  std::fprintf(stderr, "script: a dump name is a file name in the dump folder: %s\n",
               line.text.c_str());
  return std::nullopt;
}

// A slot from 0 to the quick slot: any other number, or none, would save over or load another.
std::optional<ScriptEntry> ParseStateEntry(const Line& line, ScriptOp op, bool& failed) {
  const std::optional<int64_t> slot = ParseInteger(line.words[1]);
  if (slot && *slot >= 0 && *slot <= kQuickSaveSlot)
    return ScriptEntry{op, static_cast<uint32_t>(*slot)};
  std::fprintf(stderr, "script: a state slot is 0 to %d: %s\n", kQuickSaveSlot, line.text.c_str());
  failed = true;
  return std::nullopt;
}

std::optional<ScriptEntry> ParseEntry(const Line& line, bool& failed) {
  using enum ScriptOp;
  const std::string& command = line.words[0];
  const std::string& argument = line.words[1];
  // The braces fill op, value and frames by position, so the first three members of ScriptEntry
  // must keep their order.
  if (command == "press") return ScriptEntry{kPress, ParseButtonMask(argument), line.Number(2, 1)};
  if (command == "savestate") return ParseStateEntry(line, kSaveState, failed);
  if (command == "loadstate") return ParseStateEntry(line, kLoadState, failed);
  if (command == "reset") return ScriptEntry{kReset};
  if (command == "poke") return ParsePoke(line, kPoke, 1);
  // A count of 0 or less still pokes for one frame.
  if (command == "pokefor") return ParsePoke(line, kPoke, std::max(line.Number(3, 1), 1));
  if (command == "forcepoke") return ParsePoke(line, kForcePoke, 1);
  if (command == "until" || command == "until16") return ParseCondition(line, command == "until16");
  if (command == "dump") return ParseDump(line);
  if (command == "screenshot") return ScriptEntry{kScreenshot};
  if (command == "quit") return ScriptEntry{kQuit};
  if (command == "turbo") {
    if (argument == "on" || argument == "off") return ScriptEntry{kTurbo, argument == "on"};
    std::fprintf(stderr, "script: expected 'turbo on' or 'turbo off': %s\n", line.text.c_str());
    failed = true;
  } else if (command == "renderer") {
    if (argument == "toggle") return ScriptEntry{kRenderer};
    std::fprintf(stderr, "script: expected 'renderer toggle': %s\n", line.text.c_str());
    failed = true;
  } else {
    // Unlike a bad turbo or renderer argument, this only drops the line, and the rest of the
    // script runs.
    std::fprintf(stderr, "script: unknown command '%s'\n", command.c_str());
  }
  return std::nullopt;
}

}  // namespace

Script ParseScript(std::string_view text) {
  Script script;
  int64_t delay = 0;
  for (TextCursor cursor = text; cursor;) {
    const Line line(*NextLineStripComments(cursor));
    if (line.words[0].empty()) continue;
    if (line.words[0] == "wait") {
      // Waits in a row add up: 10 and 5 make 15.
      delay += line.Number(1, 0);
    } else if (std::optional<ScriptEntry> entry = ParseEntry(line, script.failed)) {
      // A line that was dropped leaves the delay in place for the next entry. Waits after the last
      // entry have no effect.
      entry->delay = std::exchange(delay, 0);
      script.entries.push_back(std::move(*entry));
    }
  }
  return script;
}
