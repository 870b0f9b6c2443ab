/*
 * Exercises what the host draws over the game: canvas drawing, the on-screen display, save slots
 * with thumbnails, the rewind strip and the settings menu. The drawing tests compare single
 * pixels, and text is found again by drawing it into a mask and sliding that over the picture. The
 * menu tests register rows, open the menu and feed it button states with a clock of their own.
 * Toasts, rows and hooks live in global state, so some tests put back what they changed.
 */
#include <SDL3/SDL.h>
#include <gmock/gmock.h>

#include "host/config/config.h"
#include "host/host_state.h"
#include "host/input/commands.h"
#include "host/overlay/frame_overlays.h"
#include "host/overlay/host_settings.h"
#include "host/overlay/osd.h"
#include "host/overlay/overlays.h"
#include "host/overlay/savestate_menu.h"
#include "host/overlay/settings_menu.h"
#include "host/overlay/slot_files.h"
#include "machine/console/runtime.h"
#include "machine/pads/joypad.h"
#include "machine/snapshot/rewind.h"
#include "machine/snapshot/saves.h"
#include "machine/snapshot/snapshot.h"
#include "platform/files.h"
#include "ppu/hd_frame.h"
#include "support/test_files.h"
#include "support/test_machine.h"

namespace {

using testing::ElementsAre;
using enum SettingKind;

constexpr uint32_t kWhite = 0xFFFFFFFF;

// Whether `text` stands anywhere in the picture, in any one colour.
bool Shows(const PictureView& picture, std::string_view text) {
  std::vector<uint32_t> ink;
  const Canvas mask = CanvasOver(ink, kGlyphSize * static_cast<int>(text.size()), kGlyphSize);
  snes_ovl_draw_text(mask, 0, 0, text, 1);
  // The picture's pixel under the first inked one sets the colour to match. A position fits when
  // exactly the inked pixels have that colour, so the background may vary but must not contain it.
  // The text therefore needs at least one inked pixel.
  const int first = static_cast<int>(std::ranges::find(ink, 1) - ink.begin());
  for (int top = 0; top + mask.height <= picture.height; ++top) {
    for (int left = 0; left + mask.width <= picture.width; ++left) {
      const auto at = [&](int i) {
        return picture.row(top + i / mask.width)[left + i % mask.width];
      };
      int i = 0;
      while (i < std::ssize(ink) && (at(i) == at(first)) == (ink[i] == 1)) ++i;
      if (i == std::ssize(ink)) return true;
    }
  }
  return false;
}

TEST(OverlayCanvas, DrawingIsClippedAndNeverWraps) {
  std::vector<uint32_t> pixels(6 * 4);
  // A window of 4 by 2 inside a 6 by 4 buffer, leaving a border of one pixel in which stray writes
  // would show. Starting the text at -3, -1 puts the glyph's second row on top without its first
  // three columns, so 11001100 leaves 0110.
  const Canvas inner = {pixels.data() + 7, 4, 2, 6 * sizeof(uint32_t)};
  snes_ovl_draw_text(inner, -3, -1, "HH", 1);  // Its second row is 11001100.
  snes_ovl_stroke_rect(inner, {3, 1, 9, 9}, 2);
  snes_ovl_fill_rect(inner, {2, 0, -2, 2}, 3);
  EXPECT_THAT(pixels, ElementsAre(0, 0, 0, 0, 0, 0,  //
                                  0, 0, 1, 1, 0, 0,  //
                                  0, 0, 1, 1, 2, 0,  //
                                  0, 0, 0, 0, 0, 0));
}

TEST(OverlayCanvas, APanelIsFittedCentredAndBlended) {
  std::vector<uint32_t> red(256 * 224, 0x80FF0000), blue(640 * 480, 0xFF0000FF);
  const Canvas canvas = CanvasOver(blue, 640, 480);
  // The height limits the scale: 256 * 480 / 224 gives 548 columns, and 224 * 548 / 256 gives 479
  // rows. Half of the 92 spare columns puts the left edge at 46. Alpha 0x80 leaves 0x80 of red and
  // 0x7F of blue.
  snes_ovl_blit_panel(canvas, CanvasOver(red, 256, 224));
  EXPECT_EQ(std::ranges::count(blue, 0xFF80007F), 548 * 479);
  EXPECT_EQ(std::ranges::find(blue, 0xFF80007F) - blue.begin(), 46);
}

TEST(OverlayCanvas, ScalingTakesTheNearestSourcePixelAndOnlyTouchesTheRectangle) {
  constexpr int kSourceWidth = 7, kSourceHeight = 3;
  std::vector<uint32_t> source(kSourceWidth * kSourceHeight);
  for (int i = 0; i < std::ssize(source); ++i)
    source[i] = i % kSourceWidth + 16 * (i / kSourceWidth);
  for (const Rect rect :
       {Rect{-5, 0, 13, 3}, Rect{-2, 0, 14, 3}, Rect{2, 1, 4, 2}, Rect{-1, -1, 3, 6}}) {
    std::vector<uint32_t> pixels(10 * 4);
    snes_ovl_copy_rect(CanvasOver(pixels, 10, 4), CanvasOver(source, kSourceWidth, kSourceHeight),
                       rect);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 10; ++x) {
        const bool inside =
            x >= rect.x && x < rect.x + rect.w && y >= rect.y && y < rect.y + rect.h;
        // Positions are counted from the rectangle's own edge, even where that lies outside the
        // canvas. For the first one, which starts at -5 and is 13 wide, x = 0 takes source column
        // 7 * 5 / 13 = 2.
        const uint32_t expected = inside ? kOpaque | (kSourceWidth * (x - rect.x) / rect.w +
                                                      16 * (kSourceHeight * (y - rect.y) / rect.h))
                                         : 0;
        EXPECT_EQ(pixels[y * 10 + x], expected)
            << x << "," << y << " in " << rect.x << "," << rect.y;
      }
    }
  }
}

TEST(OnScreenDisplay, StatusAndToastShareOnePictureUntilTheToastEnds) {
  const auto size = [] { return std::pair(snes_osd_image().width, snes_osd_image().height); };
  EXPECT_FALSE(snes_osd_image());
  snes_osd_set_turbo(true);
  snes_osd_toggle_fps();
  EXPECT_EQ(size(), std::pair(16 * 12 + 8, 24));  // "0 FPS  TURBO"
  snes_osd_push(std::string(99, 'x'), 1'000'000);
  // The 99 characters are cut to 63, and 16 * 63 + 8 is 1016. The toast adds a row of 18 to the
  // height of 24.
  EXPECT_EQ(size(), std::pair(1016, 42));
  snes_osd_push("brief", 1);
  SDL_Delay(2);
  snes_osd_toggle_fps();
  EXPECT_EQ(size(), std::pair(16 * 5 + 8, 24));
}

TEST(OnScreenDisplay, ALongToastIsBrokenBetweenWordsToFitANarrowFrame) {
  std::vector<uint32_t> pixels;
  const Canvas frame = CanvasOver(pixels, 256, 224);  // Room for 30 characters at half size.
  snes_osd_set_turbo(false);
  snes_osd_set_fps_visible(false);
  // Breaks fall where the next word would pass 30 characters: the first line has 27, and WITH
  // would make it 32.
  snes_osd_push("SAVED TO SLOT 3 OF A FOLDER WITH A LONG NAME ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
                1'000'000);
  ComposeOsd(frame, 2);
  // Cut to 63 characters, then broken in three.
  for (const char* line : {"SAVED TO SLOT 3 OF A FOLDER", "WITH A LONG NAME", "ABCDEFGHIJKLMNOPQR"})
    EXPECT_TRUE(Shows(frame, line)) << line;
  EXPECT_FALSE(Shows(frame, "ABCDEFGHIJKLMNOPQRS"));
  // The box is 3 * 18 + 6 = 60 high, halved to 30, and starts at row 2, so row 31 is its last and
  // row 32 is untouched.
  EXPECT_EQ(frame.row(2 + (3 * 18 + 6) / 2 - 1)[4], 0xFF202020);
  EXPECT_EQ(frame.row(2 + (3 * 18 + 6) / 2)[4], 0u);
  EXPECT_EQ(frame.row(10)[frame.width - 1], 0u);  // The margin on the right is kept.
  // Replaces the long toast with one that runs out at once, so that it does not show up in later
  // tests.
  snes_osd_push("brief", 1);
  SDL_Delay(2);
}

TEST(OnScreenDisplay, TheVolumeBarLiesAtTheRightEdgeOfTheFrameAndOfTheHdLayer) {
  SnesHdFrame hd{.width = 256, .lines = 224, .sealed = true};
  hd.line_records = std::make_unique<SnesHdLine[]>(224);
  hd.line_records[0].pixels[0] = 0x123456;
  std::vector<uint32_t> pixels;
  const Canvas frame = CanvasOver(pixels, 256, 224);
  PrepareHdOsd(&hd, 256, 224);
  snes_osd_note_volume(50);
  ComposeOsd(frame, 2);
  EXPECT_EQ(frame.row(72)[224], 0xFF181818);
  EXPECT_EQ(frame.row(72 + 33)[236], 0xFF505050);
  EXPECT_EQ(frame.row(72 + 34)[236], kWhite);

  const PictureView layer = TakeHdOsd();
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer.row(72)[224], 0xC0181818);
  EXPECT_EQ(layer.row(0)[0], 0);  // It is added to the picture, so it must not repeat it.
  // The HD frame is 256 wide, so a width of 400 does not fit it and there is no layer to take.
  PrepareHdOsd(&hd, 400, 224);
  EXPECT_FALSE(TakeHdOsd());
}

class SettingsMenu : public testing::Test {
 protected:
  void Add(SnesSettingsItem row, int& value) {
    row.get = [&value] { return value; };
    row.set = [&value](int next) { value = next; };
    ASSERT_TRUE(snes_settings_menu_add(row));
  }

  // A button counts when it goes down, so each press is preceded by a poll with nothing held. The
  // clock stays at 0, which keeps repeats out.
  void Tap(std::initializer_list<uint32_t> buttons) {
    for (const uint32_t button : buttons) {
      snes_settings_menu_poll_nav(0, 0);
      snes_settings_menu_poll_nav(button, 0);
    }
  }

  bool Shows(std::string_view text) { return ::Shows(snes_settings_menu_overlay_image(), text); }
};

// The process is killed at each step of a slot save in turn: from there on nothing more reaches
// the disk. Whatever is left, a thumbnail is whole and shows the state beside it.
TEST(SaveStateMenu, AKillAtAnyStepOfASlotSaveLeavesNoTornOrStalePicture) {
  const std::string previous_folder = platform::WorkingFolder();
  const TempFolder folder;
  ASSERT_TRUE(platform::SetWorkingFolder(folder.path()));
  BootMachine(TestCartridge());
  static std::vector<uint32_t> picture(kPpuPictureWidth * kPpuPictureLines);
  snes_savestate_menu_set_compose([] {
    return PictureView{picture.data(), kPpuPictureWidth * 4, kPpuPictureWidth, kPpuPictureLines};
  });
  const auto colour = [](const Thumbnail& thumbnail) { return thumbnail[0] & 0xFFFFFF; };
  constexpr uint32_t kOld = 0x102030, kNew = 0x405060;
  static int steps_left;
  for (int step = 0;; ++step) {
    SCOPED_TRACE(step);
    std::filesystem::remove_all("saves");
    std::ranges::fill(picture, kOld);
    ASSERT_TRUE(snes_savestate_menu_write_slot(1));
    const std::optional<ByteArray> old_state = ReadFileBytes(RtlSaveSlotPath(1));
    // Moves the machine on, so that the new state differs from the old and the two files can be
    // told apart.
    RunFrames(1);
    std::ranges::fill(picture, kNew);
    steps_left = step;
    // With step = 2 the first two file steps pass and the rest fail, since the count keeps falling
    // below zero. A negative count afterwards means that the save was cut short.
    platform::g_file_step_hook = [](platform::FileStep) { return steps_left-- > 0; };
    testing::internal::CaptureStderr();
    const bool saved = snes_savestate_menu_write_slot(1);
    testing::internal::GetCapturedStderr();
    platform::g_file_step_hook = nullptr;

    const bool new_state = ReadFileBytes(RtlSaveSlotPath(1)) != old_state;
    const Thumbnail thumbnail = ReadSlotThumbnail(1);
    // A torn thumbnail would be a file that exists but reads as empty.
    EXPECT_EQ(thumbnail.empty(), !platform::Exists(RtlSaveSlotPath(1) + ".thumb"));
    if (!thumbnail.empty()) {
      EXPECT_EQ(colour(thumbnail), new_state ? kNew : kOld);
    }
    if (steps_left < 0) continue;
    EXPECT_TRUE(saved && new_state && !thumbnail.empty());
    break;
  }
  ASSERT_TRUE(platform::SetWorkingFolder(previous_folder));
}

// A state loaded by a key that came in the same batch of events as the rewind key has replaced
// the history, though the main loop has not dropped it yet. The strip must not offer it.
TEST(RewindStrip, DoesNotOpenOnTheHistoryOfAStateJustReplaced) {
  BootMachine(TestCartridge());
  snes_rewind_set_defaults(true, 4, 1);
  snes_rewind_configure();
  for (int frame = 0; frame < 3; ++frame) {
    RunFrames(1);
    snes_rewind_note_frame();
  }
  static int repaints;
  // Closing the strip from its first repaint lets RunRequestedOverlay return, and the count tells
  // whether the strip opened at all.
  g_host.renderer.begin_draw = [](int, int, uint32_t** pixels, int* pitch) {
    *pixels = nullptr;
    *pitch = 0;
    ++repaints;
    snes_rewind_close();
  };
  g_host.renderer.end_draw = [] {};

  g_host.state_generation = RtlStateGeneration();
  g_overlay_requests.rewind = true;
  EXPECT_EQ(RunRequestedOverlay(3), OverlayOutcome::kRan);
  EXPECT_EQ(repaints, 1);

  // The load is not followed by an update of g_host.state_generation, as when the main loop has
  // yet to catch up.
  ASSERT_TRUE(RtlLoadSnapshotFromMemoryLocal(SaveState()));
  g_overlay_requests.rewind = true;
  EXPECT_EQ(RunRequestedOverlay(3), OverlayOutcome::kNone);
  EXPECT_EQ(repaints, 1);
}

TEST_F(SettingsMenu, RowsChangeByTheirKind) {
  int toggle = 0, choice = 0, number = 7;
  snes_settings_menu_add({.label = "HEADER"});
  Add({.kind = kToggle, .next_launch = true, .running = [] { return 0; }}, toggle);
  snes_settings_menu_add({.kind = kInfo});
  Add({.kind = kChoice, .choices = {"ONE", "TWO", "THREE"}}, choice);
  Add({.kind = kNumber, .max = 10, .step = 5}, number);
  snes_settings_menu_open();
  snes_settings_menu_poll_nav(kJoypadA, 0);  // Held since before it opened.
  EXPECT_FALSE(snes_settings_menu_take_dirty());

  // The selection starts on the toggle and does not wrap, so Up stays there. Down skips the info
  // row, Left wraps the choice from 0 to 2, and the number goes from 7 to 5, the next multiple of
  // its step.
  Tap({kJoypadUp, kJoypadA, kJoypadDown, kJoypadLeft, kJoypadDown, kJoypadLeft});
  EXPECT_THAT((std::array{toggle, choice, number}), ElementsAre(1, 2, 5));
  EXPECT_TRUE(Shows("NEXT LAUNCH") && Shows("THREE") && Shows("< 5 >"));
  snes_settings_menu_handle_key(SDLK_RIGHT, false);
  EXPECT_TRUE(snes_settings_menu_take_dirty());
  Tap({kJoypadDown, kJoypadRight});
  EXPECT_EQ(number, 10);
  EXPECT_FALSE(snes_settings_menu_take_dirty());
}

TEST_F(SettingsMenu, AHeldDirectionRepeatsAndSpeedsUp) {
  int number = 0;
  Add({.kind = kNumber, .max = 1000}, number);
  snes_settings_menu_open();
  Tap({kJoypadRight});
  uint64_t now = 0;
  const auto held_until = [&](uint64_t end) {
    while (now < end) snes_settings_menu_poll_nav(kJoypadRight, ++now);
    return number;
  };
  // Repeats start at 350 ms and come every 90 ms. The tap and five repeats of 1 give 6, ten
  // repeats of 10 give 106, and then the step becomes 100.
  EXPECT_EQ(held_until(349), 1);
  EXPECT_EQ(held_until(350 + 4 * 90), 6);
  EXPECT_EQ(held_until(350 + 14 * 90), 106);
  EXPECT_EQ(held_until(350 + 15 * 90), 206);
}

TEST_F(SettingsMenu, ScrollingKeepsTheSelectionAndItsHeaderInView) {
  snes_settings_menu_add({.label = "HEADER"});
  int rows = 1;
  while (snes_settings_menu_add({.kind = kAction, .label = "ROW " + std::to_string(rows) + "."}))
    ++rows;
  EXPECT_EQ(snes_settings_menu_open(), 128);
  for (int i = 0; i < 14; ++i) Tap({kJoypadDown});
  // Fourteen rows fit. The dot closes the label, so that "ROW 1." is not found in "ROW 15."
  EXPECT_TRUE(Shows("ROW 15.") && Shows("ROW 2.") && !Shows("ROW 1."));
  for (int i = 0; i < 14; ++i) Tap({kJoypadUp});
  EXPECT_TRUE(Shows("HEADER") && Shows("ROW 13.") && !Shows("ROW 14."));
}

TEST_F(SettingsMenu, ResetNeedsASecondPressAndBackWithdrawsTheFirst) {
  RegisterHostTailSettings();
  snes_settings_menu_open();
  Tap({kJoypadDown, kJoypadDown, kJoypadA});
  EXPECT_TRUE(Shows("PRESS A AGAIN"));
  // B takes back the pending reset without closing the menu, so the A after it is a first press
  // again.
  Tap({kJoypadB, kJoypadA});
  EXPECT_TRUE(snes_settings_menu_is_open());
  EXPECT_EQ(TakeSettingsAction(), SettingsAction::kNone);
  Tap({kJoypadA});
  EXPECT_FALSE(snes_settings_menu_is_open());
  EXPECT_EQ(TakeSettingsAction(), SettingsAction::kReset);
}

TEST_F(SettingsMenu, TheDescriptorsRowsDriveItsModAndTheShaderList) {
  static WidescreenModSettings wide, saved;
  static const GameMod mod = {
      .get = [](void*, WidescreenModSettings* out) { *out = wide; },
      .apply = [](void*, const WidescreenModSettings* in) { return wide = *in, true; },
      .save = [](void*) { return saved = wide, true; }};
  static const GameHost game = {.mod = [] { return &mod; }, .shader_rows = true};
  g_game = &game;
  const TempFolder folder;
  for (const char* name : {"lcd.glslp", "Zfast.GLSLP", "crt_soft.slangp", "notes.txt", "a.glslp/x"})
    folder.Write(std::string("assets/shaders/") + name, "");
  // The shader folder is looked up relative to the working folder while the rows are registered.
  ASSERT_TRUE(platform::SetWorkingFolder(folder.path()));
  RegisterHostSettings();
  ASSERT_TRUE(platform::SetWorkingFolder(BuildPath("")));

  snes_settings_menu_open();
  Tap({kJoypadDown, kJoypadA, kJoypadDown, kJoypadLeft});
  EXPECT_THAT((std::array{saved.enabled, saved.aspect}), ElementsAre(1, 3));
  Tap({kJoypadDown, kJoypadDown, kJoypadRight});
  EXPECT_TRUE(Shows("< CRT SOFT >"));
  EXPECT_EQ(g_config.shader, "assets/shaders/crt_soft.slangp");
  EXPECT_TRUE(snes_osd_image());  // There is no OpenGL to show it with.
  // The order ignores case: crt_soft, lcd, Zfast, then back to no shader. The text file and the
  // folder named a.glslp would add stops if they were listed.
  Tap({kJoypadRight, kJoypadRight, kJoypadRight});
  EXPECT_EQ(g_config.shader, "");
}

}  // namespace
