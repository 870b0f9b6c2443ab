"""Files that a player's folder may hold in place of the ones the program expects: pipes, devices,
links planted where the program writes, and a process killed while it saves.

Windows gives a user neither named pipes in a folder nor symbolic links, and a killed program under
Wine is not this program killed: those tests run where the system has the thing tested.
"""

import os
import random
import signal
import subprocess
import time
import unittest

from harness import STANDIN, WINDOWS, ProgramCase, command_for, environment, wait_until

THUMBNAIL_SIZE = 12 + 128 * 112 * 4
POSIX_ONLY = unittest.skipIf(WINDOWS or not hasattr(os, "mkfifo"),
                             "Windows has no named pipes or symbolic links for a user")


def landed(path):
    """When the file took its present form, or None while it is not there."""
    try:
        return path.stat().st_mtime_ns
    except FileNotFoundError:
        return None


@POSIX_ONLY
class HostileFilesTest(ProgramCase):
    def test_a_pipe_or_a_device_in_place_of_a_file_read_whole_is_refused_at_once(self):
        places = {"saves/save.srm": "saves/save.srm", "config.ini": "config.ini",
                  "keybinds.ini": "keybinds.ini", "more.ini": "more.ini", "image": "image.sfc"}
        for place, name in places.items():
            for kind in ("pipe", "device"):
                with self.subTest(place=place, kind=kind):
                    data = self.folder / f"{kind}-{place.replace('/', '-')}"
                    (data / "saves").mkdir(parents=True)
                    (data / "config.ini").write_text(
                        "[Graphics]\nRenderer = software\n!include more.ini\n")
                    (data / "more.ini").write_text("[Sound]\nVolume = 30\n")
                    path = self.folder / name if place == "image" else data / name
                    path.unlink(missing_ok=True)
                    if kind == "pipe":
                        os.mkfifo(path)
                    else:
                        path.symlink_to("/dev/zero")
                    image = path if place == "image" else STANDIN
                    output = self.run_program(image, "--data-dir", data, "--exit-at-frame", 20,
                                              "--capture-out", data / "frames",
                                              env={"SDL_VIDEODRIVER": "dummy"}, exit_code=None,
                                              timeout=120)
                    self.assertIn(name, "\n".join(line for line in output.splitlines()
                                                  if "read" in line.lower()))
                    # Left as it was: the program neither waited on it nor wrote over it.
                    self.assertEqual(path.is_fifo() if kind == "pipe" else path.is_symlink(), True)

    def test_a_link_planted_beside_a_file_written_in_place_is_replaced_not_followed(self):
        outside = self.folder / "outside.txt"
        outside.write_text("precious")
        (self.data / "saves").mkdir()
        planted = [".korvane_write_probe", "last_run_report.json", "saves/save1.sav.thumb"]
        for name in planted:
            (self.data / name).symlink_to(outside)
        (self.folder / "save.txt").write_text("wait 5\nsavestate 1\n")
        self.play("--script", self.folder / "save.txt", "--exit-at-frame", 20,
                  "--capture-out", self.folder / "frames")
        self.assertEqual(outside.read_text(), "precious")
        self.assertFalse((self.data / ".korvane_write_probe").exists())
        self.assertTrue((self.data / "last_run_report.json").read_text().startswith("{"))
        thumbnail = self.data / "saves/save1.sav.thumb"
        self.assertFalse(thumbnail.is_symlink())
        self.assertEqual(thumbnail.read_bytes()[:4], b"STHB")
        self.assertEqual(thumbnail.stat().st_size, THUMBNAIL_SIZE)

    def test_a_kill_while_a_slot_is_saved_leaves_no_torn_or_stale_thumbnail(self):
        """Each run saves slot 1 every other frame and is killed just after a state lands: before,
        during or after its thumbnail is written."""
        self.configure()
        script = self.folder / "saves.txt"
        script.write_text("savestate 1\nwait 1\n" * 2000)
        state, thumbnail = self.data / "saves/save1.sav", self.data / "saves/save1.sav.thumb"
        command = command_for("vellagrim") + [
            str(STANDIN), "--data-dir", "data", "--script", str(script), "--unpaced",
            "--exit-at-frame", "100000", "--capture-out", str(self.folder / "frames"),
            "--capture-size", "256x224", "--capture-every", "100000"]
        chance = random.Random(24)
        for run in range(16):
            with subprocess.Popen(command, cwd=self.folder, env=environment(
                    {"SDL_VIDEODRIVER": "dummy"}), stdin=subprocess.DEVNULL,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) as program:
                seen = wait_until(lambda: landed(state), "a state")
                deadline = time.monotonic() + 120
                while landed(state) in (None, seen):  # Polled without a pause, to be in time.
                    self.assertLess(time.monotonic(), deadline, "no second state")
                for _ in range(chance.randrange(0, 20000)):
                    pass  # A moment more or less.
                program.send_signal(signal.SIGKILL)
            with self.subTest(run=run):
                self.assertTrue(state.exists())
                if thumbnail.exists():
                    self.assertEqual(thumbnail.stat().st_size, THUMBNAIL_SIZE)
                    self.assertEqual(thumbnail.read_bytes()[:4], b"STHB")
                    # Written after the state it shows, never before.
                    self.assertGreaterEqual(thumbnail.stat().st_mtime_ns, state.stat().st_mtime_ns)
