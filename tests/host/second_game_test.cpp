// The whole host, run on a game that uses the descriptor's slots which Vellagrim leaves empty.
#include <SDL3/SDL.h>
#include <gmock/gmock.h>

#include <algorithm>

#include "diagnostics/replay_session.h"
#include "execution/coverage/coverage.h"
#include "host/config/config.h"
#include "host/game_host.h"
#include "host/host_state.h"
#include "host/input/input.h"
#include "host/observation.h"
#include "host/overlay/rewind_strip.h"
#include "host/presentation.h"
#include "host/relaunch.h"
#include "host/session_log.h"
#include "machine/console/runtime.h"
#include "machine/console/spc_player.h"
#include "machine/frame/frame_driver.h"
#include "machine/pads/joypad.h"
#include "machine/snapshot/rewind.h"
#include "machine/snapshot/runahead.h"
#include "platform/atomic_file.h"
#include "platform/process.h"
#include "ppu/ppu.h"
#include "support/test_cartridge.h"
#include "support/test_files.h"
#include "util/media_files.h"
#include "util/switches.h"
#include "util/text.h"

namespace {

using testing::ElementsAre;

// Colours are 0xRRGGBB. kBlue is what the program below shows: it writes $00 and then $7C to
// colour 0, which makes $7C00, full blue in the console's 15-bit format, and $0F in $2100 sets
// full brightness.
constexpr uint32_t kBlue = 0x0000FF, kRed = 0xFF0000, kGreen = 0x00FF00;

// A blue screen, and a mark in battery RAM.
constexpr char kProgram[] = R"(
  reset: stz $2121 | stz $2122 | lda #$7C | sta $2122 | lda #$0F | sta $2100
         lda #$5A | sta $700000
  idle:  bra idle
)";

// The hooks are plain functions without captures, so they report through this global list, which
// the tests then compare as a whole. Nothing in the fixture empties it, and game_ and info_
// likewise keep what a test stored in them, so a test counts on starting in a fresh process.
std::vector<std::string> s_calls;
void Note(const std::string& call) { s_calls.push_back(call); }

// The top byte is masked off, so comparisons with the colour constants do not depend on it.
uint32_t Shown(int x, int y) { return FrozenPicture().row(y)[x] & 0xFFFFFF; }

void PushEvent(uint32_t type) {
  SDL_Event event{.type = type};
  SDL_PushEvent(&event);
}

class SecondGame : public testing::Test {
 protected:
  // The dummy drivers have to be chosen before Run starts the host, so that no real window or
  // sound device is needed. The cartridge is written under the name that game_.rom_file_name asks
  // for.
  void SetUp() override {
    platform::SetEnv("SDL_VIDEO_DRIVER", "dummy");
    platform::SetEnv("SDL_AUDIO_DRIVER", "dummy");
    folder_.Write("second.sfc", AsText(TestCartridge(kProgram).image));
  }

  // This runs before folder_ is destroyed, so logging has ended and the process is back in its
  // first folder by the time the temporary one goes away.
  void TearDown() override {
    SnesDesktopFinishLogging();
    EXPECT_TRUE(platform::SetWorkingFolder(started_in_));
  }

  // Returns the host's exit code. A caller's own list replaces the default one, so a test that
  // passes other arguments also drops --unpaced unless it repeats it.
  int Run(int frames, std::vector<std::string> arguments = {"--unpaced"}) {
    arguments.insert(arguments.begin(), {"second", "--data-dir", folder_.path(), "--exit-at-frame",
                                         std::to_string(frames)});
    return korvane_desktop_main(&game_, arguments);
  }

  // Read while the fixture is built, before a run can change the working folder.
  const std::string started_in_ = platform::WorkingFolder();
  const TempFolder folder_;
  // Static, because the exit report reads them after the test is gone.
  static inline RtlGameInfo info_ = snes_beam_frame_driver_game_info("second");
  static inline GameHost game_ = {
      .display_name = "Second",
      .rom_file_name = "second.sfc",
      .default_config_ini = "[Graphics]\nRenderer = software\nDisplayAspect = 8:7\n",
      .game_info = &info_};
};

// A descriptor without game information and no descriptor at all both end with code 2, not with a
// crash.
TEST_F(SecondGame, AnIncompleteDescriptorIsRefused) {
  game_.game_info = nullptr;
  EXPECT_EQ(Run(1), 2);
  EXPECT_EQ(korvane_desktop_main(nullptr, {"second"}), 2);
}

// The log fixes the order in which the host calls the hooks, from reading the configuration to
// shutdown. Moving a call in the host shows up here as a changed list.
TEST_F(SecondGame, HooksRunInTheirOrder) {
  static SpcPlayer player{.initialize = [](SpcPlayer*) { Note("spc_player"); }};
  game_.after_config = [] { Note("after_config"); };
  game_.before_rom = [] { Note("before_rom"); };
  game_.prepare_content = [](const char* path) {
    Note("prepare " + std::string(FileNameOf(path)));
  };
  game_.rom_loaded = [](ByteSpan image) { Note(Format("rom_loaded %zX", image.size())); };
  // Swaps the first $5A in the image, the operand of the program's lda, for $A5. The save file
  // checked at the end then starts with $A5, which proves that the changed image is the one that
  // ran.
  game_.transform_rom = [](ByteArray* image, const char*) {
    *std::ranges::find(*image, 0x5A) = 0xA5;
    return true;
  };
  // Takes precedence over game_.game_info, as the "init" entry shows. The copy is static because
  // the host goes on using the pointer after the hook has returned.
  game_.get_game_info = []() -> const RtlGameInfo* {
    static RtlGameInfo chosen = info_;
    chosen.init = [] { Note("init"); };
    return &chosen;
  };
  game_.machine_ready = [] { Note("machine_ready"); };
  // The base size becomes 256 + 4 = 260 by 100, and the window opens at twice that, hence 520x200
  // in the log.
  game_.window_base_width = [](int width) { return width + 4; };
  game_.window_base_height = [] { return 100; };
  game_.window_created = [](SDL_Window* window) {
    int width, height;
    SDL_GetWindowSize(window, &width, &height);
    Note(Format("%s %dx%d", SDL_GetWindowTitle(window), width, height));
  };
  // The hook itself notes nothing. Both "spc_player" entries come from the player's initialize
  // function, and both precede after_reset and the first frame.
  game_.spc_player = [] { return &player; };
  game_.before_frame = [](uint32_t frame) { Note(Format("before %u", frame)); };
  game_.after_frame = [](const FrameReport* r) {
    Note(Format("after %u at %d Hz", r->frame, r->audio_rate));
  };
  game_.frame_drawn = [](uint32_t frame) { Note(Format("drawn %u", frame)); };
  game_.frame_observer = [](const uint32_t*, uint32_t) { Note("observer"); };
  game_.frame_observer2 = [](const uint32_t*, uint32_t) { Note("observer2"); };
  game_.after_reset = [] { Note("after_reset"); };
  game_.shutdown = [] { Note("shutdown"); };
  game_.save_root = "progress";

  ASSERT_EQ(Run(1, {"--script", folder_.Write("script.txt", "reset")}), 0);
  EXPECT_THAT(s_calls,
              ElementsAre("after_config", "before_rom", "prepare second.sfc", "rom_loaded 10000",
                          "init", "machine_ready", "Second (Recompiled) 520x200", "spc_player",
                          "spc_player", "after_reset", "before 1", "after 1 at 32040 Hz", "drawn 1",
                          "observer", "observer2", "shutdown"));
  // The program stores its mark at $700000, the first byte of battery RAM, so it is also the first
  // byte of the file under save_root.
  EXPECT_THAT(ReadWholeFile(folder_ / "progress/save.srm").value(), testing::StartsWith("\xA5"));
}

TEST_F(SecondGame, MayKeepBatteryRamAndRunAheadToItself) {
  folder_.Write("slots/save.srm", "untouched");
  folder_.Write("config.ini", "[General]\nRunAhead = 2\n");
  game_.sram_path = "slots/save.srm";
  // Returning false must not send the host back to its own file handling: the file is to be
  // neither read nor written.
  game_.load_sram = game_.save_sram = [] { return false; };
  game_.no_runahead = true;
  // The configuration asks for two frames of run-ahead, and no_runahead has to win over it.
  game_.before_frame = [](uint32_t) { EXPECT_EQ(snes_runahead_frames(), 0); };
  ASSERT_EQ(Run(2), 0);
  // The program writes just byte 0, so byte 1 tells whether the file was loaded: it would then
  // hold the "n" of "untouched".
  EXPECT_EQ(g_sram[1], 0);
  EXPECT_EQ(ReadWholeFile(folder_ / "slots/save.srm"), "untouched");
}

TEST_F(SecondGame, HasItsOwnSwitchPrefixItsOwnPauseAndTheFirstLookAtEvents) {
  static int polls = 0, frames = 0;
  platform::SetEnv("SECOND_RUN_FRAMES", "3");
  game_.env_prefix = "SECOND";
  // The run starts paused, and the fourth poll lifts the pause. Once it is lifted, the && stops
  // before the increment, so polls stays at 4 for before_frame to check.
  game_.pause_toggle = [](bool paused) { return paused && ++polls == 4; };
  game_.before_frame = [](uint32_t) {
    EXPECT_EQ(polls, 4);
    ++frames;
    PushEvent(SDL_EVENT_QUIT);
  };
  // Returning true claims the event. Without that, the quit pushed in the first frame would end
  // the run before its third.
  game_.event = [](const SDL_Event* event) { return event->type == SDL_EVENT_QUIT; };
  // The -1 on the command line sets no usable limit, so the three frames must come from
  // SECOND_RUN_FRAMES, the switch with the game's own prefix.
  ASSERT_EQ(Run(-1, {"--paused"}), 0);
  EXPECT_EQ(frames, 3);
}

TEST_F(SecondGame, AWideFrameWithoutWidescreenHasThePictureInItsMiddle) {
  // The 256 columns of the picture leave (400 - 256) / 2 = 72 on either side, so columns 72 to 327
  // are blue and their outer neighbours black.
  game_.frame_width = 400;
  ASSERT_EQ(Run(3), 0);
  ASSERT_EQ(FrozenPicture().width, 400);
  for (const int y : {0, 223})
    EXPECT_THAT((std::array{Shown(71, y), Shown(72, y), Shown(327, y), Shown(328, y)}),
                ElementsAre(0, kBlue, kBlue, 0));
}

TEST_F(SecondGame, AFrameSizeOutOfRangeBecomesTheNativeOne) {
  // The first answer is used up before the first frame that is observed, so four frames need five
  // entries; a longer run needs a longer table. Width and height are judged separately: 801x100
  // becomes 256x100, and 300x361 becomes 300x224. The number after the plus sign is the margin,
  // for instance (800 - 256) / 2 = 272.
  static constexpr SDL_Point kAsked[] = {{256, 224}, {800, 360}, {801, 100}, {255, 0}, {300, 361}};
  static int asked = 0;
  game_.widescreen = true;
  game_.prepare_frame = [](int, int, int* width, int* height) {
    *width = kAsked[asked].x;
    *height = kAsked[asked++].y;
  };
  game_.frame_observer = [](const uint32_t*, uint32_t) {
    Note(Format("%dx%d+%d", PpuPicture().width, PpuPicture().height, g_ppu->extra_space));
  };
  ASSERT_EQ(Run(4), 0);
  EXPECT_THAT(s_calls, ElementsAre("800x360+272", "256x100+0", "256x224+0", "300x224+22"));
}

// Makes row 1, which is line 2, a hi-res line whose other half-pixels are red.
void DrawHiresLine(const uint32_t*, uint32_t) {
  // The buffer may be absent, hence the test. It holds one extra half-pixel for each of the 256 by
  // 224 pixels.
  if (g_ppu->hires_pixels) std::fill_n(g_ppu->hires_pixels, 256 * 224, kRed);
  g_ppu->hires_frame = true;
  g_ppu->hires_lines[2] = true;
}

TEST_F(SecondGame, HiresLinesAreInterleavedUnlessTheGameComposesThem) {
  game_.frame_width = 400;
  game_.frame_observer = DrawHiresLine;
  // Accepts frame 3 alone, which before_frame sees as green at the start of frame 4. In frame 4 it
  // writes the same green but returns false, and the final check for black at (0, 0) shows that
  // the host then draws over it.
  game_.compose_hires = [](uint32_t* out, size_t, const HiresSources* sources, int, int, double) {
    out[0] = kGreen;
    return sources->hires_lines[2] && snes_frame_counter == 3;
  };
  game_.before_frame = [](uint32_t frame) {
    if (frame == 4) Note(Format("%06X", Shown(0, 0)));
  };
  ASSERT_EQ(Run(4), 0);
  EXPECT_THAT(s_calls, ElementsAre("00FF00"));
  // One hi-res line doubles the width of the whole picture, so the margin grows from 72 to 144
  // columns. Row 0 has its pixels doubled, while row 1 alternates red and blue from column 144 to
  // 655.
  ASSERT_EQ(FrozenPicture().width, 800);
  EXPECT_THAT((std::array{Shown(0, 0), Shown(144, 0), Shown(143, 1), Shown(144, 1), Shown(145, 1),
                          Shown(655, 1), Shown(656, 1)}),
              ElementsAre(0, kBlue, 0, kRed, kBlue, kBlue, 0));
}

TEST_F(SecondGame, AnEnhancedFieldComesBeforeTheGamesCompositionAndThatBeforeTheCopy) {
  // Finding blue in the second pixel proves that the request already holds the finished picture;
  // otherwise the first pixel would turn black and not red.
  info_.enhanced_field = [](EnhancedFieldRequest* request) {
    request->pixels[0] = request->pixels[1] == kBlue ? kRed : 0;
    return snes_frame_counter == 3;
  };
  game_.present_frame = [](uint32_t* out, size_t, const uint32_t*, int, int, double) {
    out[0] = kGreen;
    return snes_frame_counter <= 4;
  };
  // Each look shows the frame before it. Frame 3 is red, although present_frame would have
  // accepted it too; frame 4 is green, as the enhanced field declined; frame 5 is the plain blue
  // copy, as both declined.
  game_.before_frame = [](uint32_t frame) {
    if (frame > 3) Note(Format("%06X", Shown(0, 0)));
  };
  ASSERT_EQ(Run(6), 0);
  EXPECT_THAT(s_calls, ElementsAre("FF0000", "00FF00", "0000FF"));
}

TEST_F(SecondGame, MaySupplyTheWholeSurfaceAndPlaceIt) {
  game_.present_surface = [](const uint32_t*, int, int, int, int, PictureView* surface) {
    // Static, because the surface refers to these pixels after the hook has returned.
    static constexpr uint32_t kPixels[] = {kRed, kGreen};
    *surface = {kPixels, sizeof kPixels, 2, 1};
    return true;
  };
  // Puts the 2x1 surface at column 3 of the bottom row. In the 16x16 capture, red therefore lands
  // at (3, 15) and green at (4, 15), with black around them.
  game_.compute_viewport = [](int, int, int, int drawable_height, Viewport* viewport) {
    *viewport = {3, drawable_height - 1, 2, 1};
    return 0.0;
  };
  ASSERT_EQ(Run(1, {"--capture-out", folder_.path(), "--capture-size", "16x16"}), 0);
  uint32_t expected[16][16] = {};
  expected[15][3] = kRed;
  expected[15][4] = kGreen;
  EXPECT_EQ(ReadFileBytes(folder_ / "frame_000001.png"), EncodePng({expected[0], 16, 16, 16}));
}

TEST_F(SecondGame, MayPresentBetweenFramesAndFastForwardUnseen) {
  static std::vector<std::pair<int, double>> presents;
  // At two frames a second there is plenty of time to present one frame repeatedly. That needs a
  // paced run, which is why Run gets an empty argument list below; its 200 frames are just an
  // upper limit.
  game_.simulation_hz = 2;
  game_.vsync_veto = [](double) { return 100.0; };
  // Frames up to 50 are fast-forwarded and must not be presented, so the first entry in presents
  // has to be frame 51.
  game_.fast_forward = [] { return snes_frame_counter <= 50; };
  game_.present_frame = [](uint32_t*, size_t, const uint32_t*, int, int, double alpha) {
    presents.emplace_back(snes_frame_counter, alpha);
    // Ends the run as soon as one frame has been shown twice, however slow the computer is.
    const size_t last = presents.size() - 1;
    if (last > 0 && presents[last - 1].first == snes_frame_counter) PushEvent(SDL_EVENT_QUIT);
    return false;
  };
  ASSERT_EQ(Run(200, {}), 0);
  ASSERT_GE(presents.size(), 2u);
  EXPECT_EQ(presents.front().first, 51);
  // The last two presentations belong to the same frame, and the later one must have the larger
  // alpha, since time has moved on between them.
  const auto [before, last] = std::pair(presents.end()[-2], presents.back());
  EXPECT_EQ(before.first, last.first);
  EXPECT_LT(before.second, last.second);
}

// The quit arrives while the content is being prepared. The work still completes, but the machine
// is not set up, and the exit code is 0 because closing the window is no error.
TEST_F(SecondGame, ClosingThePreparationWindowEndsTheRunOnceTheWorkIsDone) {
  game_.prepare_content = [](const char*) {
    PushEvent(SDL_EVENT_QUIT);
    Note("prepared");
  };
  game_.machine_ready = [] { Note("machine_ready"); };
  EXPECT_EQ(Run(1), 0);
  EXPECT_THAT(s_calls, ElementsAre("prepared"));
}

// The death tests run in child processes, but the hooks set here stay set in the parent. Each
// later case must therefore fail at an earlier point of the start than the one before it, so the
// order of the cases matters.
TEST_F(SecondGame, WhatItCannotDoWithoutIsFatal) {
  const auto dies = testing::ExitedWithCode(1);
  game_.present_surface = [](const uint32_t* frame, int, int, int, int, PictureView* surface) {
    *surface = {frame, 1023, 256, 224};
    return true;
  };
  EXPECT_EXIT(Run(1), dies, "Error: Invalid game presentation surface");
  game_.transform_rom = [](ByteArray*, const char*) { return false; };
  EXPECT_EXIT(Run(1), dies, "Error: Unable to prepare the selected cartridge content");
  // The list ends with a null pointer, and "absent" names a file that the temporary folder does
  // not have.
  static const char* const kRequired[] = {"absent", nullptr};
  game_.target_id = "second";
  game_.rom_sha256 = "0123456789012345678901234567890123456789012345678901234567890123";
  game_.required_mods = kRequired;
  EXPECT_EXIT(Run(1), dies, "Error: Required mod files are missing");
}

TEST_F(SecondGame, ARelaunchArrivesWithItsArgumentsIntact) {
  // The program that starts again is this test.
  if (const char* report = SwitchText("RELAUNCH_REPORT")) {
    // Entry 3 is left out because it is the path of the temporary folder, which differs between
    // runs. The store is atomic because the waiting parent reads the file as soon as it exists.
    const std::vector<std::string> got = testing::internal::GetArgvs();
    EXPECT_TRUE(recomp_atomic_file_store(report, AsBytes(got[1] + got[2] + got[4] + got[5])));
    return;
  }
  const std::string report = BuildPath(Format("relaunch-%u.txt", platform::ProcessId()));
  // The new process inherits both variables: this one sends it into the branch above, and the
  // filter keeps it from running other tests.
  platform::SetEnv("RELAUNCH_REPORT", report.c_str());
  platform::SetEnv("GTEST_FILTER", "SecondGame.ARelaunch*");
  // Spaces, quotes and a final backslash are what gets lost most easily when arguments are joined
  // into one command line and split again.
  game_.shutdown = [] { RequestRelaunch({.rom = "a \"b\" c\\"}); };
  ASSERT_EQ(Run(1), 0);
  // Waits up to 2400 times 50 ms, or two minutes, for the other process to write its report.
  for (int wait = 0; wait < 2400 && !platform::Exists(report); ++wait) SDL_Delay(50);
  EXPECT_EQ(ReadWholeFile(report), "--no-launcher--data-dir--roma \"b\" c\\");
  platform::RemoveFile(report);
}

// Attaches a virtual gamepad once the window exists.
SDL_Joystick* s_pad;
void PlugPad(SDL_Window*) {
  SDL_VirtualJoystickDesc description;
  SDL_INIT_INTERFACE(&description);
  description.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  description.naxes = SDL_GAMEPAD_AXIS_COUNT;
  // Button numbers start at 0, so the count is one more than the highest button wanted.
  description.nbuttons = SDL_GAMEPAD_BUTTON_DPAD_RIGHT + 1;
  const SDL_JoystickID id = SDL_AttachVirtualJoystick(&description);
  AcceptOnlyGamepad(id);
  s_pad = SDL_OpenJoystick(id);
}

TEST_F(SecondGame, AGamepadPlaysAndItsActionsSaveAndLoadTheQuickSlot) {
  folder_.Write("second.sfc", AsText(TestCartridge(R"(
    reset: lda #$81 | sta $4200
    idle:  bra idle
    nmi:   lda $4212 | and #$01 | beq nmi
    busy:  lda $4212 | and #$01 | bne busy
           lda $4218 | sta $10 | lda $4219 | sta $11 | inc $12 | rti
  )")
                                         .image));
  static const int some_actions = 0;
  game_.default_config_ini =
      "[Graphics]\nRenderer = software\n[Controller]\nAction1Pad = 8\nAction2Pad = 9\n";
  // The address is that of an int and not of a table, so the test relies on the quick actions
  // working without a look inside it.
  game_.input_actions = reinterpret_cast<const InputActionTable*>(&some_actions);
  game_.input_action_count = 2;
  game_.quick_actions = true;
  game_.window_created = PlugPad;
  // What is set after one frame is input for the next. A and Left are held until frame 10, then
  // one stick button saves after frame 10 and the other loads after frame 20. Frame 25 thus
  // reports 14 NMIs again, where 24 would have been due without the load.
  game_.after_frame = [](const FrameReport* report) {
    const uint32_t frame = report->frame;
    SDL_SetJoystickVirtualButton(s_pad, SDL_GAMEPAD_BUTTON_EAST, frame < 10);
    SDL_SetJoystickVirtualAxis(s_pad, SDL_GAMEPAD_AXIS_LEFTX, frame < 10 ? -32768 : 0);
    SDL_SetJoystickVirtualButton(s_pad, SDL_GAMEPAD_BUTTON_LEFT_STICK, frame == 10);
    SDL_SetJoystickVirtualButton(s_pad, SDL_GAMEPAD_BUTTON_RIGHT_STICK, frame == 20);
    if (frame % 10 == 5) Note(Format("%02X%02X %d", g_ram[0x11], g_ram[0x10], g_ram[0x12]));
  };
  EXPECT_EQ(Run(30), 0);
  // $4218 has A in bit 7, and Left in bit 9. The load takes the count of NMIs back by ten.
  EXPECT_THAT(s_calls, ElementsAre("0280 4", "0000 14", "0000 14"));
}

TEST_F(SecondGame, APadBindingOpensTheStateMenuAndLeavesSelectAndRToTheGame) {
  game_.state_menu_pad_binding = true;
  game_.after_reset = [] { Note("menu closed"); };
  platform::SetEnv("KORVANE_OVERLAY_SELFTEST_PAD", "5");
  EXPECT_EQ(Run(45, {}), 0);
  EXPECT_THAT(s_calls, ElementsAre("menu closed"));
}

TEST_F(SecondGame, RewindGoesBackAndKeepsTheOlderHistory) {
  game_.pause_toggle = [](bool) {
    // Holds the rewind command down at frame 60 until after_reset has added to the log, which also
    // keeps the strip from being opened a second time.
    if (g_host.frame == 60) HandleCommand(KeyCommand::kRewind, s_calls.empty());
    return false;
  };
  // Each repaint of the strip is answered with a key: two snapshots back, then that one.
  game_.compute_viewport = [](int, int, int, int, Viewport*) {
    if (!snes_rewind_is_open()) return 0.0;
    SDL_Event event{.key = {.type = SDL_EVENT_KEY_DOWN, .down = true}};
    event.key.key = snes_rewind_selection() < 2 ? SDLK_LEFT : SDLK_RETURN;
    SDL_PushEvent(&event);
    return 0.0;
  };
  game_.after_reset = [] { Note(Format("frame %d", snes_frame_counter)); };
  // The strip opens with ten snapshots, six frames apart. Two steps back from frame 60 is frame
  // 48, and resuming there drops the two newer ones, which leaves eight.
  game_.shutdown = [] { Note(Format("%d snapshots", snes_rewind_count())); };
  EXPECT_EQ(Run(62), 0);
  EXPECT_THAT(s_calls, ElementsAre("frame 48", "8 snapshots"));
}

TEST_F(SecondGame, LeftHeldOnThePadStepsBackOnceThenRepeatsAsFarAsTheOldest) {
  game_.pause_toggle = [](bool) {
    if (g_host.frame == 60) HandleCommand(KeyCommand::kRewind, s_calls.empty());
    return false;
  };
  game_.compute_viewport = [](int, int, int, int, Viewport*) {
    if (!snes_rewind_is_open() || !s_calls.empty()) return 0.0;
    Note(Format("%d snapshots", snes_rewind_count()));
    RewindNavigation navigation(0);
    std::string selections;
    // The first poll moves at once, the first repeat comes after 350 ms, and further ones follow
    // every 90 ms: 440, 530, 620 and so on. The times just before a step, such as 349 and 439,
    // must change nothing. With ten snapshots the oldest is number 9, where the last poll stays.
    for (const uint64_t ms : {0, 349, 350, 439, 440, 529, 530, 620, 710, 800, 890, 980, 1070}) {
      navigation.Poll(kJoypadLeft, 1000 + ms);
      selections += Format("%d ", snes_rewind_selection());
    }
    Note(selections);
    navigation.Poll(kJoypadB, 2000);
    return 0.0;
  };
  EXPECT_EQ(Run(62), 0);
  EXPECT_THAT(s_calls, ElementsAre("10 snapshots", "1 1 2 2 3 3 4 5 6 7 8 9 9 "));
}

TEST_F(SecondGame, TheObserverSeesEachStageOfTheFramesThatItsFilterLetsThrough) {
  static std::vector<HostObservation> seen;
  game_.observe = [](const HostObservation* observation) { seen.push_back(*observation); };
  // Frame 2 is filtered out, so its entry in stages stays empty, yet it still counts towards the
  // three presentations checked below.
  game_.observe_filter = [] { return ProfileFrame() != 2; };
  game_.after_frame = [](const FrameReport* report) {
    // Resizing after frame 2 lets the last observation show that the drawable size is read afresh
    // and not kept from the start.
    if (report->frame == 2) SDL_SetWindowSize(g_host.window, 300, 200);
  };
  platform::SetEnv("KORVANE_HEADLESS_PRESENT", "1");
  ASSERT_EQ(Run(3), 0);

  // Indexed by frame number from 0 to 3, so a longer run needs a larger array.
  std::string stages[4], others;
  for (const HostObservation& one : seen) {
    if (one.kind == ObservationKind::kStageEnd) {
      stages[one.frame] += Format("%d ", static_cast<int>(one.stage));
      EXPECT_GE(one.duration, 0);
    } else {
      others += Format("%d@%u %s", static_cast<int>(one.kind), one.frame, TextOr(one.note, ""));
    }
  }
  const std::string whole_frame = "7 15 0 6 1 5 10 2 3 11 12 13 14 4 ";
  EXPECT_THAT(stages, ElementsAre("", whole_frame, "", whole_frame));
  EXPECT_THAT(others, testing::StartsWith("0@0 "));
  EXPECT_THAT(others, testing::EndsWith("4@3 "));
  EXPECT_EQ(std::ranges::count_if(seen, &HostObservation::note), 1);
  EXPECT_EQ(seen.back().presentations, 3u);
  EXPECT_EQ(seen.back().drawable_width, 300);
  EXPECT_EQ(seen.back().pad_instance, -1);
  EXPECT_STREQ(seen.back().output, "SDL software");
}

TEST_F(SecondGame, ACoverageBundleGathersTheRunAndLeavesTheSwitchesAsTheyWere) {
  game_.coverage_capture = [] { return true; };
  info_.save_prefix = "slot";
  const std::string own_journal = folder_ / "own.jsonl";
  // Set before the run because the capture uses this switch for its own journal. The last two
  // checks make sure that the player's value is back and that no manifest switch is left behind.
  platform::SetEnv("KORVANE_TIER2_JOURNAL", own_journal.c_str());
  platform::SetEnv("KORVANE_COVERAGE_DIR", folder_.path().c_str());
  // The bundle must pick this file up beside save.srm, which makes the two copied saves in the
  // summary.
  folder_.Write("saves/slot11.sav", "the last slot");
  ASSERT_EQ(Run(3), 0);

  const std::vector<std::string> bundles = platform::ListFolder(folder_ / "coverage_bundles");
  ASSERT_THAT(bundles,
              ElementsAre(testing::AllOf(testing::StartsWith("slot_"), testing::EndsWith("_00"))));
  const std::string bundle = folder_ / ("coverage_bundles/" + bundles[0]);
  EXPECT_THAT(ReadWholeFile(bundle + "/tier2_second.json").value_or(""),
              testing::HasSubstr("korvane tier2 coverage"));
  EXPECT_EQ(ReadWholeFile(bundle + "/saves/save.srm").value_or("")[0], 0x5A);
  EXPECT_EQ(ReadWholeFile(bundle + "/saves/slot11.sav"), "the last slot");
  EXPECT_THAT(ReadWholeFile(bundle + "/coverage_proof_summary.json").value_or(""),
              testing::HasSubstr(R"("frames":3,"saves_copied":2,"manifest":"tier2_second.json")"));
  EXPECT_EQ(SwitchValue("KORVANE_TIER2_MANIFEST"), nullptr);
  EXPECT_EQ(tier2_capture_journal_path("second"), own_journal);
}

TEST_F(SecondGame, APlaybackKeepsAwayFromThePlayersSavesAndFailsUnlessItFinishes) {
  static const ReplaySessionInfo session;
  game_.replay_session = &session;
  folder_.Write("config.ini", "[General]\nAutosave = 1\n[Graphics]\nRenderer = software\n");
  // The recording is empty, so the playback cannot finish. Both frames still run, as g_host.frame
  // shows, and the failure is reported through exit code 2.
  EXPECT_EQ(Run(2, {"--replay-diagnostic", folder_.Write("run.replay", ""), "--unpaced"}), 2);
  EXPECT_EQ(g_host.frame, 2u);
  EXPECT_THAT(platform::ListFolder(folder_ / "saves"), testing::IsEmpty());
  // Autosave is on, yet the separate folder holds nothing but battery RAM, so a playback writes no
  // automatic state there either.
  EXPECT_THAT(platform::ListFolder(folder_ / "replay-saves"), ElementsAre("save.srm"));
}

}  // namespace
