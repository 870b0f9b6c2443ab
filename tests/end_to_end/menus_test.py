"""The menus, the rewind strip and input scripts, in the running program."""

from harness import STANDIN, ProgramCase

PLAYERS_FILE = """# My settings
[Sound]
# Not too loud
Volume = 80

[Elsewhere]
Colour = blue
"""


class MenusTest(ProgramCase):
    def play(self, frames, *arguments, exit_code=0, **switches):
        env = {"KORVANE_" + name: value for name, value in switches.items()}
        env["SDL_VIDEODRIVER"] = "dummy"
        return self.run_program(STANDIN, "--data-dir", ".", "--unpaced", "--exit-at-frame", frames,
                                *arguments, env=env, exit_code=exit_code)

    def play_script(self, text, exit_code=0, **switches):
        (self.folder / "script.txt").write_text(text)
        return self.play(999, "--script", "script.txt", exit_code=exit_code, **switches)

    def test_a_pad_opens_and_closes_the_browser_and_the_rewind_strip(self):
        output = self.play(140, OVERLAY_SELFTEST_PAD=10, REWIND_DUMP="rewind.ppm")
        self.assertIn("ok: browser and rewind both opened and closed from the pad", output)
        # The strip opens on the newest snapshot, whose white frame is the sixth from the left.
        _, size, _, pixels = (self.folder / "rewind.ppm").read_bytes().split(b"\n", 3)
        width, height = map(int, size.split())
        at = 3 * ((height - 176 + 41) * width + (12 + 78 * 5 + 36) * width // 512)
        self.assertEqual(pixels[at:at + 3], b"\xff\xff\xff")

    def test_a_pad_self_test_that_fails_exits_with_4(self):
        output = self.play(140, exit_code=4, OVERLAY_SELFTEST_PAD=10, REWIND=0)
        self.assertIn("FAIL: rewind never opened", output)

    def test_a_volume_chosen_in_the_menu_is_saved_into_the_players_file(self):
        config = self.folder / "config.ini"
        config.write_text(PLAYERS_FILE)
        to_volume = "DDDD"  # Past FULLSCREEN, FRAME PACING and the two widescreen rows.
        self.play(10, SETTINGS_OPEN_AT=5, SETTINGS_SCRIPT=to_volume + "LLB")
        first = config.read_text()
        self.assertTrue(first.startswith("# My settings\n[Sound]\n# Not too loud\nVolume = 70\n"))
        self.assertIn("[Elsewhere]\nColour = blue\n", first)
        self.play(10, SETTINGS_OPEN_AT=5, SETTINGS_SCRIPT=to_volume + "LRB")
        self.assertEqual(config.read_text(), first)

    def test_the_browser_saves_a_slot_with_its_thumbnail_and_loads_it_later(self):
        self.play(50, OVERLAY_SELFTEST=30, OVERLAY_SELFTEST_SAVEONLY=1, OVERLAY_SELFTEST_LOADAT=40,
                  STATE_TRACE="trace.csv")
        states = [line.split(",", 1)[1] for line in (self.folder / "trace.csv").read_text().split()]
        self.assertEqual(states[40:50], states[30:40])
        self.assertNotEqual(states[30:40], states[20:30])
        thumbnail = (self.folder / "saves/save0.sav.thumb").read_bytes()
        self.assertEqual((thumbnail[:12], len(thumbnail)), (b"STHB\x80\0\0\0\x70\0\0\0", 57356))

    def test_a_script_fails_when_a_state_does_not_save_or_load(self):
        self.play_script("wait 3\nsavestate 1\nloadstate 1\nquit\n")
        output = self.play_script("loadstate 2\nquit\n", exit_code=3)
        self.assertIn("loadstate 2 failed", output)
        self.assertIn("exit: script loadstate failed", output)
        (self.folder / "saves/save3.sav/in the way").mkdir(parents=True)
        output = self.play_script("savestate 3\nquit\n", exit_code=3)
        self.assertIn("savestate 3 failed", output)
        self.assertIn("exit: script savestate failed", output)
