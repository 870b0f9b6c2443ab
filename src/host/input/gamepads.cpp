/*
 * Devices are matched to seats, and their events become held state that the rest of the input code
 * reads. An added device is opened and claims a seat, later events find that seat by device id,
 * and removal releases whatever is held before the seat is freed. Real buttons and triggers both
 * go through HandleGamepadInput(), which turns a press into a controller bit or a command.
 * Bindings are tested against a PadState instead, which SeatPadRead() takes mainly from the
 * poller's or the live state.
 */
#include "host/input/gamepads.h"

#include <SDL3/SDL_gamepad.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/config/config.h"
#include "host/host_state.h"
#include "host/input/commands.h"
#include "host/input/keyboard.h"
#include "host/input/pad_poller.h"
#include "host/window.h"
#include "machine/pads/joypad.h"

namespace {

// A trigger presses late and releases early, so that resting on the edge does not chatter.
constexpr int kTriggerPress = 16000, kTriggerRelease = 12000;
constexpr int kAxisBindingThreshold = 0x4000;
// Subtracting one from a single bit sets all the bits below it, so this mask leaves out the button
// that the left trigger makes.
constexpr uint32_t kRealButtons = PadButtonBit(kPadL2) - 1;

struct Device : GamepadSeat {
  SDL_Joystick* raw = nullptr;  // Set for a joystick that SDL has no gamepad mapping for.
  // What each held button began, so that its release ends exactly that.
  std::array<KeyCommand, kPadButtonCount> commands = {};
};

PerSeat<Device> s_seats;
SDL_JoystickID s_only_device = 0;

// Works only on a reference into s_seats itself; a copied Device would give a meaningless index.
int SeatIndex(const Device& device) { return static_cast<int>(&device - s_seats.data()); }

const char* NameOrNull(const char* name) { return name ? name : "(null)"; }

// ---- Seating

Device* FindDevice(SDL_JoystickID id) {
  // Id 0 must be refused, because free seats hold instance 0 and the search would find one of
  // them.
  const auto found = std::ranges::find(s_seats, id, &Device::instance);
  return id == 0 || found == s_seats.end() ? nullptr : &*found;
}

// A device that already has a seat is turned away, so an added event for one that
// OpenAllGamepads() has opened does not seat it twice.
bool WantsSeat(SDL_JoystickID id) {
  return !FindDevice(id) && (s_only_device == 0 || id == s_only_device);
}

// The range check has to come first, since SDL gives -1 as the player index of a pad that has
// none. A seat without a configured GUID takes any device.
bool SeatAccepts(int seat, std::string_view guid) {
  return seat >= 0 && seat < ConfigGetTraits().pad_seats && g_config.enable_gamepad[seat] &&
         s_seats[seat].instance == 0 &&
         (g_config.guid[seat].empty() || g_config.guid[seat] == guid);
}

// Gives the device the seat it prefers, or else the first that accepts it.
Device* TakeSeat(SDL_JoystickID id, int preferred) {
  // 32 hex digits and the terminator.
  char guid[33];
  SDL_GUIDToString(SDL_GetJoystickGUIDForID(id), guid, sizeof guid);
  // A preference of 2 tries 2, 0, 1, 2, 3 and so on. Meeting a refused seat a second time changes
  // nothing.
  for (const int seat : {preferred, 0, 1, 2, 3, 4, 5, 6, 7}) {
    if (!SeatAccepts(seat, guid)) continue;
    s_seats[seat].instance = id;
    return &s_seats[seat];
  }
  return nullptr;
}

void OpenOneJoystick(SDL_JoystickID id) {
  // A mapped gamepad raises a joystick event as well. It is left to OpenOneGamepad(), or it could
  // be seated as a raw device.
  if (SDL_IsGamepad(id) || !WantsSeat(id)) return;
  SDL_Joystick* joystick = SDL_OpenJoystick(id);
  if (!joystick) {
    std::fprintf(stderr, "Could not open raw joystick %u: %s\n", id, SDL_GetError());
    return;
  }
  Device* device = TakeSeat(id, 0);
  // Without a seat nothing would hold the handle, so it is closed at once. Otherwise the seat owns
  // it until OnRemoved().
  if (!device) return SDL_CloseJoystick(joystick);
  device->raw = joystick;
  std::printf("Found unmapped raw joystick '%s' assigning to player %d\n",
              NameOrNull(SDL_GetJoystickName(joystick)), SeatIndex(*device) + 1);
}

void OpenOneGamepad(SDL_JoystickID id) {
  if (!SDL_IsGamepad(id)) return OpenOneJoystick(id);
  if (!WantsSeat(id)) return;
  SDL_Gamepad* gamepad = SDL_OpenGamepad(id);
  if (!gamepad) {
    std::fprintf(stderr, "Could not open gamepad %u: %s\n", id, SDL_GetError());
    return;
  }
  const Device* device = TakeSeat(id, s_only_device ? 0 : SDL_GetGamepadPlayerIndex(gamepad));
  std::printf("Found controller '%s' assigning to player %d\n",
              NameOrNull(SDL_GetGamepadName(gamepad)), device ? SeatIndex(*device) + 1 : 0);
  if (!device) SDL_CloseGamepad(gamepad);
}

// ---- Buttons and axes

void HandleGamepadInput(Device& device, int button, bool pressed) {
  uint32_t& held = device.state.buttons;
  // Repeats end here. A trigger calls this on every axis event past its threshold, yet its command
  // must run once per press.
  if (pressed == !!(held & PadButtonBit(button))) return;
  held ^= PadButtonBit(button);
  KeyCommand& command = device.commands[button];
  // The lookup follows the toggle, so the held mask already includes this button along with those
  // pressed earlier.
  if (pressed) command = FindCmdForGamepadButton(SeatIndex(device), button, held);

  // Controller buttons are recorded even under an overlay, because HeldButtons() reads them to
  // drive it. Other presses are dropped while a modal overlay is up.
  if (const std::optional<SeatControl> control = ControlOfCommand(command)) {
    const uint16_t bit = ControllerButtonOf(*control);
    device.pad_buttons = pressed ? device.pad_buttons | bit : device.pad_buttons & ~bit;
  } else if (!pressed || !g_host.overlay_modal) {  // Turbo must end under an overlay too.
    HandleCommand(command, pressed);
  }
}

void HandleGamepadAxisInput(Device& device, int axis, int16_t value) {
  std::array<int16_t, kPadAxes>& axes = device.state.axes;
  if (axis >= kPadAxes) return;
  if (axis >= SDL_GAMEPAD_AXIS_LEFT_TRIGGER) {
    // A raw joystick's axis can go negative, which a trigger has no meaning for.
    axes[axis] = std::max<int16_t>(value, 0);
    const int button = axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER ? kPadL2 : kPadR2;
    // Between 12000 and 15999 neither test holds and the button keeps its state: 14000 is still
    // released on the way up and still pressed on the way down.
    if (value >= kTriggerPress) HandleGamepadInput(device, button, true);
    if (value < kTriggerRelease) HandleGamepadInput(device, button, false);
    return;
  }
  axes[axis] = value;
  if (axis > SDL_GAMEPAD_AXIS_LEFTY) return;
  device.stick_buttons = StickDirections(axes[SDL_GAMEPAD_AXIS_LEFTX], axes[SDL_GAMEPAD_AXIS_LEFTY],
                                         ConfigPlayerDeadzone(SeatIndex(device)));
}

// SDL reports a gamepad twice: as itself and as the joystick underneath.
Device* DeviceOfEvent(SDL_JoystickID id, bool joystick_event) {
  Device* device = FindDevice(id);
  return device && joystick_event == (device->raw != nullptr) ? device : nullptr;
}

void OnButton(Device* device, int button, bool down) {
  // A raw joystick may have more buttons than a gamepad. The limit keeps their numbers inside the
  // commands array.
  if (device && button <= kPadDpadRight) HandleGamepadInput(*device, button, down);
}

void OnAxis(Device* device, int axis, int16_t value) {
  if (device) HandleGamepadAxisInput(*device, axis, value);
}

void OnRemoved(Device* device) {
  if (!device) return;
  // This must precede the reset below, as the releases need the stored commands and the seat.
  // Buttons that are not held return early.
  for (int button = 0; button < kPadButtonCount; ++button)
    HandleGamepadInput(*device, button, false);
  if (device->raw) {
    SDL_CloseJoystick(device->raw);
  } else {
    // The seat keeps no gamepad handle, so SDL is asked for the one that is open under this id.
    SDL_CloseGamepad(SDL_GetGamepadFromID(device->instance));
  }
  *device = {};
}

bool PlayerOneUsesGamepad() {
  return ConfigHasPlayerSource(0) ? g_config.source[0] == InputSource::kGamepad
                                  : g_config.enable_gamepad[0];
}

}  // namespace

void OpenAllGamepads() {
  const std::vector<SDL_JoystickID> ids = ListJoysticks();
  const PerSeat<bool>& enabled = g_config.enable_gamepad;
  std::printf("[Gamepad] SDL reports %d joystick(s). enable_gamepad=[%d,%d,%d,%d,%d]\n",
              static_cast<int>(ids.size()), enabled[0], enabled[1], enabled[2], enabled[3],
              enabled[4]);
  for (int i = 0; i < std::ssize(ids); ++i) {
    std::printf("[Gamepad]   #%d name=%s is_game_controller=%d\n", i,
                NameOrNull(SDL_GetJoystickNameForID(ids[i])), SDL_IsGamepad(ids[i]));
    OpenOneGamepad(ids[i]);
  }
  if (ids.empty()) {
    std::puts(
        "[Gamepad] No joysticks detected. On Windows, plug controller in BEFORE launching, or "
        "check that XInput drivers are installed.");
  }
}

void AcceptOnlyGamepad(SDL_JoystickID id) { s_only_device = id; }

bool HandleDeviceEvent(const SDL_Event& event) {
  // These two run before the switch because they must also see the events that end in the default
  // case.
  NoteMouseEvent(event);
  RefreshGameCursor();
  switch (event.type) {
    case SDL_EVENT_JOYSTICK_AXIS_MOTION:
      OnAxis(DeviceOfEvent(event.jaxis.which, true), event.jaxis.axis, event.jaxis.value);
      break;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
      OnAxis(DeviceOfEvent(event.gaxis.which, false), event.gaxis.axis, event.gaxis.value);
      break;
    case SDL_EVENT_JOYSTICK_BUTTON_DOWN:
    case SDL_EVENT_JOYSTICK_BUTTON_UP:
      OnButton(DeviceOfEvent(event.jbutton.which, true), event.jbutton.button, event.jbutton.down);
      break;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
      OnButton(DeviceOfEvent(event.gbutton.which, false), event.gbutton.button, event.gbutton.down);
      break;
    case SDL_EVENT_JOYSTICK_ADDED: OpenOneJoystick(event.jdevice.which); break;
    case SDL_EVENT_GAMEPAD_ADDED: OpenOneGamepad(event.gdevice.which); break;
    case SDL_EVENT_JOYSTICK_REMOVED: OnRemoved(DeviceOfEvent(event.jdevice.which, true)); break;
    case SDL_EVENT_GAMEPAD_REMOVED: OnRemoved(DeviceOfEvent(event.gdevice.which, false)); break;
    default: return false;
  }
  return true;
}

const GamepadSeat& Seat(int seat) { return s_seats[seat]; }

PadState SeatPadRead() {
  const Device& device = s_seats[0];
  if (device.instance == 0 || !PlayerOneUsesGamepad()) return {};
  const auto read = PadPollerActive() ? LatchedPadState : LivePadState;
  PadState pad = read(device.instance).value_or(PadState{});
  // A raw joystick's buttons are taken from its events. That word also carries buttons made from
  // triggers, hence the mask.
  if (device.raw) pad.buttons = device.state.buttons & kRealButtons;
  return pad;
}

bool PadBindingHeld(int binding, const PadState& pad) {
  // Button bindings count from one: binding 1 is button 0.
  if (IsButtonBinding(binding)) return pad.buttons & PadButtonBit(binding - 1);
  if (IsAxisBinding(binding)) {
    // Two consecutive numbers share an axis; the odd one is its positive direction, the even one
    // its negative. In an int, negating -32768 does not overflow.
    const int value = pad.axes[(binding - kFirstAxisBinding) / 2];
    return (binding % 2 ? value : -value) > kAxisBindingThreshold;
  }
  if (!IsChordBinding(binding)) return false;
  // The offset from the base is itself a button mask: 0x41 asks for buttons 0 and 6. Further held
  // buttons do not spoil the chord.
  const uint32_t chord = binding - kChordBindingBase;
  return (pad.buttons & chord) == chord;
}

uint16_t StickDirections(int x, int y, int deadzone) {
  // Two full deflections squared add up to 2^31, one more than a 32-bit int can hold.
  const auto square = [](int64_t value) { return value * value; };
  // The test for the exact centre matters when the deadzone is 0, as the first comparison then
  // never holds.
  if (square(x) + square(y) < square(deadzone) || (x == 0 && y == 0)) return 0;

  // The angle in quarter turns, clockwise from Right, by a rational approximation of atan.
  const double cross = std::abs(0.596227 * x * y);
  const double within = (square(y) + cross) / (square(x) + square(y) + 2 * cross + 0.000001);
  // The base is the nearest end of the horizontal axis, and the fraction is added or subtracted by
  // quadrant. For x = y = 20000 the fraction is 0.5 and so is the angle; with y = -20000 it is 4 -
  // 0.5 = 3.5.
  const double angle = (x < 0 ? 2 : y < 0 ? 4 : 0) + ((x < 0) != (y < 0) ? -within : within);

  constexpr uint16_t kSectors[8] = {
      kJoypadRight, kJoypadRight | kJoypadDown, kJoypadDown, kJoypadDown | kJoypadLeft,
      kJoypadLeft,  kJoypadLeft | kJoypadUp,    kJoypadUp,   kJoypadUp | kJoypadRight};
  const int steps = static_cast<int>(angle * 64 + 0.5);  // 32 to a sector.
  // Adding half a sector centres each one on its direction: 0.5 gives 32 steps and sector 1, Right
  // and Down. Just above Right the angle nears 4, or 256 steps, which gives sector 8 and wraps to
  // 0.
  return kSectors[(steps + 16) / 32 % 8];
}
