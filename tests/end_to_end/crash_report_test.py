"""What a run leaves behind for whoever has to find out how it ended."""

import json

from harness import WINDOWS, ProgramCase


class CrashReportTest(ProgramCase):
    def drill(self, mode, exit_code):
        self.play("--unpaced", "--exit-at-frame", 150, env={"KORVANE_CRASH_TEST": mode},
                  exit_code=exit_code)
        self.copies = [json.loads(p.read_bytes()) for p in self.data.glob("crash_report_*.json")]
        self.minidumps = list(self.data.glob("crash_minidump_*.dmp"))
        return json.loads((self.data / "last_run_report.json").read_bytes())

    def test_a_normal_exit_leaves_only_the_last_run_report(self):
        report = self.drill("", 0)
        self.assertEqual((report["reason"], report["seh"]), ("atexit", None))
        self.assertEqual(report["status"]["frame"], 150)
        self.assertNotIn("fatal", report)
        self.assertEqual((self.copies, self.minidumps), ([], []))
        events = report["breadcrumbs"]["events"]
        self.assertIn("first frame simulated", [event["msg"] for event in events])

    def test_a_fatal_error_is_preserved_and_the_saves_are_written(self):
        report = self.drill("die", 1)
        self.assertEqual(report["fatal"], "KORVANE_CRASH_TEST=die drill")
        self.assertEqual((self.copies, self.minidumps), ([report], []))
        self.assertTrue((self.data / "saves/save.srm").exists())

    def test_a_fault_is_recorded_with_its_address_and_stack(self):
        access_violation, sigsegv = 0xC0000005, 11
        report = self.drill("fault", access_violation & 0xFF if WINDOWS else 128 + sigsegv)
        fault = report["seh"]
        self.assertEqual((fault["code"], fault["access"], fault["fault_addr"]),
                         (access_violation if WINDOWS else sigsegv, "write", 0))
        self.assertEqual(self.copies, [report])
        self.assertEqual([p.read_bytes()[:4] for p in self.minidumps], [b"MDMP"] if WINDOWS else [])
        (crashed,) = [thread for thread in report["threads"] if thread["rip"] == fault["address"]]
        self.assertGreater(len(crashed["frames"]), 1)
        if WINDOWS:  # DbgHelp cannot read the symbols that MinGW writes
            return
        names = [frame["name"] for frame in crashed["frames"]]
        self.assertIn("RaiseAccessViolation", names[0])
        self.assertIn("korvane_desktop_main", " ".join(names))
