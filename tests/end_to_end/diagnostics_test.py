"""The developers' tools, run on the stand-in: traces, frame timing, playtest records, the profiler."""

import bisect
import collections
import csv
import functools
import hashlib
import re
import shutil
import struct
import subprocess
import time

from harness import BUILD, SANITIZED, WINDOWS, Picture, ProgramCase
from standin import BUSY, FIELD, LABELS, TOUR, TOUR_FRAMES

EXECUTABLE = BUILD / ("vellagrim.exe" if WINDOWS else "vellagrim")


def records(path):
    """The lines of a file that are no comments, as lists of words."""
    return [line.split() for line in path.read_text().splitlines() if not line.startswith("#")]


def bmp_rows(path):
    """RGB rows from the top, of a bottom-up 24-bit file whose rows need no padding."""
    data = bytearray(path.read_bytes())
    width, height = struct.unpack_from("<ii", data, 18)
    data[54::3], data[56::3] = data[56::3], data[54::3]
    return [bytes(data[54 + 3 * width * y:][:3 * width]) for y in reversed(range(height))]


class TracesTest(ProgramCase):
    FLAGS = """AUDIO_STATS APU_PORT_DIAG C2WATCH DEADLINE_DIAG DMA_DEBUG DMA_LOG FPS HOST_PROFILE HV_LOG INTERP_DTRACE
        INTERP_TRACE LAGSTAT OFFRAILS_STDERR PPU_READ_LOG REG_TRACE REGWRITE_DIAG SPC_TRACE TIER2_VERBOSE VFF_LOG
        WLOG_STATE XCE_TRACE YIELD_DIAG YIELD_STACK_DIAG""".split()
    FILES = """DSPOUT DSPREG_TRACE_FILE FRAME_TIMING PRESENT_LOG TIER2_JOURNAL TIER2_MANIFEST WLOG
        WRAM_TRACE_FILE""".split()
    VALUES = {"AOTBLK": "300-301", "AOT_RESUME_TRACE": "808000-808100", "CYC_WATCH": "808000-808040",
              "IBRWATCH": "000000-FFFFFF", "IBRWATCH_FRAME": 700, "SPC_EXEC_LOG": "100000-101000", "SYNC_WATCH": 400,
              "WLOG_ADDR": "0000:FFFF:writes.txt", "WLOG_ADDR_CAP": 20000, "WLOG_FUNC_PREFIX": "bank_80"}
    PLAYTEST = {"ZOR_PROF": "profile", "ZOR_DIAG_DIR": "playtest", "ZOR_DIAG_MARK_AT": 100,
                "ZOR_DIAG_CHECK_EVERY": 500, "ZOR_RAMDUMP": "10 12 low ram"}
    # Thousands of lines a frame.
    FLOODS = {"APURAM_TRACE_FILE": "apu", "DSP_LOG": 1, "INTERP_PCTRACE": 1000, "PACELOG": 1, "PORT_LOG": 1}

    def states(self, frames, env, program="vellagrim"):
        shutil.rmtree(self.data)
        self.play("--input-script", TOUR, "--exit-at-frame", frames, "--unpaced", program=program,
                  env=env | {"KORVANE_STATE_TRACE": "states", "KORVANE_LOG_CONSOLE": 1})
        return (self.data / "states").read_text().splitlines()

    def compare(self, frames, more_switches=None, program="vellagrim"):
        switches = dict.fromkeys(self.FLAGS, 1) | {name: name for name in self.FILES} | self.VALUES
        env = {f"KORVANE_{name}": value for name, value in (switches | (more_switches or {})).items()}
        plain, traced = self.states(frames, {}), self.states(frames, env | self.PLAYTEST, program)
        self.assertEqual((len(plain), len(traced)), (frames, frames))
        for pair in zip(plain, traced):
            self.assertEqual(*pair)
        for name in ("writes.txt", "WRAM_TRACE_FILE", "DSPOUT", "TIER2_MANIFEST"):
            self.assertGreater((self.data / name).stat().st_size, 0, name)
        self.assertEqual((self.data / "low ram").stat().st_size, 3 * 8192)

    def test_no_trace_changes_the_tour(self):
        self.compare(400 if SANITIZED else TOUR_FRAMES)

    def test_nor_do_the_longest_logs_change_its_start_on_the_interpreter(self):
        self.compare(20, self.FLOODS, "vellagrim_interpreted")


class FrameTimingTest(ProgramCase):
    def test_the_rows_and_the_summary_tell_the_same_story(self):
        output = self.play("--exit-at-frame", 30, env={"KORVANE_FRAME_TIMING": "timing.csv", "KORVANE_RUNAHEAD": 1,
                                                       "KORVANE_HOST_PROFILE_START_FRAME": 11})
        with open(self.data / "timing.csv") as file:
            rows = [{name: float(value) for name, value in row.items()} for row in csv.DictReader(file)]
        self.assertEqual([(row["frame"], row["field"], row["aggregate"], row["presentations"]) for row in rows],
                         [(10 + n, n, 1, 1) for n in range(1, 21)])
        times = [row[name] for row in rows for name in ("field_seconds", "present_seconds")]
        self.assertEqual(times, sorted(times))
        self.assertAlmostEqual(rows[0]["period_ns"], 1e9 / 60.0988, delta=1e4)

        self.assertRegex(output, r"video profile window: first=11 last=30 .* presentations=20")
        for stage, column in (("guest", "guest_ms"), ("compose", "compose_ms"), ("deadline-wait", "wait_ms")):
            total = float(re.search(rf"stage={stage} count=\d+ total_ms=(\S+)", output)[1])
            self.assertAlmostEqual(sum(row[column] for row in rows), total, delta=0.001)

    def test_a_menus_presents_belong_to_no_frame_and_a_lost_file_is_reported(self):
        output = self.play("--exit-at-frame", 10, "--unpaced",
                           env={"KORVANE_FRAME_TIMING": "no/such/folder", "KORVANE_OVERLAY_SELFTEST": 5})
        self.assertIn("could not write frame timing file: no/such/folder", output)
        self.assertIn("frame timing: 10 samples, 0 dropped", output)
        self.assertRegex(output, r"frame timing: [1-9]\d* unowned presents")


class PlaytestTest(ProgramCase):
    def playtest(self, name, frames, *arguments, program="vellagrim", **switches):
        """Plays with the tooling on, and gives a function that finds the session's one file like a pattern."""
        self.play("--exit-at-frame", frames, "--unpaced", *arguments, program=program,
                  env={"ZOR_DIAG_DIR": name, "ZOR_WS": 0} | switches)

        def find(pattern):
            (path,) = (self.data / name).glob(pattern)
            return path
        return find

    def test_a_mark_leaves_a_state_a_screenshot_a_clip_and_a_report(self):
        for run_ahead in (0, 2):
            with self.subTest(run_ahead=run_ahead):
                find = self.playtest(f"ahead{run_ahead}", 440, "--input-script", FIELD, KORVANE_RUNAHEAD=run_ahead,
                                     ZOR_DIAG_MARK_AT="60,400", ZOR_DIAG_NOTE_AT=410, ZOR_DIAG_PROMPT_AT=420,
                                     ZOR_DIAG_NOTE_TEXT="100% \"wrong\" \r", ZOR_DIAG_BANNER_SHOT=1)
                early, late = (line for line in records(find("session-*")) if line[1] == "MARK")
                self.assertEqual((early[0], early[-1], late[0], late[2], late[-1]), ("60", "#1", "400", "01", "#2"))
                self.assertEqual(len(list(find(early[6].replace(".sav", "-motion")).iterdir())), 31)
                clip = sorted(find(late[6].replace(".sav", "-motion")).iterdir())
                self.assertEqual(len(clip), 90)

                # The clip ends with the screenshot, which is what the state shows when it is loaded.
                screenshot = bmp_rows(find(late[7]))
                self.assertEqual(Picture(clip[-1]).rows, screenshot)
                shown = 1 + run_ahead
                held = [line[1] for line in records(find("inputs-*")) if int(line[0]) <= 401][-1]
                loaded = self.capture(range(shown, shown + 1), "--load-state", find(late[6]), inputs=f"1 {held}",
                                      env={"ZOR_WS": 0})
                self.assertEqual(loaded[shown].rows, screenshot)
                self.assertEqual(len({path.read_bytes() for path in clip}), 90)

                self.assertEqual(bmp_rows(find("banner-test.bmp"))[6][3 * 87:3 * 169], b"\xFF\xD4\x00" * 82)
                self.assertIn("What's wrong: 100% \"wrong\"\n\nWhere: frame 400, map $001 ",
                              find(late[6].replace(".sav", "-prompt.md")).read_text())

    def test_the_recorded_inputs_reproduce_the_recorded_hashes(self):
        (self.data / "saves").mkdir()
        (self.data / "saves/save.srm").write_bytes(bytes(range(256)) * 32)
        first = self.playtest("first", 1300, "--input-script", TOUR)
        self.assertEqual(first("start-*.srm").read_bytes(), bytes(range(256)) * 32)
        log = first("session-*").read_text()
        self.assertIn(f"md5 {hashlib.md5(EXECUTABLE.read_bytes()).hexdigest()}\n", log)
        self.assertIn("# config.ini: Renderer = software\n", log)

        shutil.copy(first("start-*.srm"), self.data / "saves/save.srm")
        again = self.playtest("again", 1300, "--input-script", first("inputs-*"), ZOR_DIAG_NOGAPS=1,
                              KORVANE_DUMP_DIR=self.folder, *self.script("wait 1260\ndump last"))
        hashes = records(first("hashes-*"))
        self.assertEqual([int(line[0]) for line in hashes], list(range(60, 1300, 60)))
        self.assertEqual(records(again("hashes-*")), hashes)
        fnv = functools.reduce(lambda h, byte: (h ^ byte) * 16777619 & 0xFFFFFFFF,
                               (self.folder / "last.wram.bin").read_bytes(), 0x811C9DC5)
        self.assertEqual(hashes[-1][1], f"{fnv:08X}")

    def test_a_load_starts_a_segment_that_replays_from_its_own_state(self):
        first = self.playtest("first", 700, "--input-script", FIELD,
                              *self.script("wait 200\nsavestate 1\nwait 130\nloadstate 1"))
        (resume,) = (line for line in records(first("session-*")) if line[1] == "RESUME")
        frame, _, _, left, state, segment = resume
        self.assertIn(f"# JUMP {left} -> {frame} ", first("inputs-" + "[0-9]" * 10 + ".txt").read_text())
        self.assertEqual(records(first(segment))[0][0], "1")

        again = self.playtest("again", 360, "--load-state", first(state), "--input-script", first(segment))
        after_the_load = records(first("hashes-*"))[int(left) // 60:]
        self.assertEqual(records(again("hashes-*"))[-5:], after_the_load[1:6])
        self.assertIn(f"{frame} RESUME from 0 ", again("session-*").read_text())

    def test_loading_one_state_twice_keeps_both_segments(self):
        find = self.playtest("twice", 400, *self.script(
            "wait 200\nsavestate 1\nwait 20\nloadstate 1\npress right 30\nloadstate 1\npress up 60"))
        first, second = (line for line in records(find("session-*")) if line[1] == "RESUME")
        self.assertEqual(first[0], second[0])
        self.assertNotEqual(first[4:], second[4:])
        # Each holds the buttons of its own attempt.
        held = [{buttons for _, buttons in records(find(line[5]))} - {"-"} for line in (first, second)]
        self.assertEqual(held, [{"RIGHT"}, {"UP"}])
        self.assertTrue(find(first[4]).is_file() and find(second[4]).is_file())

    def test_a_session_started_in_the_same_second_as_another_writes_over_none_of_its_files(self):
        folder = self.folder / "shared"
        folder.mkdir()
        now = int(time.time())
        earlier = {folder / f"{kind}-{second}.txt" for second in range(now - 1, now + 60)
                   for kind in ("session", "inputs")}
        for path in earlier:
            path.write_text("earlier\n")
        self.play("--exit-at-frame", 2, "--unpaced", env={"ZOR_DIAG_DIR": folder})
        self.assertEqual({path.read_text() for path in earlier}, {"earlier\n"})
        (log,) = set(folder.glob("session-*.txt")) - earlier
        self.assertIn("# session ", log.read_text())
        self.assertTrue((folder / log.name.replace("session-", "inputs-")).is_file())

    def test_a_mark_made_in_the_same_second_as_another_sessions_writes_over_none_of_its_files(self):
        folder = self.folder / "shared"
        folder.mkdir()
        now = int(time.time())
        earlier = {folder / f"mark-{second}.{kind}" for second in range(now - 1, now + 60) for kind in ("sav", "bmp")}
        for path in earlier:
            path.write_text("earlier\n")
        self.play("--exit-at-frame", 4, "--unpaced", env={"ZOR_DIAG_DIR": folder, "ZOR_DIAG_MARK_AT": 2})
        self.assertEqual({path.read_bytes() for path in earlier}, {b"earlier\n"})
        (log,) = folder.glob("session-*.txt")
        (mark,) = (line for line in records(log) if line[1] == "MARK")
        self.assertNotIn(folder / mark[6], earlier)
        self.assertTrue((folder / mark[6]).is_file())

    def test_a_crash_leaves_the_buttons_and_hashes_up_to_its_last_second(self):
        access_violation, sigsegv = 0xC0000005, 11
        self.play("--exit-at-frame", 150, "--unpaced", "--input-script", FIELD,
                  env={"ZOR_DIAG_DIR": "crash", "KORVANE_CRASH_TEST": "fault"},
                  exit_code=access_violation & 0xFF if WINDOWS else 128 + sigsegv)
        # The drill strikes before the 120th frame: the last second began at frame 60.
        (inputs,) = (self.data / "crash").glob("inputs-*")
        (hashes,) = (self.data / "crash").glob("hashes-*")
        self.assertEqual(records(inputs)[:1], [["2", "-"]])
        self.assertEqual([line[0] for line in records(hashes)], ["60"])

    def test_files_that_cannot_be_written_are_said(self):
        in_the_way = self.folder / "in_the_way"
        in_the_way.write_text("")
        output = self.play("--exit-at-frame", 2, "--unpaced",
                           env={"ZOR_DIAG_DIR": in_the_way / "session", "ZOR_RAMDUMP": f"1 2 {in_the_way}/ram",
                                "ZOR_PROF": in_the_way / "profile"})
        self.assertRegex(output, r"cannot write .*session-\d+\.txt; playtest logging is off")
        self.assertNotIn("playtest logging on", output)
        self.assertIn(f"cannot write the RAM dump {in_the_way}/ram\n", output)
        self.assertIn(f"cannot write the profile {in_the_way}/profile\n", output)

    def test_the_gap_table_holds_what_was_interpreted_and_how_it_was_reached(self):
        gaps = {}
        for program in ("vellagrim", "vellagrim_interpreted"):
            find = self.playtest(program, 200, "--input-script", FIELD, program=program)
            gaps[program] = {int(line[0], 16) & 0x3FFFFF: line for line in records(find("gaps-*"))}
        self.assertLess(len(gaps["vellagrim"]), len(gaps["vellagrim_interpreted"]) / 4)
        call = 1
        self.assertTrue(int(gaps["vellagrim_interpreted"][LABELS["CountPlayTime"] & 0x3FFFFF][8]) & call)

    def script(self, text):
        (self.folder / "script.txt").write_text(text)
        return "--script", "script.txt"


class ProfilerTest(ProgramCase):
    def busiest(self, program):
        """The profile of a run of the number mill, as samples by function."""
        self.play("--input-script", BUSY, "--exit-at-frame", 1500, "--unpaced", program=program,
                  env={"ZOR_PROF": "profile.txt", "KORVANE_REWIND": 0})
        profile = self.data / "profile.txt"
        histogram = re.match(r"# frametime max \S+ ms at frame \d+; hist(.*)", profile.read_text())[1]
        self.assertEqual(sum(int(bucket.split(":")[1]) for bucket in histogram.split()), 1500 - 130)

        listing = subprocess.check_output(["nm", "-nC", EXECUTABLE.with_stem(program)], text=True)
        base = 0x140000000 if WINDOWS else 0
        functions = [(int(address, 16) - base, name)
                     for address, name in re.findall(r"^(\w+) [TtWw] ([^.].*)$", listing, re.M)]
        shares = collections.Counter()
        for *place, count in records(profile):
            name = "MOD" if place[0] == "MOD" else functions[bisect.bisect(functions, (int(place[0], 16) + 1,)) - 1][1]
            shares[name] += int(count)
        return shares

    def test_the_samples_fall_where_the_work_is(self):
        compiled, interpreted = self.busiest("vellagrim"), self.busiest("vellagrim_interpreted")

        def samples(profile, pattern):
            return sum(count for name, count in profile.items() if re.search(pattern, name))

        mill_routines, interpreter = r"^(bank_[08]2_|stat_[08]2)8[0-2]", r"RunLoop::|[Ii]nterp"
        self.assertGreater(samples(compiled, mill_routines), samples(compiled, "^(bank|stat)_") / 2, compiled)
        self.assertGreater(samples(interpreted, interpreter), samples(compiled, interpreter), interpreted)
        self.assertGreater(samples(compiled, "dsp_|spc_|Ppu"), compiled["MOD"], compiled)
