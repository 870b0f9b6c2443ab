/*
 * Drives the overlays by script, with frame numbers from environment switches as the clock. The
 * pad test attaches a virtual gamepad: the main tick holds the buttons that should open an
 * overlay, the overlay tick then steers and closes it from inside, and a later main tick judges
 * the counts gathered in s_test. The other tests call the save-state menu directly or request the
 * launcher, and only print what happened. Attaching must come first, since without a pad both pad
 * ticks return at once.
 */
#include "host/overlay/self_test.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <utility>

#include "host/config/config.h"
#include "host/host_state.h"
#include "host/input/commands.h"
#include "host/input/gamepads.h"
#include "host/overlay/frozen_screen.h"
#include "host/overlay/savestate_menu.h"
#include "machine/pads/joypad.h"
#include "machine/snapshot/rewind.h"

namespace {

// ---- The virtual gamepad

constexpr int kVirtualButtons = kPadDpadRight + 1;

struct {
  SDL_Joystick* pad = nullptr;
  // Below zero when the test is off. last_frame also starts there, so that frame 0 counts as new.
  int64_t start_frame = -1;
  int64_t last_frame = -1;
  bool failed = false;

  bool expecting_no_menu = false;
  int menu_openings = 0, rewind_openings = 0;
  bool menu_outlasted_binding = false;  // The binding that opened it did not also close it.
} s_test;

// Holds exactly these buttons, with the sticks at rest.
void Hold(uint32_t buttons) {
  for (int button = 0; button < kVirtualButtons; ++button)
    SDL_SetJoystickVirtualButton(s_test.pad, button, buttons & PadButtonBit(button));
  for (int axis = 0; axis < kPadAxes; ++axis) {
    const bool trigger = axis >= SDL_GAMEPAD_AXIS_LEFT_TRIGGER;  // These rest at one end.
    SDL_SetJoystickVirtualAxis(s_test.pad, axis, trigger ? SDL_JOYSTICK_AXIS_MIN : 0);
  }
}

void HoldSelectAnd(PadButton button) { Hold(PadButtonBit(kPadBack) | PadButtonBit(button)); }

// Undoes the numbering of bindings: a button is stored as its number plus 1, a chord as a base
// plus its button mask, and an axis as two numbers, the odd one for the positive end. A binding
// that is none of these holds nothing.
void SelftestPadBinding(int binding) {
  if (IsButtonBinding(binding)) Hold(PadButtonBit(binding - 1));
  if (IsChordBinding(binding)) Hold(binding - kChordBindingBase);
  if (IsAxisBinding(binding)) {
    SDL_SetJoystickVirtualAxis(s_test.pad, (binding - kFirstAxisBinding) / 2,
                               binding % 2 ? SDL_JOYSTICK_AXIS_MAX : SDL_JOYSTICK_AXIS_MIN);
  }
}

void JudgeGestures() {
  // Counts come from OverlaySelftestPadTick(). If neither overlay opened, only the browser is
  // named. An earlier failure, such as an overlay that would not close, also makes the verdict
  // FAIL.
  if (s_test.menu_openings == 0 || s_test.rewind_openings == 0) {
    s_test.failed = true;
    std::fprintf(stderr, "[overlay_selftest_pad] FAIL: %s never opened from the pad gesture\n",
                 s_test.menu_openings ? "rewind" : "the save-state browser");
  }
  std::fprintf(
      stderr, "[overlay_selftest_pad] %s\n",
      s_test.failed ? "FAIL" : "ok: browser and rewind both opened and closed from the pad");
}

void TickGestureTest(uint32_t frame, int64_t elapsed) {
  if (elapsed == 0 || elapsed == 60) {
    std::fprintf(stderr, "[overlay_selftest_pad] frame %u: holding Select+%s on the pad\n", frame,
                 elapsed == 0 ? "R" : "R3");
    return HoldSelectAnd(elapsed == 0 ? kPadR1 : kPadR3);
  }
  // Reached on each frame but 0 and 60, so a chord is held for one frame. This also lets go of the
  // A button that the overlay tick leaves down when it closes an overlay.
  Hold(0);
  if (elapsed == 120) JudgeGestures();
}

void JudgeOrdinaryChord() {
  // These are the console's buttons, as the guest sees them, whereas HoldSelectAnd() presses the
  // host pad's. The test is that the chord gets through the mapping.
  constexpr uint16_t kChord = kJoypadSelect | kJoypadR;
  s_test.expecting_no_menu = false;
  s_test.failed |= (Seat(0).pad_buttons & kChord) != kChord;
  std::fprintf(stderr, "[state_menu_pad_selftest] ordinary Select+R %s\n",
               s_test.failed ? "FAIL" : "reached the guest without opening a menu");
}

void JudgeBinding() {
  const int binding = g_config.save_state_menu_pad;
  const bool rewind = HostGetenv("STATE_MENU_PAD_EXPECT_REWIND") != nullptr;
  const bool menu = !rewind && binding > 0;
  // The counts are compared with bools, so an expected overlay must have opened exactly once and
  // the other not at all: two openings fail as surely as none. With the rewind switch set, or no
  // binding, the save-state menu must stay shut.
  s_test.failed |= s_test.rewind_openings != rewind || s_test.menu_openings != menu ||
                   s_test.menu_outlasted_binding != menu;
  std::fprintf(stderr, "[state_menu_pad_selftest] actual modals save=%d rewind=%d\n",
               s_test.menu_openings, s_test.rewind_openings);
  std::fprintf(stderr,
               "[state_menu_pad_selftest] binding=%d %s: opened=%d held-navigation-guard=%d\n",
               binding, s_test.failed ? "FAIL" : "PASS", s_test.menu_openings,
               s_test.menu_outlasted_binding);
}

void TickBindingTest(int64_t elapsed) {
  if (elapsed == 0) {
    s_test.expecting_no_menu = true;
    HoldSelectAnd(kPadR1);
  }
  // Judged before the release on the next line, while the chord is still held from frame 0.
  if (elapsed == 5) JudgeOrdinaryChord();
  if (elapsed >= 5) Hold(0);
  // Must follow the Hold(0) above, which would let the binding go again. It is held for this one
  // frame, and frame 13 releases it unless an overlay's own tick has done so.
  if (elapsed == 12) SelftestPadBinding(g_config.save_state_menu_pad);
  if (elapsed == 35) JudgeBinding();
}

// ---- The save-state menu, driven directly

void Say(const char* text) { std::fprintf(stderr, "[overlay_selftest] %s\n", text); }

// The second poll releases the button, so that a later Tap() of the same one is a new press.
void Tap(uint32_t button) {
  snes_savestate_menu_poll_nav(button, SDL_GetTicks());
  snes_savestate_menu_poll_nav(0, SDL_GetTicks());
}

void LoadThroughMenu(uint32_t frame) {
  std::fprintf(stderr, "[overlay_selftest] loading the state saved earlier, at frame %u\n", frame);
  // Opened with no buttons held, so that the A below counts as a press.
  snes_savestate_menu_open(0);
  Tap(kJoypadA);
  snes_savestate_menu_close();
  AfterStateLoad();
  Say("load issued");
}

void ExerciseMenu(uint32_t frame) {
  std::fprintf(stderr, "[overlay_selftest] opening save-state browser at frame %u\n", frame);
  if (!snes_savestate_menu_open(0)) return Say("FAILED: gesture did not open it");
  for (int pass = 0; pass < 30; ++pass) PresentFrozenWithOverlay();
  // If both switches are set, only the save is done.
  if (HostGetenv("OVERLAY_SELFTEST_SAVEONLY")) {
    Say("pad X (save) only");
    Tap(kJoypadX);
  } else if (HostGetenv("OVERLAY_SELFTEST_SAVELOAD")) {
    Say("pad X (save)...");
    Tap(kJoypadX);
    PresentFrozenWithOverlay();
    Say("pad A (load)...");
    Tap(kJoypadA);
    // Either answer is accepted here; the close below makes sure that the menu is shut.
    Say(snes_savestate_menu_is_open() ? "after load, menu is open" : "after load, menu is closed");
  }
  snes_savestate_menu_close();
  Say(snes_savestate_menu_is_open() ? "pumped 30 present passes, closed: STILL OPEN"
                                    : "pumped 30 present passes, closed: ok");
  AfterStateLoad();
}

// True once, at the frame that a switch named.
bool Due(int64_t& at, uint32_t frame) { return at == frame && std::exchange(at, -1) >= 0; }

}  // namespace

void OverlaySelftestPadAttach() {
  s_test.start_frame = HostGetenvNumber("OVERLAY_SELFTEST_PAD", -1);
  // With the switch absent, `failed` stays false and the test counts as not failed.
  if (s_test.start_frame < 0) return;
  SDL_VirtualJoystickDesc description;
  SDL_INIT_INTERFACE(&description);
  description.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  description.naxes = kPadAxes;
  description.nbuttons = kVirtualButtons;
  description.name = "korvane self-test pad";
  if (const SDL_JoystickID id = SDL_AttachVirtualJoystick(&description)) {
    s_test.pad = SDL_OpenJoystick(id);
    AcceptOnlyGamepad(id);
  }
  // A pad that did not attach must be recorded now, as the ticks do nothing without one and could
  // not report it.
  s_test.failed = !s_test.pad;
  std::fprintf(stderr, "[overlay_selftest_pad] virtual gamepad %s\n",
               s_test.pad ? "attached" : "FAILED to attach");
}

void OverlaySelftestPadMainTick(uint32_t frame) {
  // The loop may come round several times within one frame. Acting once per frame keeps each step,
  // and each verdict, from running twice.
  if (!s_test.pad || std::exchange(s_test.last_frame, frame) == frame) return;
  // Negative until the start frame, when both tests merely keep the pad released.
  const int64_t elapsed = frame - s_test.start_frame;
  if (g_game->state_menu_pad_binding) return TickBindingTest(elapsed);
  TickGestureTest(frame, elapsed);
}

bool OverlaySelftestPadFailed() { return s_test.failed; }

// `pump` is the script's clock inside an overlay, where the main tick's frames do not drive it.
// Closing on failure matters as much as the flag, because the overlay would otherwise stay open.
void OverlaySelftestPadTick(SelftestOverlay overlay, uint32_t pump) {
  if (!s_test.pad) return;
  const bool rewind = overlay == SelftestOverlay::kRewind;
  const auto fail_and_close = [=] {
    s_test.failed = true;
    rewind ? snes_rewind_close() : snes_savestate_menu_close();
  };
  // During the ordinary-chord check any overlay is an error, so it is closed before it can be
  // counted.
  if (s_test.expecting_no_menu) {
    std::fputs("[state_menu_pad_selftest] FAIL: ordinary Select+R opened the menu\n", stderr);
    return fail_and_close();
  }
  switch (pump) {
    case 0: ++(rewind ? s_test.rewind_openings : s_test.menu_openings); break;
    // The opening buttons are still held here, as pump 2 is the first to release them. A menu
    // still open has therefore not taken them for a command to close.
    case 1: s_test.menu_outlasted_binding |= snes_savestate_menu_is_open(); break;
    case 2: Hold(0); break;
    case 6: Hold(PadButtonBit(rewind ? kPadDpadLeft : kPadDpadDown)); break;
    case 9: Hold(0); break;
    case 14: Hold(PadButtonBit(kPadA)); break;  // The console's B.
    case 40:
      std::fprintf(stderr,
                   "[overlay_selftest_pad] FAIL: %s did not close from the pad within 40 pumps\n",
                   rewind ? "rewind" : "save-state browser");
      fail_and_close();
      break;
  }
}

void RunOverlaySelftests(uint32_t frame) {
  static int64_t load_at = HostGetenvNumber("OVERLAY_SELFTEST_LOADAT", -1);
  static int64_t menu_at = HostGetenvNumber("OVERLAY_SELFTEST", -1);
  static int64_t launcher_at = HostGetenvNumber("INGAME_LAUNCHER_SELFTEST", -1);
  // Due() clears the frame it matches, so a second call within the same frame does not repeat the
  // test. Load comes before the menu test if both name one frame.
  if (Due(load_at, frame)) LoadThroughMenu(frame);
  if (Due(menu_at, frame)) ExerciseMenu(frame);
  // The game's flag is checked first, so a game without the launcher leaves launcher_at alone.
  // Setting the request only asks for the launcher.
  if (g_game->in_game_launcher && Due(launcher_at, frame)) {
    std::fprintf(stderr, "[ingame_launcher_selftest] opening the launcher at frame %u\n", frame);
    g_overlay_requests.launcher = true;
  }
}
