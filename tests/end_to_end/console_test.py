"""The console on cartridges that are not the game, written by console_cartridges: pictures checked
against arithmetic, registers against what the cartridge loaded, and the testers against a program
that the console treats in a way of its own."""

from harness import SOURCE, Picture, ProgramCase


class ConsoleCase(ProgramCase):
    def setUp(self):
        self.run_program(".", SOURCE / "src/game/sites.txt", program="console_cartridges")

    def run_cartridge(self, name, frames, *arguments, env=None, program="vellagrim"):
        shots = self.folder / "shots"
        self.output = self.play("--unpaced", "--exit-at-frame", frames, "--capture-out", shots,
                                "--capture-size", "256x224", "--capture-from", frames, *arguments,
                                image=self.folder / name, env=env, program=program)
        self.assertNotIn("[brk]", self.output)
        return Picture(shots / f"frame_{frames:06}.png")


class MosaicTest(ConsoleCase):
    def test_a_photograph_in_modes_2_and_3_shows_blocks_of_its_first_pixels(self):
        for mode, size in (2, 8), (3, 16):
            picture = self.run_cartridge(f"mosaic_mode{mode}.sfc", 5)
            expected = (self.folder / f"mosaic_mode{mode}.rgb").read_bytes()
            for y in range(224):
                self.assertEqual(picture.rows[y], expected[768 * y:768 * (y + 1)], f"mode {mode} row {y}")
            # Rows of blocks begin at the top of the picture, and every size rows below it.
            edges = [y for y in range(1, 224) if picture[100, y] != picture[100, y - 1]]
            self.assertTrue(set(edges) <= set(range(size, 224, size)), edges)


class HookSitesTest(ConsoleCase):
    def test_an_image_that_is_not_the_game_passes_every_site_with_its_registers(self):
        (self.folder / "dump.txt").write_text("wait 10\ndump end\n")
        # Settings under which the game's handlers change registers or send the game elsewhere.
        switches = {"KORVANE_DUMP_DIR": self.folder, "ZOR_EXP": 4, "ZOR_GOLD": 4, "ZOR_RUN": "hold_b",
                    "ZOR_TP": "1,2,3", "ZOR_MSG_PROBE": 1, "ZOR_FORMATION": 5, "ZOR_BATTLE_BG": 3}
        self.run_cartridge("hook_walker.sfc", 11, "--script", "dump.txt", env=switches)
        self.assertEqual(self.output.count("[game] not the game's image: its hook sites and operand "
                                           "overrides stay disarmed"), 1)
        ram = (self.folder / "end.wram.bin").read_bytes()
        self.assertEqual(ram[2], 1, "the walk should have ended")
        expected = (self.folder / "hook_walker.txt").read_text().split()
        recorded = [f"{int.from_bytes(ram[at:at + 2], 'little'):04X}"
                    for at in range(0x1000, 0x1000 + 2 * len(expected), 2)]
        self.assertEqual(recorded, expected)


class FrameOracleOnVramTest(ConsoleCase):
    def test_writes_that_the_beam_drops_are_dropped_in_both_runs(self):
        self.run_cartridge("late_vram.sfc", 30, env={"KORVANE_ORACLE_FRAMES": 1})
        self.assertIn("[oracle] frames checked=30 differing=0 timing=0", self.output)
