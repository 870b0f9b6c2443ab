"""The player's saves when things go wrong: another image, odd files, kills and full disks."""

import re
import resource
import signal
import subprocess

from desktop_test import battery_of, digest_of, pad_echo
from harness import STANDIN, WINDOWS, ProgramCase, command_for, environment, wait_until
from standin import TOUR, TOUR_FRAMES

BATTERY = 8192  # the stand-in's
UNSEEN = environment({"SDL_VIDEODRIVER": "dummy"})


def session_of(output):
    """The process id that a run gives in its first line."""
    return int(re.search(r"session pid=(\d+)", output).group(1))


class SavesTest(ProgramCase):
    def run_briefly(self, image=STANDIN, *arguments, **options):
        return self.play("--unpaced", "--exit-at-frame", 3, *arguments, image=image, **options)

    def test_a_wrong_image_beside_the_games_save_keeps_to_its_own(self):
        game = bytes(range(256)) * (BATTERY // 256)
        (self.data / "saves").mkdir()
        (self.data / "saves/save.srm").write_bytes(game)
        self.run_briefly()
        games = lambda: {path.name: path.read_bytes() for path in (self.data / "saves").iterdir()
                         if path.name.startswith("save.srm")}
        before = games()
        self.assertTrue(before == {"save.srm": game})

        echo = pad_echo(self.folder)
        for _ in range(2):
            output = self.run_briefly(echo)
        self.assertIn("its battery RAM is kept apart from the game's, in " + battery_of(echo),
                      output)
        self.assertEqual(len((self.data / battery_of(echo)).read_bytes()), 2048)
        self.assertTrue(games() == before)

    def test_a_battery_file_longer_than_battery_ram_is_kept_whole(self):
        longer = bytes(range(256)) * (BATTERY // 256 + 4)
        (self.data / "saves").mkdir()
        (self.data / "saves/save.srm").write_bytes(longer)
        output = self.run_briefly()
        self.assertIn(f"saves/save.srm holds {len(longer)} bytes, more than the {BATTERY}", output)
        self.run_briefly()
        self.assertEqual(len((self.data / "saves/save.srm").read_bytes()), BATTERY)
        # The second run did not change battery RAM, so it left the backup of the first alone.
        self.assertTrue((self.data / "saves/save.srm.bak").read_bytes() == longer)
        self.assertTrue((self.data / "saves/save.srm.long").read_bytes() == longer)

    def test_what_killed_runs_left_is_removed_at_start_but_not_what_a_running_one_writes(self):
        command = command_for("vellagrim") + [str(STANDIN), "--data-dir", "elsewhere", "--paused"]
        printed = self.folder / "running.txt"
        with (open(printed, "w") as output,
              subprocess.Popen(command, cwd=self.folder, env=UNSEEN, stdin=subprocess.DEVNULL,
                               stdout=output, stderr=output) as running):
            try:
                live = session_of(wait_until(
                    lambda: "session pid=" in (text := printed.read_text()) and text,
                    "the running program's first line"))
                ended = session_of(self.run_briefly())  # a process id that is not the running one's
                left = {  # name: (contents, whether it is still there afterwards)
                    "saves/save3.sav.tmp-{ended}-0x5581c2a0-0": (b"s" * 300_000, False),
                    "saves/save.srm.tmp.tmp-{ended}-00000000006FFE10-1": (b"b" * BATTERY, False),
                    "config.ini.tmp-{ended}-0x5581c2a0-15": (b"[General]\n", False),
                    "saves/save4.sav.tmp-{live}-0x7ffd00-0": (b"still being written", True),
                    "saves/save5.sav.tmp-{ended}-0x1": (b"not one of ours", True),
                    "saves/notes.tmp-{ended}-a-b": (b"nor this", True),
                }
                paths = {name: self.data / name.format(ended=ended, live=live) for name in left}
                for name, (contents, _) in left.items():
                    paths[name].parent.mkdir(exist_ok=True)
                    paths[name].write_bytes(contents)
                output = self.run_briefly()
            finally:
                running.kill()
        self.assertIn("[saves] removed 2 temporary file(s) that ended runs left in saves\n", output)
        self.assertIn("[saves] removed 1 temporary file(s) that ended runs left in .\n", output)
        for name, (contents, stays) in left.items():
            self.assertEqual(paths[name].exists(), stays, name)

    def test_a_killed_run_keeps_what_the_game_saved_a_second_before(self):
        # The tour saves the game at frame 2874; a run to its end writes that at exit.
        self.play("--unpaced", "--input-script", TOUR, "--exit-at-frame", TOUR_FRAMES)
        battery = self.data / "saves/save.srm"
        saved = battery.read_bytes()
        for name in ("save.srm", "save.srm.bak"):
            (self.data / "saves" / name).unlink(missing_ok=True)

        # To be killed once the file is there, long before its end would write it.
        self.play_tour_until_there(battery)
        self.assertTrue(battery.read_bytes() == saved)
        self.assertFalse((self.data / "saves/save.srm.tmp").exists())

    def play_tour_until_there(self, path):
        """Plays the tour, which saves the game at frame 2874, and kills it once `path` is there."""
        command = command_for("vellagrim") + [str(STANDIN), "--data-dir", "data", "--unpaced",
                                              "--input-script", str(TOUR), "--exit-at-frame",
                                              "1000000"]
        with subprocess.Popen(command, cwd=self.folder, env=UNSEEN, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) as running:
            try:
                wait_until(lambda: path.exists() or running.poll() is not None, path.name)
                self.assertIsNone(running.poll(), "the run ended")
            finally:
                running.kill()

    def test_the_autosave_of_the_run_before_a_killed_one_leaves_the_games_saves_since(self):
        self.configure("[General]\nAutosave = 1")
        self.run_briefly()  # the autosave, and battery RAM from before the game saves
        battery = self.data / "saves/save.srm"
        unsaved = battery.read_bytes()
        # Killed once the game's save has moved the file before it aside: the files are then as a
        # killed run with the autosave on leaves them. This one has it off, so that the tour starts
        # at power-on, as it was written to.
        self.configure()
        self.play_tour_until_there(self.data / "saves/save.srm.bak")
        saved = battery.read_bytes()
        self.assertNotEqual(saved, unsaved)

        self.configure("[General]\nAutosave = 1")
        output = self.run_briefly()
        self.assertTrue(battery.read_bytes() == saved)
        self.assertIn("*** Loading slot 0:", output)
        self.assertIn("saves/save.srm was written after the autosave: the game's saves in it are "
                      "kept", output)
        # Now the autosave holds them too.
        self.assertNotIn("written after the autosave", self.run_briefly())
        self.assertTrue(battery.read_bytes() == saved)

    def test_a_run_in_which_the_game_saves_once_keeps_the_save_before_as_the_backup(self):
        before = bytes(range(256)) * (BATTERY // 256)
        (self.data / "saves").mkdir()
        (self.data / "saves/save.srm").write_bytes(before)
        # The tour saves the game at frame 2874, which is on disk two seconds later.
        self.play("--unpaced", "--input-script", TOUR, "--exit-at-frame", TOUR_FRAMES)
        self.assertTrue((self.data / "saves/save.srm.bak").read_bytes() == before)
        self.assertNotEqual((self.data / "saves/save.srm").read_bytes(), before)

    def test_a_failed_save_at_exit_fails_the_run(self):
        self.configure("[General]\nAutosave = 1")
        (self.data / "saves/save0.sav").mkdir(parents=True)  # in the way of the autosave
        output = self.run_briefly(exit_code=1)
        self.assertIn("[saves] saving at exit FAILED: the autosave (saves/save0.sav) could not be "
                      "written", output)
        (self.data / "saves/save0.sav").rmdir()
        self.run_briefly()
        self.assertTrue((self.data / "saves/save0.sav").is_file())

    def test_a_full_disk_at_exit_fails_the_run_and_loses_nothing(self):
        if WINDOWS:
            self.skipTest("Wine cannot be given a limit on the size of the files it writes")
        self.configure("[General]\nAutosave = 1")
        self.run_briefly()
        autosave = (self.data / "saves/save0.sav").read_bytes()

        def full_disk():  # Room for the battery file, not for a state.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # A write past it fails, as on a full disk.
            resource.setrlimit(resource.RLIMIT_FSIZE, (65536, 65536))

        command = command_for("vellagrim") + [str(STANDIN), "--data-dir", "data", "--unpaced",
                                              "--exit-at-frame", "3"]
        done = subprocess.run(command, cwd=self.folder, env=UNSEEN, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, preexec_fn=full_disk, timeout=600)
        self.assertEqual(done.returncode, 1, done.stderr[-3000:])
        self.assertIn("[saves] saving at exit FAILED: the autosave (saves/save0.sav) could not be "
                      "written", done.stderr)
        self.assertNotIn("the game's own save", done.stderr)
        self.assertTrue((self.data / "saves/save0.sav").read_bytes() == autosave)
        self.assertEqual([p.name for p in (self.data / "saves").glob("*.tmp*")], [])

    def test_a_refused_state_says_why(self):
        (self.folder / "notes.sav").write_text("not a state")
        output = self.run_briefly(STANDIN, "--load-state", "notes.sav")
        self.assertIn("notes.sav was not loaded: it is not a state file", output)


class StatesApartTest(ProgramCase):
    """An image that is not the game's, run with the game's data folder, as a player may."""

    def saves(self, pattern="save*.sav*"):
        return {path.name: path.read_bytes() for path in (self.data / "saves").glob(pattern)}

    def test_its_states_and_thumbnails_leave_the_games_alone_and_load_back(self):
        self.configure("[General]\nAutosave = 1")
        (self.folder / "game.txt").write_text("wait 40\nsavestate 1\nsavestate 12\nquit\n")
        self.play("--unpaced", "--script", "game.txt")
        game = self.saves()
        self.assertEqual(sorted(game), ["save0.sav", "save0.sav.thumb", "save1.sav", "save1.sav.thumb",
                                        "savequick.sav", "savequick.sav.thumb"])

        other = bytearray(STANDIN.read_bytes())
        other[-1] ^= 1
        (self.folder / "other.sfc").write_bytes(other)
        digits = digest_of(self.folder / "other.sfc")
        (self.folder / "other.txt").write_text(
            "wait 70\nsavestate 1\nsavestate 12\nwait 20\nloadstate 1\nwait 20\nquit\n")
        self.play("--unpaced", "--script", "other.txt", image="other.sfc",
                  env={"KORVANE_STATE_TRACE": "trace.csv"})
        for name, contents in game.items():
            self.assertTrue((self.data / "saves" / name).read_bytes() == contents, name)
        own = {name.replace(f"-{digits}.sav", ".sav"): contents
               for name, contents in self.saves(f"save*-{digits}.sav*").items()}
        self.assertEqual(sorted(own), sorted(game))
        for name, contents in game.items():
            self.assertTrue(own[name] != contents, name)
        # After the load the image runs on as it did after the save.
        states = [line.split(",", 1)[1] for line in (self.data / "trace.csv").read_text().split()]
        after_load = states[-20:]
        self.assertIn(after_load, [states[at:at + 20] for at in range(len(states) - 40)])

        for image, state in (STANDIN, f"save1-{digits}.sav"), ("other.sfc", "savequick.sav"):
            output = self.play("--unpaced", "--exit-at-frame", 2, "--load-state",
                               self.data / "saves" / state, image=image, exit_code=None)
            self.assertIn(f"{state} was not loaded: it is a state of another game", output)
