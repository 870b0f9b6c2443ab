/*
 * Configured button combinations are parsed into masks at start-up and compared with the held
 * buttons on each poll. Every combination remembers whether it was held at the last poll, so it
 * fires once and must be seen released before it fires again. One that was not configured stays
 * empty and does not fire. The save-state menu follows the same rule with a single pad binding,
 * but raises an overlay request instead of returning a result.
 */
#include "host/input/gestures.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "host/config/config.h"
#include "host/host_state.h"
#include "host/input/commands.h"
#include "host/input/controls.h"
#include "host/input/gamepads.h"
#include "util/ini.h"
#include "util/text.h"

namespace {

struct GestureSetting {
  const char* tag;
  const char* key;
  const char* fallback;
  std::string Config::*text;
};
constexpr GestureSetting kSettings[] = {
    // In the order of Gesture.
    {"rewind", "RewindGesture", "Select+R3", &Config::rewind_gesture},
    {"launcher", "LauncherGesture", "Select+L3", &Config::launcher_gesture},
    {"settings", "SettingsGesture", "Select+L", &Config::settings_gesture},
};

struct PadGesture {
  uint32_t controller_buttons = 0;  // Player 1's, by pad or keyboard.
  uint32_t stick_clicks = 0;        // Pad buttons, which the console's controller lacks.
  bool was_held = false;
};
std::optional<PadGesture> s_gestures[std::size(kSettings)];

// Starts out held, so that a button stuck since start-up does not open the menu.
bool s_state_menu_binding_was_held = true;

// Nothing unless the text names at least two buttons, and nothing else.
std::optional<PadGesture> PadGestureParse(std::string_view text, const GestureSetting& setting) {
  std::string names = ToLower(text);
  std::ranges::replace(names, ' ', '+');
  PadGesture gesture;
  int count = 0;
  bool valid = true;
  for (TextCursor cursor = names; cursor;) {
    const std::string name(*NextDelim(cursor, '+'));
    // Spaces have become plus signs, so "Select + R3" arrives as "select+++r3". The empty names in
    // between are not counted.
    if (name.empty()) continue;
    ++count;
    if (name == "l3" || name == "r3") {
      gesture.stick_clicks |= PadButtonBit(name == "l3" ? kPadL3 : kPadR3);
    } else if (const uint16_t button = ControllerButtonNamed(name == "back" ? "select" : name)) {
      gesture.controller_buttons |= button;
    } else {
      std::fprintf(stderr, "[%s] unknown button \"%s\" in [Controller] %s\n", setting.tag,
                   name.c_str(), setting.key);
      // Parsing goes on, so that every unknown name in the text is reported.
      valid = false;
    }
  }
  return valid && count >= 2 ? std::optional(gesture) : std::nullopt;
}

void PadGestureConfigure(Gesture which) {
  const GestureSetting& setting = kSettings[static_cast<int>(which)];
  std::optional<PadGesture>& gesture = s_gestures[static_cast<int>(which)];
  const std::string& configured = g_config.*setting.text;
  // An empty setting means the default; only "none" turns the gesture off.
  const std::string text = configured.empty() ? setting.fallback : configured;
  if (StringEqualsNoCase(text, "none")) {
    std::fprintf(stderr, "[%s] pad gesture disabled ([Controller] %s = none)\n", setting.tag,
                 setting.key);
    gesture.reset();
    return;
  }
  gesture = PadGestureParse(text, setting);
  if (gesture) return;
  std::fprintf(stderr, "[%s] \"%s\" is not a usable gesture; using %s\n", setting.tag, text.c_str(),
               setting.fallback);
  // Each fallback in kSettings names two known buttons, so this parse yields a gesture.
  gesture = PadGestureParse(setting.fallback, setting);
}

}  // namespace

void ConfigurePadGestures() {
  PadGestureConfigure(Gesture::kRewind);
  if (g_game->in_game_launcher) PadGestureConfigure(Gesture::kLauncher);
  if (g_game->settings_menu) PadGestureConfigure(Gesture::kSettings);
}

bool PadGesturePressed(Gesture which) {
  std::optional<PadGesture>& gesture = s_gestures[static_cast<int>(which)];
  if (!gesture) return false;
  // A mask has nothing left once all its buttons are down, and extra buttons do no harm. Select+L
  // is 0x404: holding 0x406 satisfies it, while 0x004 leaves 0x400 missing.
  const bool held = !(gesture->controller_buttons & ~HeldButtons()) &&
                    !(gesture->stick_clicks & ~Seat(0).state.buttons);
  // The exchange has to stand before the && so that it runs on every poll. Tested after held, it
  // would miss the release and the gesture would fire only once.
  return !std::exchange(gesture->was_held, held) && held;
}

void StateMenuPadPoll() {
  if (!g_game->state_menu_pad_binding) return;
  const bool held = PadBindingHeld(g_config.save_state_menu_pad, SeatPadRead());
  // As above, the exchange comes first so that a release is recorded too.
  if (!std::exchange(s_state_menu_binding_was_held, held) && held)
    g_overlay_requests.savestate_menu = true;
}
