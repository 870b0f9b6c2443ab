/*
 * Drives the host's input code with device events, key events and script text, and checks the
 * joypad words, host flags and overlay requests that come out. The fixture starts SDL on a given
 * config text, plugs in virtual gamepads and pumps their events through HandleDeviceEvent, while
 * keys go straight to HandleInput. The script tests load a script and tick it frame by frame, or
 * call the parser and look at what it kept. Results land in globals such as g_host and g_ram, so
 * the order of a test's steps matters.
 */
#include "host/input/input.h"

#include <SDL3/SDL.h>
#include <gmock/gmock.h>

#include <cmath>
#include <numbers>

#include "diagnostics/state_dump.h"
#include "host/config/config.h"
#include "host/host_state.h"
#include "host/input/script_parser.h"
#include "machine/pads/joypad.h"
#include "platform/files.h"
#include "support/test_files.h"

namespace {

using testing::ElementsAre;

constexpr uint32_t kPortTwoConnected = 1u << 31;

// Virtual gamepads, whose events take the same road as a real one's.
class Input : public testing::Test {
 protected:
  void Start(std::string_view config) {
    ConfigSetTraits({.pad_seats = 8});
    ParseConfigFile(folder_.Write("config.ini", config));
    // The hints must be in place before SDL_Init, since SDL applies the device filter as it finds
    // controllers at startup.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // A real pad on the developer's desk must not take a seat.
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_IGNORE_DEVICES_EXCEPT, "0x1234/0x5678");
    PadPollerConfigure(false);
    ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
  }
  void TearDown() override { SDL_Quit(); }

  // The virtual setters only store a new state. SDL turns it into events when it updates the
  // joysticks, which SDL_PollEvent does, so a change needs a pump to arrive.
  static void Pump() {
    for (SDL_Event event; SDL_PollEvent(&event);) HandleDeviceEvent(event);
  }

  // The vendor and product numbers must match the hint in Start, or SDL would ignore the pad. The
  // pump delivers the arrival event, so seats are settled before this returns.
  static SDL_Joystick* Plug() {
    SDL_VirtualJoystickDesc description;
    SDL_INIT_INTERFACE(&description);
    description.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    description.vendor_id = 0x1234;
    description.product_id = 0x5678;
    description.naxes = kPadAxes;
    description.nbuttons = 15;
    SDL_Joystick* pad = SDL_OpenJoystick(SDL_AttachVirtualJoystick(&description));
    Pump();
    return pad;
  }

  static void Press(SDL_Joystick* pad, int button, bool down = true) {
    SDL_SetJoystickVirtualButton(pad, button, down);
    Pump();
  }

  static void Push(SDL_Joystick* pad, int axis, int value) {
    SDL_SetJoystickVirtualAxis(pad, axis, static_cast<int16_t>(value));
    Pump();
  }

  static void Key(SDL_Scancode scancode, SDL_Keymod modifiers, bool down, bool repeat = false) {
    HandleInput({.scancode = scancode,
                 .key = SDL_GetKeyFromScancode(scancode, 0, false),
                 .mod = modifiers,
                 .down = down,
                 .repeat = repeat});
  }

  TempFolder folder_;
};

TEST(Stick, GivesEightSectorsOutsideTheDeadZone) {
  for (int degrees = 0; degrees < 360; degrees += 5) {
    const double x = std::cos(degrees * std::numbers::pi / 180);
    const double y = std::sin(degrees * std::numbers::pi / 180);
    // A direction reaches 67.5 degrees to either side of its axis, so neighbours overlap in the
    // diagonals. At 20 degrees y is 0.34, below the edge of 0.38, which gives right alone; at 25
    // degrees it is 0.42, which gives right and down.
    const double edge = std::sin(std::numbers::pi / 8);
    const int expected = (x > edge) * kJoypadRight | (x < -edge) * kJoypadLeft |
                         (y > edge) * kJoypadDown | (y < -edge) * kJoypadUp;
    EXPECT_EQ(StickDirections(x * 30000, y * 30000, 3277), expected) << degrees;
    EXPECT_EQ(StickDirections(x * 3200, y * 3200, 3277), 0) << degrees;
  }
  // The farthest corner: the two squares add up to 2^31, one more than a signed 32-bit integer
  // holds.
  EXPECT_EQ(StickDirections(-32768, -32768, 3277), kJoypadLeft | kJoypadUp);
  EXPECT_EQ(StickDirections(0, 0, 0), 0);
}

TEST_F(Input, PadsPlayTheirSeatsAndUnpluggingReleasesEverything) {
  Start("[GamepadMap]\nTurbo = Guide\n");
  SDL_Joystick* one = Plug();
  EXPECT_FALSE(GetActiveControllers() & kPortTwoConnected);
  SDL_Joystick* two = Plug();
  EXPECT_TRUE(GetActiveControllers() & kPortTwoConnected);
  Press(Plug(), kPadStart);  // There is no seat for a third.
  Press(one, kPadB);
  Press(one, kPadGuide);
  Push(one, SDL_GAMEPAD_AXIS_LEFTY, -32768);
  Press(two, kPadX);
  // The second player's word sits 12 bits up. The pads' B and X arrive as the console's A and Y.
  EXPECT_EQ(TakeLocalInput(), kJoypadA | kJoypadUp | kJoypadY << 12);
  EXPECT_TRUE(g_host.turbo);

  // No button was let go, so the removal itself has to release A, Up and turbo, while the second
  // pad keeps its Y.
  SDL_DetachVirtualJoystick(SDL_GetJoystickID(one));
  Pump();
  EXPECT_EQ(TakeLocalInput(), kJoypadY << 12);
  EXPECT_FALSE(g_host.turbo);
}

TEST_F(Input, APadSkipsSeatsKeptForOthersAndReachesTheMultitap) {
  // Seat one waits for a pad with another GUID and seat two is switched off, so this pad lands in
  // the third, which joypad_get_pad numbers 2.
  Start(
      "[Controller]\nGuidP1 = 0123456789abcdef0123456789abcdef\n"
      "[GamepadMap]\nEnableGamepad2 = no\nEnableGamepad3 = yes\n");
  SDL_Joystick* pad = Plug();
  for (const int button : {kPadStart, kPadDpadLeft, kPadDpadRight}) Press(pad, button);
  PushExtraSeats(1);
  EXPECT_EQ(TakeLocalInput() | joypad_get_pad(2), 0);
  joypad_set_multitap(1, true);
  PushExtraSeats(2);
  // Left and right are held too, but opposite directions cancel out.
  EXPECT_EQ(joypad_get_pad(2), kJoypadStart);
}

TEST_F(Input, ATriggerPressesLateAndReleasesEarlyAlsoUnderAnOverlay) {
  Start("[GamepadMap]\nTurbo = R2\n");
  SDL_Joystick* pad = Plug();
  const auto turbo_at = [&](int travel) {
    Push(pad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 2 * travel - 32768);
    return g_host.turbo;
  };
  EXPECT_FALSE(turbo_at(15900));
  EXPECT_TRUE(turbo_at(16100));
  // The press point lies between 15900 and 16100 and the release point between 11900 and 12100, so
  // a trigger trembling around one of them does not flicker.
  EXPECT_TRUE(turbo_at(12100));
  // Under a modal overlay the release still goes through, or turbo would stick, but the new press
  // at 32000 is not taken.
  g_host.overlay_modal = true;
  EXPECT_FALSE(turbo_at(11900));
  EXPECT_FALSE(turbo_at(32000));
}

TEST_F(Input, AButtonThatClosedAnOverlayIsWithheldUntilReleased) {
  Start("");
  SDL_Joystick* pad = Plug();
  Press(pad, kPadA);
  WithholdHeldButtons();
  Press(pad, kPadStart);
  EXPECT_EQ(TakeLocalInput(), kJoypadStart);
  Press(pad, kPadA, false);
  EXPECT_EQ(TakeLocalInput(), kJoypadStart);
  Press(pad, kPadA);
  EXPECT_EQ(TakeLocalInput(), kJoypadStart | kJoypadB);
}

TEST_F(Input, GesturesAndTheMenuBindingCountOncePerPress) {
  static const GameHost game = {.state_menu_pad_binding = true, .settings_menu = true};
  g_game = &game;
  Start(
      "[Controller]\nRewindGesture = Start L3\nSettingsGesture = select+nope\n"
      "SaveStateMenuPad = 104\n");
  // The unknown name in select+nope is dropped, which leaves a gesture of Select alone.
  ConfigurePadGestures();
  SDL_Joystick* pad = Plug();
  Press(pad, kPadStart);
  EXPECT_FALSE(PadGesturePressed(Gesture::kRewind));
  for (const int button : {kPadL3, kPadBack, kPadL1}) Press(pad, button);
  EXPECT_TRUE(PadGesturePressed(Gesture::kRewind));
  // Reading a gesture uses it up, although its buttons are still held.
  EXPECT_FALSE(PadGesturePressed(Gesture::kRewind));
  EXPECT_TRUE(PadGesturePressed(Gesture::kSettings));
  EXPECT_FALSE(PadGesturePressed(Gesture::kLauncher));

  StateMenuPadPoll();
  EXPECT_FALSE(g_overlay_requests.savestate_menu);
  Push(pad, SDL_GAMEPAD_AXIS_RIGHTX, -20000);
  StateMenuPadPoll();
  StateMenuPadPoll();  // The loop may poll again before a frame is due.
  EXPECT_TRUE(std::exchange(g_overlay_requests.savestate_menu, false));
  StateMenuPadPoll();
  EXPECT_FALSE(g_overlay_requests.savestate_menu);
}

TEST_F(Input, TheControllerThreadHandsOverWhatItReads) {
  Start("[General]\nControllerThread = 1\n");
  SDL_Joystick* pad = Plug();
  PadPollerStart();
  SDL_SetJoystickVirtualButton(pad, kPadR3, true);
  for (; SeatPadRead().buttons != PadButtonBit(kPadR3); SDL_Delay(1)) PadPollerLatch();
  PadPollerStop();
  EXPECT_FALSE(PadPollerActive());
}

TEST_F(Input, AKeyReleaseEndsWhatItsPressBeganAndOnlyVolumeRepeats) {
  Start("");
  Key(SDL_SCANCODE_TAB, SDL_KMOD_NONE, true);
  EXPECT_TRUE(g_host.turbo);
  // Alt went down in between. A release matched by its modifiers would miss the binding and leave
  // turbo on.
  Key(SDL_SCANCODE_TAB, SDL_KMOD_LALT, false);
  EXPECT_FALSE(g_host.turbo);

  // The repeat must not toggle pause again, which would undo it, yet it must lower the volume by a
  // second step.
  for (const bool repeat : {false, true}) {
    Key(SDL_SCANCODE_P, SDL_KMOD_NONE, true, repeat);
    Key(SDL_SCANCODE_KP_MINUS, SDL_KMOD_NONE, true, repeat);
  }
  EXPECT_TRUE(g_host.paused && g_host.pause_dimmed);
  EXPECT_EQ(g_config.volume, 90);
}

TEST(Keybinds, TheFileIsCreatedAndItsEditsBind) {
  const TempFolder folder;
  bool keys[SDL_SCANCODE_COUNT] = {};
  keys[SDL_SCANCODE_SPACE] = keys[SDL_SCANCODE_UP] = keys[SDL_SCANCODE_RSHIFT] = true;
  keys[SDL_SCANCODE_SEMICOLON] = true;
  keybinds_init_file(folder / "new.ini");
  EXPECT_THAT(*ReadWholeFile(folder / "new.ini"),
              testing::HasSubstr("start   = Return\nselect  = Right Shift\n"));
  keybinds_init_file(folder / "new.ini");
  EXPECT_EQ(keybinds_read_player_desktop(keys, 0, 2), kJoypadUp | kJoypadSelect);

  testing::internal::CaptureStderr();
  keybinds_init_file(
      folder.Write("edited.ini",
                   "[player1]\r\n A = Space \r\nb = MOUSE2\nup = None\ndown =\n; y = Space\n"
                   "[player9]\nx = Space\n[player3]\nl = ;\nr = rshift\ny = Spcae\n"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Keybinds] Unknown key 'Spcae': player 3's y is left unbound\n");
  // The middle argument is the mouse mask, where 2 is the button behind MOUSE2, and the last is
  // the player, counted from 1. Up is held but bound to None; Select is not in the file and keeps
  // Right Shift.
  EXPECT_EQ(keybinds_read_player_desktop(keys, 2, 1), kJoypadA | kJoypadB | kJoypadSelect);
  EXPECT_EQ(keybinds_read_player_desktop(keys, 2, 3), kJoypadL | kJoypadR);
}

// Loads a script and plays that many frames of it.
std::vector<uint32_t> Play(std::string_view text, int frames) {
  const TempFolder folder;
  EXPECT_TRUE(LoadScript(folder.Write("script.txt", text)));
  std::vector<uint32_t> words(frames);
  std::ranges::generate(words, TickScript);
  return words;
}

TEST(InputScript, PressesAndWaitsTakeTheirFrames) {
  constexpr uint32_t a = kJoypadA, mixed = kJoypadUp << 12 | kJoypadB;
  // Three released frames follow the hold, one more than the two waits ask for. Nothing after quit
  // is played, so the last press leaves no trace.
  EXPECT_THAT(Play("press a 3 # hold\n\nwait 1\nwait 1\nnonsense\npress p2:up|b\npress a++b\n"
                   "turbo on\nquit\npress a\n",
                   12),
              ElementsAre(a, a, a, 0, 0, 0, mixed, 0, 0, 0, 0, 0));
  EXPECT_TRUE(ScriptUsesPlayer(1) && g_host.turbo && ScriptQuit());
  EXPECT_FALSE(ScriptFailed());
}

TEST(InputScript, AnEndlessRunOfPrefixesIsAnUnknownButton) {
  std::string line = "press ";
  for (int i = 0; i < 1'000'000; ++i) line += "p1:";
  testing::internal::CaptureStderr();
  EXPECT_THAT(Play(line + "x1\npress a\n", 3), ElementsAre(0, 0, kJoypadA));
  EXPECT_THAT(testing::internal::GetCapturedStderr().substr(0, 200),
              testing::HasSubstr("unknown button"));
}

TEST(InputScript, PokesAndConditionsStayInsideWorkRam) {
  // Addresses and bytes are hexadecimal and 1FFFF is the last byte, so two bytes there would run
  // past the end. The accepted forcepoke stores 34 and 12, which read back as the word 1234, low
  // byte first.
  EXPECT_THAT(Play("poke FFFFFFFF 0102\npoke 1FFFF 0102\npoke -1 01\npoke 10 1g\n"
                   "until FFFFFFFF == 1\nuntil16 1FFFF == 1\n"
                   "forcepoke 1FFFE 3412\nuntil16 0x1FFFE == 1234\nuntil 1FFFF != 0\npress b\n",
                   3),
              ElementsAre(0, 0, kJoypadB));
  g_ram[0x1FFFF] = 0;
  ApplyScriptForcePokes();
  EXPECT_EQ(g_ram[0x1FFFF], 0x12);
}

TEST(InputScript, ADumpNameIsAFileNameInTheDumpFolder) {
  testing::internal::CaptureStderr();
  const Script script =
      ParseScript("dump ../x\ndump /tmp/x\ndump\ndump a\\b\ndump C:x\ndump ..\ndump s.1\n");
  const std::string complaints = testing::internal::GetCapturedStderr();
  ASSERT_EQ(script.entries.size(), 1u);
  EXPECT_EQ(script.entries[0].name, "s.1");
  EXPECT_THAT(complaints,
              testing::HasSubstr("dump name is a file name in the dump folder: dump ../x"));

  const TempFolder folder;
  testing::internal::CaptureStderr();
  // The dump writer checks the name itself, apart from the parser, and refuses before it creates
  // even the dumps folder.
  EXPECT_EQ(snes_state_dump(folder / "dumps", "../escaped", {}, 0, 1), -1);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(platform::ListFolder(folder.path()).empty());
}

TEST(InputScript, AStateCommandNamesOneOfTheSlots) {
  testing::internal::CaptureStderr();
  const Script script = ParseScript(
      "savestate 12\nloadstate 0\nsavestate 19\nloadstate -1\nsavestate x\nsavestate\n");
  const std::string complaints = testing::internal::GetCapturedStderr();
  ASSERT_EQ(script.entries.size(), 2u);
  EXPECT_EQ(script.entries[0].value, 12u);
  EXPECT_EQ(script.entries[1].value, 0u);
  EXPECT_TRUE(script.failed);
  EXPECT_THAT(complaints, testing::HasSubstr("script: a state slot is 0 to 12: savestate 19\n"));
  EXPECT_EQ(std::ranges::count(complaints, '\n'), 4);
}

TEST(InputScript, OnlyAScriptWithADumpTakesDumps) {
  Play("press a\nwait 2\n", 0);
  EXPECT_FALSE(ScriptTakesDumps());
  Play("press a\ndump s.1\n", 0);
  EXPECT_TRUE(ScriptTakesDumps());
}

TEST(InputScript, ATimeOutAMalformedWordOrAMissingFileFails) {
  // The trailing 2 is a limit in frames: two ticks may pass without the value, and the third gives
  // up.
  Play("until 20 == 1 2\n", 2);
  EXPECT_FALSE(ScriptQuit());
  TickScript();
  EXPECT_TRUE(ScriptQuit() && ScriptFailed());
  Play("turbo maybe\n", 0);
  EXPECT_TRUE(ScriptQuit() && ScriptFailed());
  EXPECT_FALSE(LoadScript(BuildPath("no such script")));
}

}  // namespace
