"""The compiled stand-in from outside: the same game in every tier, and the coverage loop."""

import json
import os

from harness import STANDIN, ProgramCase
from standin import FIELD, LABELS, TOUR, TOUR_FRAMES

RECOMPILER = "tools/recompiler/recompiler"


class CompiledCase(ProgramCase):
    def walk(self, script, frames, *arguments, **options):
        """Plays an input script unseen, and gives the reports at exit by their names."""
        output = self.play("--input-script", script, "--exit-at-frame", frames,
                           "--capture-wav", "sound.wav", *arguments, **options)
        self.assertNotRegex(output, "contained bail|stale LLE|abandon")
        return {name: report for line in output.splitlines() if line.startswith('{"korvane_')
                for name, report in json.loads(line).items()}


class TiersTest(CompiledCase):
    def test_the_tour_is_the_same_however_it_is_run(self):
        def outcome(name, **options):
            options["env"] = options.get("env", {}) | {"KORVANE_FRAMEDUMP_START": TOUR_FRAMES}
            (self.data / "saves/save.srm").unlink(missing_ok=True)
            self.walk(TOUR, TOUR_FRAMES + 1, "--framedump", self.folder / name, **options)
            memory = (self.folder / name / f"frame_{TOUR_FRAMES:06}_wram.bin").read_bytes()
            return memory, (self.folder / "sound.wav").read_bytes()

        expected = outcome("interpreted", program="vellagrim_interpreted")
        for switch in "", "KORVANE_AOT_RESUME", "KORVANE_IDLE_FF":
            with self.subTest(switch):
                self.assertTrue(outcome("run" + switch, env={switch: 0} if switch else {}) == expected)

    def test_the_field_runs_compiled(self):
        reports = self.walk(FIELD, 1320)
        self.assertGreater(reports["korvane_idle_ff"]["skips"], 1000, "the wait for each frame")
        self.assertEqual(reports["korvane_idle_ff"]["model_mismatches"], 0)
        report = reports["korvane_execution"]
        native, interpreted = report["scpu_native_cycles"], report["scpu_interpreted_cycles"]
        self.assertGreaterEqual(native / (native + interpreted), 0.9)
        self.assertGreater(report["native_resumes"], 0)


class RecompilerTest(CompiledCase):
    def recompile(self, folder, *options):
        self.run_program(STANDIN, folder, *options, program=RECOMPILER)
        return {path.name: path.read_text() for path in (self.folder / folder).iterdir()}

    def test_a_routine_behind_a_pointer_in_work_ram_is_compiled_without_a_coverage_run(self):
        before = self.recompile("before")
        self.assertIn(f"{{0x{LABELS['CountPlayTime']:06X}, ", before["dispatch.cpp"])
        self.assertTrue(self.recompile("again") == before, "the same input gave other bytes")

    def test_a_coverage_run_over_the_field_finds_no_call_in_rom_that_reading_missed(self):
        def resume_points(files):
            return {line for line in files["resumes.cpp"].splitlines() if line.startswith("    {0x")}

        before = resume_points(self.recompile("before"))
        manifest = self.folder / "seen.json"
        self.walk(FIELD, 200, "--coverage-capture=on", env={"KORVANE_TIER2_MANIFEST": manifest})
        calls = [int(row["target_pc24"], 16) for row in json.loads(manifest.read_text())["discoveries"]
                 if row["site_kind"] == "call_gap"]
        self.assertTrue(calls)
        for target in calls:
            bank, address = target >> 16, target & 0xFFFF
            self.assertTrue(bank in (0x7E, 0x7F) or (bank & 0x40 == 0 and address < 0x2000),
                            f"${target:06X} is not in work RAM")
        self.assertTrue(before <= resume_points(self.recompile("after", "--coverage", manifest)))

    def test_bad_input_is_named_and_nothing_is_written(self):
        (self.folder / "empty.sfc").touch()
        (self.folder / "short.sfc").write_bytes(STANDIN.read_bytes()[:0x7FFF])
        for arguments, message in [(["empty.sfc"], "empty.sfc: not a cartridge image"),
                                   (["short.sfc"], "short.sfc: not a cartridge image"),
                                   (["absent.sfc"], "absent.sfc: No such file"),
                                   ([STANDIN, "--coverage", "empty.sfc"], "not a coverage manifest")]:
            with self.subTest(message):
                self.assertIn(message, self.run_program(*arguments, "out", program=RECOMPILER, exit_code=1))
                self.assertNotIn("out", os.listdir(self.folder))
