/*
 * A table holds one key or mouse button per controller button and player, and the current keyboard
 * and mouse state is turned into controller words through it. keybinds_init_file() fills the table
 * from the defaults and then from the file, so it has to run before the reads. A binding is one
 * int: a scancode, a number from kFirstMouseBinding up for a mouse button, or 0 for unbound. The
 * mouse mask belongs to the caller, who passes it through keybinds_mouse_event() and on to the
 * reads.
 */
#include "host/input/keybinds.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_touch.h>

#include <algorithm>
#include <cstdio>

#include "host/config/bindings.h"
#include "host/config/config.h"
#include "host/input/controls.h"
#include "machine/pads/joypad.h"
#include "platform/atomic_file.h"
#include "util/ini.h"
#include "util/text.h"

namespace {

struct Button {
  const char* name;
  SDL_Scancode default_key;
};
// This order is not the bit order of a controller word: "a" is first here but has bit 8 there.
// Words are therefore built by name and not by index.
constexpr Button kButtons[kJoypadButtonCount] = {
    {"a", SDL_SCANCODE_X},          {"b", SDL_SCANCODE_Z},           {"x", SDL_SCANCODE_S},
    {"y", SDL_SCANCODE_A},          {"l", SDL_SCANCODE_C},           {"r", SDL_SCANCODE_V},
    {"start", SDL_SCANCODE_RETURN}, {"select", SDL_SCANCODE_RSHIFT}, {"up", SDL_SCANCODE_UP},
    {"down", SDL_SCANCODE_DOWN},    {"left", SDL_SCANCODE_LEFT},     {"right", SDL_SCANCODE_RIGHT},
};
// Players after these start with nothing bound and get keys only from the file.
constexpr int kPlayersWithDefaults = 2;

// Names that SDL does not know.
constexpr std::pair<std::string_view, int> kAliases[] = {
    {"enter", SDL_SCANCODE_RETURN},        {"esc", SDL_SCANCODE_ESCAPE},
    {"lshift", SDL_SCANCODE_LSHIFT},       {"rshift", SDL_SCANCODE_RSHIFT},
    {"lctrl", SDL_SCANCODE_LCTRL},         {"rctrl", SDL_SCANCODE_RCTRL},
    {"backslash", SDL_SCANCODE_BACKSLASH}, {"mouse1", kFirstMouseBinding},
    {"mouse2", kFirstMouseBinding + 1},    {"mouse3", kFirstMouseBinding + 2},
    {"mouse4", kFirstMouseBinding + 3},    {"mouse5", kFirstMouseBinding + 4},
};

constexpr char kFileHeader[] = R"(# SNES Controller Keybinds
# Edit values to customize. Restart the game to apply.
# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,
# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,
# Backspace, Escape, Backslash. Use "None" to leave a button unbound.
#
# Both players default to the same keys. Only a player whose Input
# source is Keyboard reads them, so this is not a conflict unless you
# put BOTH players on the keyboard -- rebind one if you do.

)";

using Bindings = std::array<int, kJoypadButtonCount>;  // In the order of kButtons.
PerSeat<Bindings> s_binds = {};

int ParseBinding(std::string_view name) {
  // The name is copied because SDL wants a terminated string, which a view into the file's text is
  // not. An unknown name gives 0 and goes on to the aliases: "mouse2" ends as kFirstMouseBinding +
  // 1.
  if (const SDL_Scancode scancode = SDL_GetScancodeFromName(std::string(name).c_str()))
    return scancode;
  for (const auto& [alias, binding] : kAliases)
    if (StringEqualsNoCase(name, alias)) return binding;
  return 0;
}

Bindings* BindingsOfSection(std::string_view header) {
  // The closing bracket is part of the match, so "[player10]" is not taken for player 1. Text
  // after the bracket is allowed.
  for (int seat = 0; seat < kMaxSeats; ++seat)
    if (header.starts_with(Format("[player%d]", seat + 1))) return &s_binds[seat];
  return nullptr;
}

// Only whole lines are comments here, because "#" and ";" are keys too.
void ParseKeybinds(std::string_view text) {
  // Null before the first header and after an unknown one, which makes the entries there be
  // ignored.
  Bindings* bindings = nullptr;
  for (TextCursor cursor = text; cursor;) {
    const std::string_view line = Trim(*NextLine(cursor));
    if (line.starts_with('#') || line.starts_with(';')) continue;
    if (line.starts_with('[')) bindings = BindingsOfSection(line);
    const std::optional<KeyValue> entry = SplitKeyValue(line);
    for (size_t i = 0; bindings && entry && i < bindings->size(); ++i) {
      if (!StringEqualsNoCase(entry->key, kButtons[i].name)) continue;
      (*bindings)[i] = ParseBinding(entry->value);
      // An empty value unbinds, as "None" does.
      if ((*bindings)[i] == 0 && !entry->value.empty() && !StringEqualsNoCase(entry->value, "None"))
        std::fprintf(stderr, "[Keybinds] Unknown key '%.*s': player %d's %s is left unbound\n",
                     static_cast<int>(entry->value.size()), entry->value.data(),
                     static_cast<int>(bindings - s_binds.data()) + 1, kButtons[i].name);
    }
  }
}

// Built from the same kButtons that fill the table, so a freshly written file says what is already
// in force.
std::string DefaultKeybindsIni() {
  std::string text = kFileHeader;
  for (int player = 1; player <= kPlayersWithDefaults; ++player) {
    text += Format("[player%d]\n", player);
    for (const Button& button : kButtons)
      text += Format("%-7s = %s\n", button.name, SDL_GetScancodeName(button.default_key));
    text += '\n';
  }
  return text;
}

bool IsPlayer(int player) { return player >= 1 && player <= kMaxSeats; }

}  // namespace

void keybinds_init_file(const std::string& path) {
  const std::string file = path.empty() ? "keybinds.ini" : path;
  // Starting from an empty table keeps bindings of an earlier call from surviving.
  s_binds = {};
  for (int seat = 0; seat < kPlayersWithDefaults; ++seat)
    std::ranges::transform(kButtons, s_binds[seat].begin(), &Button::default_key);

  if (!platform::Exists(file)) {
    // A failed write only leaves out the message; the defaults are already in the table.
    if (recomp_atomic_file_store(file, AsBytes(DefaultKeybindsIni())))
      std::printf("[Keybinds] Wrote %s\n", file.c_str());
  } else if (const std::optional<std::string> text = ReadWholeFile(file)) {
    // Entries overwrite the defaults one by one, so a button that the file does not mention keeps
    // its default key.
    ParseKeybinds(*text);
    std::printf("[Keybinds] Loaded %s\n", file.c_str());
  } else {
    std::fprintf(stderr, "[Keybinds] Cannot read %s; the default keys apply\n", file.c_str());
  }
}

uint16_t keybinds_read_player_desktop(const bool* keyboard, uint32_t mouse_buttons, int player) {
  uint16_t word = 0;
  // Testing the player in the loop condition makes an invalid number return 0 before s_binds is
  // indexed.
  for (int i = 0; IsPlayer(player) && i < kJoypadButtonCount; ++i) {
    if (keybinds_binding_down(keyboard, mouse_buttons, s_binds[player - 1][i]))
      word |= ControllerButtonNamed(kButtons[i].name);
  }
  return word;
}

bool keybinds_binding_down(const bool* keyboard, uint32_t mouse_buttons, int binding) {
  // The first mouse binding reads bit 0. For "mouse2" the shift is 1, so a mask of 0b10 counts as
  // down.
  if (IsMouseBinding(binding)) return mouse_buttons >> (binding - kFirstMouseBinding) & 1;
  // The range test guards the index. The array must be indexed by scancode, as SDL's keyboard
  // state is.
  return IsScancodeBinding(binding) && keyboard[binding];
}

bool keybinds_player_uses(int player, SDL_Scancode scancode) {
  return IsPlayer(player) && IsScancodeBinding(scancode) &&
         std::ranges::count(s_binds[player - 1], static_cast<int>(scancode)) > 0;
}

uint32_t keybinds_mouse_event(uint32_t mouse_buttons, SDL_WindowID window, const SDL_Event& event) {
  // Without a window no button can be held, so the mask is emptied.
  if (window == 0) return 0;
  switch (event.type) {
    case SDL_EVENT_WINDOW_FOCUS_LOST:
    // The release may go to another window and never arrive here, which would leave the button
    // stuck. Other windows' events change nothing.
    case SDL_EVENT_WINDOW_HIDDEN: return event.window.windowID == window ? 0 : mouse_buttons;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP: {
      const SDL_MouseButtonEvent& click = event.button;
      // Clicks that SDL makes out of touches are not mouse buttons and are left out.
      if (click.windowID != window || click.which == SDL_TOUCH_MOUSEID) break;
      // This also keeps the shift in the mask below valid, since button 0 would shift by -1.
      if (click.button < 1 || click.button > kMouseButtons) break;
      // Button 1 is bit 0 and button 3 is 0b100, the same layout that keybinds_binding_down()
      // reads.
      const uint32_t bit = SDL_BUTTON_MASK(click.button);
      return click.down ? mouse_buttons | bit : mouse_buttons & ~bit;
    }
  }
  return mouse_buttons;
}
