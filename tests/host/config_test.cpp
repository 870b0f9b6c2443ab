/*
 * Loads small configuration files from a temporary working folder and checks the settings, the key
 * and pad bindings and the complaints on stderr that result. Many tests then change g_config and
 * write the file back, to see which lines are kept, replaced or added. The settings and bindings
 * are global, so a test has to load its own text before it looks at them, and a rewrite depends on
 * both the file loaded last and what was changed since.
 */
#include "host/config/config.h"

#include <SDL3/SDL_keycode.h>
#include <gmock/gmock.h>

#include "host/config/bindings.h"
#include "host/config/command_map.h"
#include "platform/files.h"
#include "support/test_files.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using enum KeyCommand;

// Commands with several slots are consecutive enumerators, so Nth(kLoad, 6) is the seventh load
// slot.
KeyCommand Nth(KeyCommand first, int n) { return KeyCommand(static_cast<int>(first) + n); }

class ConfigFile : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(platform::SetWorkingFolder(folder_.path())); }
  // The working folder has to move away before folder_ is destroyed, since some systems do not
  // remove a folder that is in use.
  void TearDown() override { ASSERT_TRUE(platform::SetWorkingFolder(BuildPath(""))); }

  // Returns the complaints.
  std::string Load(std::string_view text) {
    folder_.Write("config.ini", text);
    testing::internal::CaptureStderr();
    LoadConfiguration("");
    std::string complaints = testing::internal::GetCapturedStderr();
    // Without the carriage returns, the expected complaints match whichever line ending stderr
    // uses.
    std::erase(complaints, '\r');
    return complaints;
  }

  std::string Rewrite() {
    EXPECT_TRUE(WriteConfigFile(""));
    // A missing file reads as empty text, so the checks for expected lines fail instead of the
    // program.
    return ReadWholeFile("config.ini").value_or("");
  }

  TempFolder folder_;
};

TEST_F(ConfigFile, TheGeneratedFileReadsCleanlyAndFollowsTheGame) {
  // The traits come first because the generated text and the default keys depend on them.
  ConfigSetTraits({.widescreen = true, .state_menu_defaults = true, .settings_menu = true});
  EXPECT_EQ(Load(DefaultConfigIni()), "");
  EXPECT_TRUE(g_config.widescreen);
  // This comes from the generated text; with no usable value in the file the rate is 32040, as the
  // test of faults shows.
  EXPECT_EQ(g_config.audio_freq, 32000);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F7, 0), kSaveStateMenu);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F11, 0), Nth(kLoad, 6));
  EXPECT_EQ(FindCmdForSdlKey(SDLK_ESCAPE, 0), kSettingsMenu);
  // Num Lock being on must not keep a key from matching.
  EXPECT_EQ(FindCmdForSdlKey(SDLK_KP_PLUS, SDL_KMOD_NUM), kVolumeUp);
  EXPECT_EQ(FindCmdForGamepadButton(1, kPadB, 0), Nth(kControlsP2, 6));
}

TEST_F(ConfigFile, ValuesAreReadInEverySpelling) {
  // Names match in any case, and comments after a value are cut off. Foreign keys in [Video],
  // sections such as [Controller.Pad] and player numbers such as P9 pass without a complaint.
  EXPECT_EQ(Load("[graphics]\r\n windowsize = 1280x720 # wide\r\nVSync=Adaptive\n"
                 "DisplayAspect = squareframe\nOutputMethod = opengl\nWindowScale = 258\n"
                 "[Sound]\nvolume = 150\n[General]\nAutosave = 7\n[Video]\nLinearFilter = on\n"
                 "Foreign = 1\n[Controller.Pad]\nVolume = 3\n[Controller]\nDeadzoneP2 = 25\n"
                 "DeadzoneP9 = x\nAction1Pad = 1384 ; sticks\nSourceP3 = 2\n"
                 "GuidP1 = 0123456789ABCDEF0123456789abcdef ; mine\n"),
            "");
  // Width and height share one number: 1280 * 10000 + 720.
  EXPECT_EQ(g_config.window_width * 10000 + g_config.window_height, 12800720);
  EXPECT_EQ(g_config.vsync, VSync::kAdaptive);
  EXPECT_EQ(g_config.display_aspect, DisplayAspect::kSquareFrame);
  EXPECT_EQ(g_config.output_method, OutputMethod::kOpenGl);
  EXPECT_EQ(g_config.window_scale, 2);
  EXPECT_EQ(g_config.volume, 100);
  EXPECT_TRUE(g_config.autosave && g_config.linear_filtering);
  // Player 1 has no line of its own and gets the default of 10 percent: 32767 * 0.10 rounds to
  // 3277. The 25 percent of player 2 rounds to 8192.
  EXPECT_EQ(ConfigPlayerDeadzone(0), 3277);
  EXPECT_EQ(ConfigPlayerDeadzone(1), 8192);
  EXPECT_EQ(g_config.action_pad[0], 1384);
  // Players count from 0 here and from 1 in the file, so SourceP3 is player 2.
  EXPECT_TRUE(ConfigHasPlayerSource(2) && !ConfigHasPlayerSource(0));
  EXPECT_EQ(g_config.guid[0], "0123456789abcdef0123456789abcdef");
}

TEST_F(ConfigFile, EachFaultIsOneLineAndChangesNothing) {
  // Volume = 2 follows a broken section header and is skipped without a line of its own.
  // Complaints about bindings carry no line number.
  EXPECT_EQ(Load("Volume = 1\n[Sound] x\nVolume = 2\n[Sound]\nVolume\nAudioFreq = 70000\n"
                 "[Graphics]\nVSync = maybe\nMode7Scale = 65\n[Controller]\nAction1Pad = 50\n"
                 "DeadzoneP1 = 25%\nGuidP1 = abc\nSourceP1 = 3\n[Features]\nX = 1\n"
                 "[KeyMap]\nPause = Ctrl+Nope, q\nReset = q\n[GamepadMap]\nTurbo = Z\n"),
            "config.ini:1: Expecting [section]\n"
            "config.ini:2: Invalid .ini section [Sound] x\n"
            "config.ini:5: Expecting 'key=value'\n"
            "config.ini:6: Can't parse 'AudioFreq'\n"
            "config.ini:8: Can't parse 'VSync'\n"
            "config.ini:9: Can't parse 'Mode7Scale'\n"
            "config.ini:11: Can't parse 'Action1Pad'\n"
            "config.ini:12: Can't parse 'DeadzoneP1'\n"
            "config.ini:13: Can't parse 'GuidP1'\n"
            "config.ini:14: Can't parse 'SourceP1'\n"
            "config.ini:16: Can't parse 'X'\n"
            "Unknown key: 'Nope'\nDuplicate key: 'q'\nUnknown gamepad button: 'Z'\n");
  EXPECT_EQ(g_config.volume, 100);
  EXPECT_EQ(g_config.audio_freq, 32040);
  EXPECT_EQ(g_config.vsync, VSync::kOn);
  // The first command to name q keeps it, and the bad name before it in the same list does not
  // cost Pause the key.
  EXPECT_EQ(FindCmdForSdlKey(SDLK_Q, 0), kPause);
}

TEST_F(ConfigFile, IncludesAreRelativeAndBoundedAndTheLocalFileComesLast) {
  folder_.Write("more/a b.ini", "[General]\nRunAhead = 2\n!include loop.ini\n");
  // Both spellings lead to the same file, which is already being read, so they must end in a
  // single warning rather than a loop.
  folder_.Write("more/loop.ini", "!include loop.ini\n!include ./loop.ini\n");
  folder_.Write("config.local.ini", "[Sound]\nVolume = 40\n");
  // The section is still [Sound] after the include, although the included file ended in [General];
  // otherwise AudioChannels would not be read.
  EXPECT_EQ(Load("[Sound]\n!include \"more/a b.ini\"\nVolume = 10\nAudioChannels = 1\n"),
            "Warning: more/loop.ini is included again; it is read once\n");
  EXPECT_EQ(g_config.run_ahead, 2);
  EXPECT_EQ(g_config.audio_channels, 1);
  // The local file is read last, so its 40 beats the 10 of the main file.
  EXPECT_EQ(g_config.volume, 40);
  // The player's own value stays in their file, and an included one in the file that holds it,
  // until they choose another.
  const std::string rewritten = Rewrite();
  EXPECT_THAT(rewritten, HasSubstr("Volume = 10\n"));
  EXPECT_THAT(rewritten, Not(HasSubstr("RunAhead")));
  // Values changed since loading count as the player's choice and go into the main file, even
  // RunAhead, which had no line there.
  g_config.volume = 55;
  g_config.run_ahead = 3;
  EXPECT_THAT(Rewrite(), testing::AllOf(HasSubstr("Volume = 55\n"), HasSubstr("RunAhead = 3\n")));
}

TEST_F(ConfigFile, AFileIncludedManyTimesIsReadOnceWithOneWarning) {
  // Eleven files, each including the next five times: read every time, the last would be read
  // 5^11 times.
  constexpr int kFiles = 11;
  std::string warnings;
  for (int i = 1; i <= kFiles; ++i) {
    std::string text = "[General]\nRunAhead = " + std::to_string(i) + "\n";
    if (i < kFiles) {
      for (int copy = 0; copy < 5; ++copy) text += "!include f" + std::to_string(i + 1) + ".ini\n";
      // The deepest file is named again first.
      warnings = "Warning: f" + std::to_string(i + 1) +
                 ".ini is included again; it is read once\n" + warnings;
    }
    folder_.Write("f" + std::to_string(i) + ".ini", text);
  }
  EXPECT_EQ(Load("!include f1.ini\n!include f1.ini\n[Sound]\nVolume = 30\n"),
            warnings + "Warning: f1.ini is included again; it is read once\n");
  // Each file sets its own number before it includes the next, so the deepest one, read last,
  // decides.
  EXPECT_EQ(g_config.run_ahead, kFiles);
  EXPECT_EQ(g_config.volume, 30);
}

TEST_F(ConfigFile, KeyAndPadListsBindByPosition) {
  // An empty place in a list still counts: Save gets slots 0 and 2, and slot 1 has no key.
  EXPECT_EQ(Load("[KeyMap]\nSave = Shift+F1,,alt+CTRL+F3\nLoad = F11\nSaveStateMenu = F11, m\n"
                 "Turbo = Left Ctrl\n[GamepadMap]\nControlsP2 = ,X\nSave = Back + A\n"),
            "");
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F1, SDL_KMOD_RSHIFT), kSave);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F2, SDL_KMOD_LSHIFT), kNull);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F3, SDL_KMOD_LALT | SDL_KMOD_RCTRL), Nth(kSave, 2));
  // The state menu takes F11 over from Load, and without a complaint about a duplicate.
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F11, 0), kSaveStateMenu);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_M, 0), kSaveStateMenu);
  // Pressing a modifier key also sets its own modifier bit, which must not spoil the match.
  EXPECT_EQ(FindCmdForSdlKey(SDLK_LCTRL, SDL_KMOD_LCTRL), kTurbo);
  // This code differs from m only above the low nine bits, so the lookup has to compare more than
  // those.
  EXPECT_EQ(FindCmdForSdlKey(SDLK_M + 0x200, 0), kNull);

  EXPECT_EQ(FindCmdForGamepadButton(0, kPadA, PadButtonBit(kPadBack)), kSave);
  // Save needs Back held, so A alone is still free for its default control.
  EXPECT_EQ(FindCmdForGamepadButton(0, kPadA, 0), Nth(kControls, 7));
  EXPECT_EQ(FindCmdForGamepadButton(1, kPadX, 0), Nth(kControlsP2, 1));
  // The file lists ControlsP2 itself, so the places it leaves out get no defaults.
  EXPECT_EQ(FindCmdForGamepadButton(1, kPadA, 0), kNull);
}

// The seat's default controls fill in behind what the file binds, as the default keys do.
TEST_F(ConfigFile, APadButtonThatTheFileBindsIsNotTakenBackByItsDefault) {
  EXPECT_EQ(Load("[GamepadMap]\nTurbo = X\n"), "");
  EXPECT_EQ(FindCmdForGamepadButton(0, kPadX, 0), kTurbo);
  EXPECT_EQ(FindCmdForGamepadButton(0, kPadY, 0), Nth(kControls, 8));
}

TEST_F(ConfigFile, ARewriteKeepsThePlayersFileAndASecondChangesNothing) {
  // Line endings are mixed, Volume appears twice, VSync sits under [Video], and the last line has
  // no newline, so the rewrite has to cope with each of these.
  Load(
      "# mine\r\n[Sound]\r\n# loud\r\n  volume=30 # old\r\nMsu1Dir = x\r\nVolume = 35\r\n"
      "# Volume = 99\r\n\r\n[Other]\nVolume = 1\n[Video]\nVsync = off\nKept = 1\n"
      "[Graphics]\n#Shader = old.glslp\nWindowSize = 640x480");
  g_config.volume = 55;
  g_config.shader = "new.glslp";
  const std::string text = Rewrite();
  // Both Volume lines get the new value, since the later one would win on the next load, while the
  // one in [Other] is left alone. The commented-out Shader line gives way to the live setting, and
  // missing settings go to the end of their section.
  EXPECT_THAT(text,
              testing::StartsWith(
                  "# mine\n[Sound]\n# loud\nVolume = 55\nVolume = 55\n# Volume = 99\n\n"
                  "EnableAudio = 1\nAudioFreq = 32040\n[Other]\nVolume = 1\n[Video]\nKept = 1\n"
                  "[Graphics]\nShader = new.glslp\nWindowSize = 640x480\nMode7Enabled = 1\n"));
  // VSync has moved here from [Video], where its old line is gone.
  EXPECT_THAT(text,
              HasSubstr("VSync = 0\nRenderer = auto\n\n[GamepadMap]\nEnableGamepad1 = true\n"));
  EXPECT_THAT(text, Not(testing::AnyOf(HasSubstr("FramePacing"), HasSubstr("[Rewind]"),
                                       HasSubstr("SourceP3"), HasSubstr("Action1"))));
  // Clearing the settings makes the second rewrite depend on the written text alone.
  g_config = {};
  Load(text);
  EXPECT_EQ(Rewrite(), text);
}

TEST_F(ConfigFile, MigrationsAreWrittenWithoutOverrulingTheOutputMethod) {
  Load(
      "[Graphics]\nOutputMethod = OpenGL\n[KeyMap]\nRewind = F12\nVolumeUp = Shift+=\n"
      "[GamepadMap]\nGamepadDeadzone = 10000\n");
  // The old default F12 is already replaced in memory by loading; the file changes only with the
  // call below.
  EXPECT_EQ(FindCmdForSdlKey(SDLK_BACKSPACE, 0), kRewind);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F12, 0), kNull);
  ConfigWriteMigrations();
  const std::string text = *ReadWholeFile("config.ini");
  // Renderer is derived from the OutputMethod in the file, so the added line agrees with the
  // player's choice.
  EXPECT_THAT(text,
              HasSubstr("Renderer = opengl\n[KeyMap]\nRewind = Backspace\nVolumeUp = Keypad +\n"));
  EXPECT_THAT(text, HasSubstr("GamepadDeadzone = 3277\n"));
}

TEST_F(ConfigFile, OverridesForOneRunAreNotSavedUntilThePlayerChooses) {
  Load("[Graphics]\nFullscreen = 2\nOutputMethod = OpenGL\n");
  ConfigOverrideForRun([](Config& c) { c.output_method = OutputMethod::kSdlSoftware; });
  // The second override replaces the first, so what is saved must be the value from before both,
  // OpenGL, and not the kSdlSoftware in between.
  ConfigOverrideForRun([](Config& c) { c.output_method = OutputMethod::kSdl, c.fullscreen = 0; });
  EXPECT_THAT(Rewrite(), testing::AllOf(HasSubstr("Fullscreen = 2\nOutputMethod = OpenGL\n"),
                                        HasSubstr("Renderer = opengl\n")));
  g_config.fullscreen = 1;
  EXPECT_THAT(Rewrite(), HasSubstr("Fullscreen = 1\n"));
  // This equals the overridden value, but it now follows a choice by the player and so has to be
  // saved.
  g_config.fullscreen = 0;
  EXPECT_THAT(Rewrite(), HasSubstr("Fullscreen = 0\n"));
}

TEST_F(ConfigFile, AFileThatCannotBeReadOrWrittenIsLeftAlone) {
  // Writing a file below it makes folder.ini a folder, which cannot be read as a configuration.
  folder_.Write("folder.ini/inside", "");
  EXPECT_FALSE(WriteConfigFile("folder.ini"));

  Load("[Sound]\nVolume = 30\n");
  // The hook makes the write step fail, and the old file must survive whole. It is global, so it
  // is cleared before anything else is written.
  platform::g_file_step_hook = [](platform::FileStep step) {
    return step != platform::FileStep::kWrite;
  };
  EXPECT_FALSE(WriteConfigFile(""));
  platform::g_file_step_hook = nullptr;
  EXPECT_EQ(ReadWholeFile("config.ini"), "[Sound]\nVolume = 30\n");
}

}  // namespace
