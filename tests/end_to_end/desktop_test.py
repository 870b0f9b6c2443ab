"""The desktop host from outside: capture, pacing, the image check, exit codes, logs, a window."""

import array
import hashlib
import json
import os
import re
import subprocess
import time
import zipfile
import zlib

from harness import (STANDIN, WINDOWS, Picture, ProgramCase, command_for, environment, read_wav,
                     screen_pixel, virtual_display, wait_until)

BLUE, START_ON_BLUE = 0x0000FF, 0x8400FF
START = 0x10  # in JOY1H


def pad_echo(folder):
    """A cartridge whose blue backdrop takes its red and green from player 1's buttons, and whose
    first byte of battery RAM collects every button ever pressed."""
    code = bytes.fromhex(
        "a90f 8d0021"           # full brightness
        "a901 8d0042"           # automatic pad reads
        "ad1242 30fb"           # each frame: wait for the picture,
        "ad1242 10fb"           # for vertical blank,
        "a200 ca d0fd"          # and for the pad
        "ad1942 8501"           # $0001 = JOY1H
        "9c2121 8d2221"         # colour 0 = that,
        "a27c 8e2221"           # plus blue
        "0f000070 8f000070"     # $700000 |= that
        "80d7")
    image = bytearray(code.ljust(0x8000, b"\0"))
    image[0x7FC0:0x7FE0] = b"PAD ECHO".ljust(21) + bytes.fromhex("20 02 05 01 01 00 00 ffff 0000")
    image[0x7FFD] = 0x80
    (folder / "echo.sfc").write_bytes(image)
    return folder / "echo.sfc"


def digest_of(image):
    """What an image that is not the game's names its saves by, to keep them apart."""
    return hashlib.sha256(image.read_bytes()).hexdigest()[:16]


def battery_of(image):
    """Where an image that is not the game's keeps its battery RAM."""
    return f"saves/save-{digest_of(image)}.srm"


def state_of(image, slot):
    """Where an image that is not the game's keeps the state of a numbered slot."""
    return f"saves/save{slot}-{digest_of(image)}.sav"


class CaptureTest(ProgramCase):
    def test_pictures_and_sound_are_whole_and_the_same_on_every_run(self):
        for run in "ab":
            self.play("--capture-out", run, "--capture-wav", f"{run}.wav", "--capture-size",
                      "400x300", "--capture-every", 200, "--exit-at-frame", 600)
        names = ["frame_000001.png", "frame_000201.png", "frame_000401.png"]
        self.assertEqual(sorted(os.listdir(self.folder / "a")), names)
        for pattern in ["{}.wav"] + ["{}/" + name for name in names]:
            first, second = ((self.folder / pattern.format(run)).read_bytes() for run in "ab")
            self.assertTrue(first == second, pattern)

        picture = Picture(self.folder / "a" / names[1])
        self.assertEqual((picture.width, picture.height), (400, 300))
        self.assertGreater(len({picture[200, y] for y in range(300)}), 4)
        self.assertEqual({picture[10, y] for y in range(300)}, {0}, "the bar beside the picture")
        rate, left, _ = read_wav(self.folder / "a.wav")
        self.assertEqual((rate, len(left)), (48000, 479211))
        self.assertGreater(max(left), 500)

    def test_scripted_buttons_reach_the_game_and_its_battery_ram_the_disk(self):
        image = pad_echo(self.folder)
        pictures = self.capture(range(5, 26, 10), inputs="10 start\n20 -", image=image)
        self.assertEqual([p[128, 100] for p in pictures.values()], [BLUE, START_ON_BLUE, BLUE])
        self.assertEqual((self.data / battery_of(image)).read_bytes()[0], START)

    def test_the_default_settings_capture_without_a_display_and_stay_as_they_are(self):
        self.run_program(pad_echo(self.folder), "--data-dir", "fresh", "--capture-out", "frames",
                         "--capture-from", 5, "--exit-at-frame", 5,
                         env={"KORVANE_VOLUME_DEMO": 2, "ZOR_WS": 0})
        picture = Picture(self.folder / "frames/frame_000005.png")
        self.assertEqual([picture[x, 540] for x in (239, 240, 1679, 1680)], [0, BLUE, BLUE, 0])
        config = (self.folder / "fresh/config.ini").read_text()
        self.assertIn("Volume = 95", config)
        self.assertNotIn("oftware", config)

    def test_dumps_describe_the_machine(self):
        (self.folder / "script.txt").write_text("wait 5\ndump five\nquit")
        self.play("--script", "script.txt", "--framedump", "dump", "--unpaced",
                  image=pad_echo(self.folder),
                  env={"KORVANE_FRAMEDUMP_START": "0x3", "KORVANE_FRAMEDUMP_END": 3,
                       "KORVANE_FRAMEDUMP_PIXELS": 1, "KORVANE_FRAMEDUMP_VIDEO": 1})
        dump = {p.name.removeprefix("frame_000003"): p.read_bytes()
                for p in (self.folder / "dump").iterdir()}
        self.assertEqual(set(dump), {".json", "_wram.bin", ".bmp", "_vram.bin", "_cgram.bin",
                                     "_ppu.json"})
        self.assertEqual(int(json.loads(dump[".json"])["crc32_wram"], 16),
                         zlib.crc32(dump["_wram.bin"]))
        self.assertEqual(dump["_cgram.bin"][:2], b"\x00\x7c")
        self.assertEqual(dump[".bmp"][54:57], b"\xff\0\0")
        self.assertEqual(json.loads(dump["_ppu.json"])["frame"], 3)
        (self.folder / "in_the_way").write_text("")
        self.assertIn("framedump: cannot make the folder", self.play(
            "--framedump", "in_the_way", "--unpaced", "--exit-at-frame", 2, image=pad_echo(self.folder)))

        state = {p.name.removeprefix("five."): p.read_bytes() for p in self.data.glob("five.*")}
        sizes = {"fb.bgrx": 1024 * 224, "fb.bmp": 54 + 768 * 224, "wram.bin": 0x20000,
                 "vram.bin": 0x10000, "cgram.bin": 512, "oam.bin": 544, "sram.bin": 2048}
        self.assertEqual({name: len(state[name]) for name in sizes}, sizes)
        self.assertEqual(json.loads(state["regs.json"])["inidisp"], 15)
        self.assertEqual(json.loads(state["info.json"])["frame"], 5)
        # The cartridge sets CGADD to 0 in every vertical blank, and the dump lists the frame's writes.
        self.assertRegex(state["ppuw.tsv"].decode(), r"\n5\t-?\d+\t2121\t00\tcpu\n")

        output = self.play("--script", "script.txt", "--unpaced", env={"KORVANE_DUMP_DIR": "absent"})
        self.assertIn("dump five partial", output)


class PacingTest(ProgramCase):
    def test_a_paced_run_sleeps_and_computes_what_an_unpaced_one_does(self):
        def run(name, *options):
            output = self.play("--exit-at-frame", 600, *options, env={"KORVANE_STATE_TRACE": name})
            times = re.search(r"frame service: .* seconds=(\S+) .* cpu_seconds=(\S+)", output)
            return (self.data / name).read_text(), float(times[1]), float(times[2])

        paced, seconds, paced_cpu = run("paced.csv")
        unpaced, _, unpaced_cpu = run("unpaced.csv", "--unpaced")
        self.assertEqual(paced, unpaced)
        self.assertEqual(len(paced.splitlines()), 600)
        self.assertGreater(len({line.split(",")[1] for line in paced.splitlines()}), 100)
        self.assertGreater(seconds, 9.9)
        # Spinning would cost the whole ten seconds, whatever the frames themselves cost.
        self.assertLess(paced_cpu, 3 * unpaced_cpu + 3)


class AudioDeviceTest(ProgramCase):
    def test_the_device_hears_the_game_at_the_chosen_volume(self):
        def loudest(volume):
            self.configure(f"[Sound]\nVolume = {volume}")
            self.play("--exit-at-frame", 180, env={"SDL_AUDIO_DRIVER": "disk"})
            return max(array.array("h", (self.data / "sdlaudio.raw").read_bytes()))

        full, tenth = loudest(100), loudest(10)
        self.assertGreater(tenth, 50)
        self.assertAlmostEqual(tenth / full, 0.1, delta=0.05)


class ImageCheckTest(ProgramCase):
    def run_image(self, contents, **options):
        (self.folder / "image.smc").write_bytes(contents)
        return self.play("--unpaced", "--exit-at-frame", 2, image="image.smc", **options)

    def test_a_copier_header_is_no_difference(self):
        self.assertNotIn("unverified", self.run_image(bytes(512) + STANDIN.read_bytes()))

    def test_a_changed_image_runs_with_a_warning(self):
        image = bytearray(STANDIN.read_bytes())
        image[-1] ^= 1
        output = self.run_image(image)
        self.assertIn("its checksum no longer matches", output)
        self.assertIn("continuing anyway with an unverified ROM", output)
        self.assertIn("RUN_FRAMES reached after 2 frames", output)

    def test_an_archive_is_refused(self):
        with zipfile.ZipFile(self.folder / "game.zip", "w") as archive:
            archive.write(STANDIN, "game.sfc")
        output = self.run_image((self.folder / "game.zip").read_bytes(), exit_code=1)
        self.assertIn("This is a ZIP archive, not a ROM", output)

    def test_the_last_image_is_remembered(self):
        unnamed = ("--data-dir", "data", "--capture-wav", "out.wav", "--exit-at-frame", 1)
        self.configure()
        self.assertIn("You must legally own a copy of Vellagrim",
                      self.run_program(*unnamed, exit_code=1))
        self.run_image(STANDIN.read_bytes())
        self.assertIn("image.smc", self.run_program(*unnamed))


class ExitCodeTest(ProgramCase):
    def test_each_cause_has_its_code_and_its_message(self):
        (self.folder / "a file").write_text("ports pad mouse")
        (self.folder / "never.txt").write_text("until 1FFFF == 5A 2")
        headless = ["--capture-wav", "out.wav"]
        for code, message, arguments, env in [
            (0, "usage: ", ["--help"], {}),
            (1, "Cannot open the ROM named", ["--rom", "absent.sfc"], {}),
            (1, "Error: unable to load rom", ["--rom", "a file"], {}),
            (1, "Failed to init SDL", [], {"SDL_VIDEODRIVER": "absent"}),
            (1, "[lua]", [], {"KORVANE_LUA_PORT": 1}),
            (2, "unknown option: --foo", ["--foo"], {}),
            (2, "--exit-at-frame expects a number", ["--exit-at-frame", "abc"], {}),
            (2, "--data-dir: cannot create", ["--data-dir", "a file/data"], {}),
            (2, "overrides are retired", [], {"KORVANE_FORCE_FLOOR": "yes"}),
            (3, "could not read input script", ["--input-script", "a file"], {}),
            (3, "cannot create frame directory", ["--capture-out", "a file/frames"], {}),
            (3, "script: cannot open", ["--script", "absent.txt"], {}),
            (3, "script until timed out", ["--script", "never.txt"], {}),
            (3, "load state FAILED", headless + ["--load-state", "a file"], {}),
        ]:
            with self.subTest(message):
                output = self.play("--unpaced", "--exit-at-frame", 30, *arguments, env=env,
                                   exit_code=code)
                self.assertIn(message, output)

    def test_a_failed_pad_self_test(self):
        self.configure("[Controller]\nRewindGesture = none")
        output = self.play("--unpaced", "--exit-at-frame", 130,
                           env={"KORVANE_OVERLAY_SELFTEST_PAD": 2}, exit_code=4)
        self.assertIn("rewind never opened", output)

    def test_battery_ram_that_cannot_be_written(self):
        (self.data / "saves").write_text("in the way")
        self.play("--unpaced", "--exit-at-frame", 2, image=pad_echo(self.folder), exit_code=1)

    def test_a_fatal_error_keeps_the_in_game_saves(self):
        (self.folder / "inputs.txt").write_text("10 START")
        image = pad_echo(self.folder)
        output = self.play("--unpaced", "--input-script", "inputs.txt", image=image,
                           env={"KORVANE_CRASH_TEST": "die"}, exit_code=1)
        self.assertIn("Error: ", output)
        self.assertEqual((self.data / battery_of(image)).read_bytes()[0], START)


class SessionLogTest(ProgramCase):
    def logs(self):
        return sorted((self.data / "logs").glob("session-*.log"))

    def test_the_caller_and_the_log_both_get_everything_even_from_a_crash(self):
        output = self.play("--unpaced", env={"KORVANE_CRASH_TEST": 1},
                           exit_code=0xC0000005 & 0xFF if WINDOWS else 128 + 11)
        for text in (output, self.logs()[0].read_text()):
            for line in ("[korvane] session pid=", "[Launcher] ROM: ", "CRASH", "CpuState: A="):
                self.assertIn(line, text)

    def test_output_that_nobody_reads_goes_to_the_log(self):
        subprocess.run(command_for("vellagrim") + ["--data-dir", "data", "--help"], check=True,
                       cwd=self.folder, env=environment(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertIn("this message.", self.logs()[0].read_text())

    def test_a_console_takes_the_place_of_the_log(self):
        (self.data / "logging.ini").write_text("[Logging]\nConsole = 1\n")
        self.assertIn("console=enabled", self.play("--help"))
        self.assertEqual(self.logs(), [])
        self.assertIn("console=off", self.play("--help", env={"KORVANE_LOG_CONSOLE": 0}))
        self.assertEqual(len(self.logs()), 1)

    def test_only_old_logs_of_ended_sessions_are_deleted(self):
        (self.data / "logs").mkdir()
        ages = {"20200101-000000-99999992": 8, "20200102-000000-99999992": 6,
                "20200103-000000-0": 8, "2020-my-own-notes-99999992": 8}
        for name, days in ages.items():
            path = self.data / f"logs/session-{name}.log"
            path.touch()
            os.utime(path, (time.time() - days * 86400,) * 2)
        self.play("--help")
        gone = [name for name in ages if not (self.data / f"logs/session-{name}.log").exists()]
        self.assertEqual(gone, ["20200101-000000-99999992"])


class WindowTest(ProgramCase):
    def test_a_real_window_shows_the_game_and_answers_real_keys(self):
        self.configure("WindowSize = 640x480", renderer="auto")
        with virtual_display("800x600", self.folder) as display:
            env = environment({"DISPLAY": display})

            def xdotool(*arguments):
                return subprocess.run(["xdotool", *arguments], env=env, capture_output=True,
                                      text=True).stdout.split()

            def wait_for(colour, what):
                wait_until(lambda: screen_pixel(self.folder, 400, 300) == colour, what)

            (self.folder / "script.txt").write_text("until 1 == 80\nquit")
            command = command_for("vellagrim") + [pad_echo(self.folder), "--data-dir", "data",
                                                  "--script", "script.txt"]
            with (open(self.folder / "output.txt", "w") as output,
                  subprocess.Popen(command, cwd=self.folder, env=env, stdin=subprocess.DEVNULL,
                                   stdout=output, stderr=output) as game):
                try:
                    wait_for(BLUE, "the picture")
                    window = xdotool("search", "--onlyvisible", "--name", "^Vellagrim$")[0]
                    xdotool("windowfocus", "--sync", window, "keydown", "Return")
                    wait_for(START_ON_BLUE, "Start")
                    xdotool("keyup", "Return")
                    wait_for(BLUE, "its release")
                    xdotool("key", "p")
                    wait_for(0x000060, "the dimmed pause")
                    xdotool("key", "p", "keydown", "z")  # B ends the script
                    self.assertEqual(game.wait(120), 0)
                finally:
                    game.kill()
        self.assertEqual((self.data / battery_of(self.folder / "echo.sfc")).read_bytes()[0],
                         START | 0x80)
