"""The differential testers: silent on the real translation, and precise about a wrong one."""

import re

from harness import STANDIN, ProgramCase
from standin import LABELS, TOUR, TOUR_FRAMES


def address(name, offset=0):
    return f"{LABELS[name] + offset:06X}"


def first_store_to(register, routine):
    """The address of the first `STA register` from the routine on, in the stand-in's LoROM image."""
    start = LABELS[routine]
    rom_offset = (start >> 16 & 0x7F) * 0x8000 + (start & 0x7FFF)
    found = STANDIN.read_bytes().index(bytes([0x8D, register & 0xFF, register >> 8]), rom_offset)
    return start + found - rom_offset


class Testers(ProgramCase):
    def tour(self, frames, switches, **options):
        (self.data / "saves/save.srm").unlink(missing_ok=True)
        return self.play("--unpaced", "--input-script", TOUR, "--exit-at-frame", frames, env=switches,
                         **options)


class FrameOracleTest(Testers):
    def test_every_frame_of_the_tour_is_the_same_in_both_tiers(self):
        output = self.tour(TOUR_FRAMES, {"KORVANE_ORACLE_FRAMES": 1})
        self.assertIn(f"[oracle] frames checked={TOUR_FRAMES} differing=0 timing=0", output)
        self.assertRegex(output, r'"scpu_native_cycles":[1-9]')
        self.assertNotRegex(output, "contained bail|stale|abandon")


class CallOracleTest(Testers):
    def test_every_call_agrees_and_checking_changes_nothing(self):
        self.tour(TOUR_FRAMES, {"KORVANE_STATE_TRACE": "plain.csv"})
        output = self.tour(TOUR_FRAMES, {"KORVANE_STATE_TRACE": "checked.csv", "KORVANE_ORACLE": 1})
        self.assertRegex(output, r"\[oracle\] calls checked=\d+ passed=[1-9]\d+ failed=0 ")
        self.assertTrue((self.data / "plain.csv").read_text() == (self.data / "checked.csv").read_text())

    def test_a_call_that_waits_for_the_next_frame_is_cut_off_and_costs_the_game_nothing(self):
        # Without resuming, the interpreter makes most calls, so that many more of them are checked.
        switches = {"KORVANE_AOT_RESUME": 0}
        self.tour(30, switches | {"KORVANE_STATE_TRACE": "plain.csv"})
        output = self.tour(30, switches | {"KORVANE_STATE_TRACE": "checked.csv", "KORVANE_ORACLE": 1})
        self.assertNotIn("WATCHDOG", output)
        self.assertIn(" failed=0 ", output)
        self.assertIn(f"{address('FadeIn')},E0M0X0,unjudged,compiled run did not return",
                      (self.data / "oracle.csv").read_text())
        self.assertEqual((self.data / "plain.csv").read_text(), (self.data / "checked.csv").read_text())


class FunctionTesterTest(Testers):
    def test_the_pure_routines_pass_from_any_entry_state(self):
        names = ("MultiplyBytes", "SquareRoot", "Remainder", "CommonDivisor", "ToDecimal", "Scramble", "Checksum")
        output = self.tour(200, {"KORVANE_FUNCDIFF": ",".join(map(address, names)), "KORVANE_FUNCDIFF_FRAME": 100,
                                 "KORVANE_FUNCDIFF_FLAGS": "nvzcd", "KORVANE_FUNCDIFF_DP": "random",
                                 "KORVANE_FUNCDIFF_RAM": "0:1BFF 7E2000-2FFF"})
        clean = re.findall(r"trials=100 pass=100 \(dead-stack-only 0, machine-only 0\).* differ in 0 of 100 ", output)
        self.assertEqual(len(clean), len(names), output)

    def test_what_cannot_be_tested_is_not_reported_as_clean(self):
        cases = (({"KORVANE_FUNCDIFF": "$82:10000"}, 2, "bad target address near '$82:10000'"),
                 ({"KORVANE_FUNCDIFF_RAM": "400000"}, 2, "RAM range 400000:400000 is not a WRAM range"),
                 ({"KORVANE_FUNCDIFF_FLAGS": "nm"}, 2, "bad flag 'm' (N V D I Z C)"),
                 ({"KORVANE_FUNCDIFF_OUT": "no/such/folder.csv"}, 2, "cannot write no/such/folder.csv"),
                 ({"KORVANE_FUNCDIFF": address("Scramble", 1)}, 1, f"nearest ${address('Scramble')} and"),
                 ({"KORVANE_FUNCDIFF_MX": "any,m1x1"}, 1, "none of the requested M/X variants is compiled"))
        for switches, exit_code, message in cases:
            self.assertIn(message, self.tour(5, {"KORVANE_FUNCDIFF": address("Scramble")} | switches,
                                             exit_code=exit_code))


class MiscompileTest(Testers):
    def wrong(self, byte, frames, switches, **options):
        return self.tour(frames, {"TEST_MISCOMPILE": byte} | switches, program="test_player", **options)

    def test_bisection_calls_mode_and_the_localiser_each_name_the_routine(self):
        routine, its_first_operand = address("ArriveInTown"), address("ArriveInTown", 1)
        self.assertRegex(self.wrong(its_first_operand, 270, {"KORVANE_ORACLE_FRAMES": 1}),
                         rf"kept interpreted, \${routine} E0M.X. makes it match(.|\n)* differing=1 timing=0")
        self.assertRegex(self.wrong(its_first_operand, 270, {"KORVANE_ORACLE": 1}),
                         rf"FAIL frame \d+ \${routine} (.|\n)* failed=1 ")
        self.assertIn(f"the difference is in ${routine}'s own compiled body",
                      self.wrong(its_first_operand, 200, {"KORVANE_FUNCDIFF": routine, "KORVANE_FUNCDIFF_TRIALS": 2,
                                                          "KORVANE_FUNCDIFF_FRAME": 100}, exit_code=1))

    def test_a_wrong_callee_is_found_through_its_caller_and_the_rerun_line_repeats_it(self):
        starts_from_one = address("Remainder", 5)
        output = self.wrong(starts_from_one, 5, {"KORVANE_FUNCDIFF": address("CommonDivisor"),
                                                 "KORVANE_FUNCDIFF_SEED": 7}, exit_code=1)
        self.assertIn(f"localise: compiled alone, ${address('Remainder')} M0X0 reproduces it", output)
        *_, (failure, rerun) = re.findall(r"(.* trial \d+ FAIL: .*)\n.*rerun: (.*)", output)
        again = self.wrong(starts_from_one, 5, dict(item.split("=") for item in rerun.split()), exit_code=1)
        self.assertIn(failure, again)
        self.assertIn("trials=1 ", again)

    def test_a_register_write_that_compiled_code_makes_in_place_is_checked_too(self):
        # The operand of PresentFrame's store to INIDISP is changed under its routine, which goes on
        # writing $2100 where the interpreter now writes $2101.
        store = first_store_to(0x2100, "PresentFrame")
        self.assertRegex(self.wrong(f"{store + 1:06X}", 120, {"KORVANE_ORACLE_FRAMES": 1}),
                         r"differing=[1-9]\d* timing=0")
        output = self.wrong(f"{store + 1:06X}", 200, {"KORVANE_FUNCDIFF": address("PresentFrame"),
                                                      "KORVANE_FUNCDIFF_TRIALS": 2,
                                                      "KORVANE_FUNCDIFF_FRAME": 100}, exit_code=1)
        self.assertRegex(output, r"outside WRAM: compiled \$802100=.., interpreted \$802101=")
        self.assertIn(f"the difference is in ${address('PresentFrame')}'s own compiled body", output)

    def test_an_endless_compiled_loop_is_a_failure_whichever_limit_ends_it(self):
        spin_branch, bne_to_beq = address("WaitFrame", 7), "20"
        for limit in "KORVANE_FUNCDIFF_FRAMES=1", "KORVANE_FUNCDIFF_BUDGET=1000":
            switches = {"TEST_MISCOMPILE_BITS": bne_to_beq, "KORVANE_FUNCDIFF": address("WaitFrame"),
                        "KORVANE_FUNCDIFF_TRIALS": 2} | dict([limit.split("=")])
            self.assertIn("hung interp/compiled/both=0/2/0 no_return=0",
                          self.wrong(spin_branch, 5, switches, exit_code=1))
