/*
 * Turns the text of an input script into steps sorted by frame, and plays them back as button
 * words. ParseInputScript() builds the script; InputScriptButtons() then walks it with a cursor
 * stored in the script itself, so playback changes the script and must go forward in time.
 * InputScriptLine() goes the other way and writes a line the parser accepts.
 */
#include "diagnostics/input_script.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "util/ini.h"
#include "util/text.h"

namespace {

// In the order of a controller word's bits.
constexpr std::string_view kButtonNames[] = {"B",    "Y",     "SELECT", "START", "UP", "DOWN",
                                             "LEFT", "RIGHT", "A",      "X",     "L",  "R"};

// Cuts the next word off the front of `rest`. At the end of the text the word is empty, and names
// no button.
std::string_view NextWord(std::string_view& rest, std::string_view separators = kBlanks) {
  rest = TrimLeft(rest, separators);
  const std::string_view word = rest.substr(0, rest.find_first_of(separators));
  rest.remove_prefix(word.size());
  return word;
}

// "A+LEFT" sets bit 8 and bit 6, giving 0x140. A leading "-" releases everything and the rest is
// ignored.
uint16_t parse_buttons(std::string_view text) {
  if (TrimLeft(text).starts_with('-')) return 0;
  uint16_t buttons = 0;
  while (!text.empty()) {
    const std::string_view word = NextWord(text, " \t+");
    for (size_t bit = 0; bit < std::size(kButtonNames); ++bit)
      if (StringEqualsNoCase(word, kButtonNames[bit])) buttons |= 1 << bit;
  }
  return buttons;
}

std::optional<std::array<bool, 2>> ParsePorts(std::string_view words) {
  std::array<bool, 2> plugged;
  for (bool& port : plugged) {
    const std::string_view word = NextWord(words);
    if (word != "pad" && word != "none") return std::nullopt;
    port = word == "pad";
  }
  return plugged;
}

std::optional<CaptureInputStep> ParseStep(const std::string& line) {
  char* after_frame = nullptr;
  const int64_t frame = std::strtoll(line.c_str(), &after_frame, 10);
  if (after_frame == line.c_str()) return std::nullopt;
  std::string_view rest = TrimLeft(after_frame);
  int port = 0;
  if (rest.size() >= 2 && rest[0] >= '0' && rest[0] <= '9' && rest[1] == ':') {
    // "2:" becomes index 1. "0:" gives -1 and "5:" gives 4, and both make the line be skipped.
    port = rest[0] - '1';
    if (port < 0 || port >= kInputScriptPorts) return std::nullopt;
    rest.remove_prefix(2);
  }
  return CaptureInputStep{frame, port, parse_buttons(rest)};
}

}  // namespace

std::optional<InputScript> ParseInputScript(std::string_view text) {
  InputScript script;
  TextCursor cursor = text;
  while (const auto line = NextLineStripComments(cursor)) {
    // `words` is a copy of the view, so ParseStep() below still gets the whole line.
    if (std::string_view words = *line; NextWord(words) == "ports") {
      script.plugged = ParsePorts(words);
      if (!script.plugged) return std::nullopt;
    } else if (const auto step = ParseStep(std::string(*line))) {
      script.steps.push_back(*step);
    }
  }
  // Stability matters: steps for the same frame keep their order in the file, so the later one is
  // applied last.
  std::ranges::stable_sort(script.steps, {}, &CaptureInputStep::frame);
  return script;
}

std::string InputScriptLine(int frame, uint16_t buttons) {
  std::string names;
  for (size_t bit = 0; bit < std::size(kButtonNames); ++bit)
    if (buttons >> bit & 1) names.append(names.empty() ? "" : "+").append(kButtonNames[bit]);
  return Format("%d %s\n", frame, TextOr(names.c_str(), "-"));
}

uint16_t InputScriptButtons(InputScript& script, int port, uint32_t frame) {
  // Applies the due steps of all ports, whichever port is asked for, since they share one cursor.
  // Several ports can thus be read in the same frame.
  for (; script.next_step < script.steps.size(); ++script.next_step) {
    const CaptureInputStep& step = script.steps[script.next_step];
    if (step.frame > frame) break;
    script.held[step.port] = step.buttons;
  }
  return port >= 0 && port < kInputScriptPorts ? script.held[port] : 0;
}
