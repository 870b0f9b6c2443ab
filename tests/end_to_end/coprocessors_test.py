"""The coprocessors, each on a small cartridge of its own, run by the real program: straight
through, and saved in the middle of the job and loaded in a new process, which must end where the
first run ended. What the cartridges leave in work RAM is checked against arithmetic."""

import math
from pathlib import Path

from harness import ProgramCase, Picture

END = 40  # Every job is done by then.


class ChipCase(ProgramCase):
    def setUp(self):
        self.run_program(".", program="chip_cartridges")

    def dumped(self, cartridge, frame, *arguments, script="", picture=False, env=None):
        """Runs a cartridge for `frame` frames, and gives its work RAM then (before the `script` lines)
        and, with `picture`, the rows of its last frame."""
        (self.folder / "dump.txt").write_text(f"wait {frame}\ndump end\n{script}")
        shots = self.folder / "shots"
        capture = ["--capture-out", shots, "--capture-size", "256x224", "--capture-from", frame,
                   "--capture-every", 1] if picture else []
        self.output = self.play("--script", "dump.txt", "--unpaced",
                                "--exit-at-frame", frame + 1, *capture, *arguments, image=self.folder / cartridge,
                                env={"KORVANE_DUMP_DIR": self.folder} | (env or {}))
        self.assertNotIn("[brk]", self.output)
        ram = (self.folder / "end.wram.bin").read_bytes()
        return (ram, Picture(shots / f"frame_{frame:06}.png")) if picture else ram

    def across_a_load(self, cartridge, saved_at, busy, picture=False, env=None):
        """What dumped() gives after END frames: the same straight through as when saved after
        `saved_at` frames, while `busy(work RAM)` holds, and loaded in a new process."""
        for battery in self.data.glob("saves/save.srm*"):  # Another cartridge's.
            battery.unlink()
        straight = self.dumped(cartridge, END, picture=picture, env=env)
        middle = self.dumped(cartridge, saved_at, env=env, script="savestate 1\n")
        self.assertTrue(busy(middle), "the save should land in the middle of the job")
        resumed = self.dumped(cartridge, END - saved_at, "--load-state",
                              self.data / "saves/save1.sav", picture=picture, env=env)
        if picture:
            self.assertTrue(resumed[0] == straight[0])
            self.assertTrue(resumed[1].rows == straight[1].rows)
        else:
            self.assertTrue(resumed == straight)
        return straight


def word(ram, address, signed=False):
    return int.from_bytes(ram[address:address + 2], "little", signed=signed)


class Sa1Test(ChipCase):
    def test_sums_copies_converts_and_interrupts_across_a_load(self):
        ram = self.across_a_load("sa1.sfc", 1, lambda ram: ram[0x0E] and not ram[0x0F])
        squares = sum(n * n for n in range(1, 0x3001))
        self.assertEqual(int.from_bytes(ram[0x20:0x25], "little"), squares)
        self.assertEqual(ram[0x12], squares & 0xFF)
        self.assertEqual(word(ram, 0x10), 0x8A01)  # The answer to the one IRQ.
        self.assertEqual((ram[0x31], ram[0x32], ram[0x35]), (1, 1, 0x85))  # IRQ, NMI, message.
        # A line of pixels 1 2 4 8 0 0 0 F at 4 bits: plane k has bit 7 - j for pixel j's bit k.
        line = [1, 2, 4, 8, 0, 0, 0, 15]
        character = bytearray(32)
        for plane in range(4):
            character[2 + plane % 2 + 16 * (plane // 2)] = sum(
                (pixel >> plane & 1) << (7 - j) for j, pixel in enumerate(line))
        self.assertEqual(ram[0x40:0x60], character)  # From the register file.
        self.assertEqual(ram[0x60:0x80], character)  # Read through BW-RAM.


class Sdd1Test(ChipCase):
    def test_dma_delivers_the_plain_text_of_every_kind_of_stream_across_a_load(self):
        ram = self.across_a_load("sdd1.sfc", 8, lambda ram: ram[0x10] == 0 and ram[0x20] == 0)
        plain = (self.folder / "sdd1.plain").read_bytes()
        for kind in range(16):
            with self.subTest(planes=kind // 4, context=kind % 4):
                self.assertEqual(ram[0x2000 + 0x800 * kind:0x2800 + 0x800 * kind], plain)
        self.assertEqual(ram[0x20], 0x01)  # $CA $80, decoded by hand.
        self.assertEqual(ram[0x10], 1)


class SuperFxTest(ChipCase):
    def test_plots_exact_bit_planes_at_each_depth_and_shows_them_across_a_load(self):
        for depth in (2, 4, 8):
            with self.subTest(depth=depth):
                ram, picture = self.across_a_load(f"superfx{depth}.sfc", 1,
                                                  lambda ram: ram[0x12] and not ram[0x10],
                                                  picture=True)
                self.assertEqual(word(ram, 0x10), 0x8001)  # One interrupt; the GSU's status.
                planes = bytearray(256 * 128 * depth // 8)
                for y in range(128):
                    for x in range(256):
                        row = (x // 8 * 16 + y // 8) * depth * 8 + y % 8 * 2
                        for plane in range(depth):
                            planes[row + plane // 2 * 16 + plane % 2] |= \
                                ((x + y) >> plane & 1) << (7 - x % 8)
                self.assertTrue(self.sram()[:len(planes)] == planes)
                # Colour i is i * $421, each value of x + y a colour of its own.
                colours = {}
                for y in range(128):
                    for x in range(256):
                        colours.setdefault((x + y) % (1 << depth), set()).add(picture[x, y])
                self.assertTrue(all(len(seen) == 1 for seen in colours.values()))
                self.assertEqual(len(set.union(*colours.values())), 1 << depth)
                self.assertEqual({picture[x, y] for y in range(128, 224) for x in range(256)}, {0})

    def sram(self):
        return (self.folder / "end.sram.bin").read_bytes()


class DspTest(ChipCase):
    def test_dsp1_gives_its_example_answers_and_sums_products_across_a_load(self):
        ram = self.across_a_load("dsp1.sfc", 2, lambda ram: ram[0x21] and not ram[0x12])
        answers = [word(ram, 0x20 + 2 * i) for i in range(9)]
        self.assertEqual(answers, [0x2000, 0x2001, 0x7FFF, 0x2F, 0x7FFF, 1, 0xC000, 2, 0])
        self.assertEqual(word(ram, 0x10), sum(x // 2 for x in range(1, 0x301)) & 0xFFFF)
        self.assertEqual(ram[0x12], 1)

    def test_firmware_runs_in_either_byte_order_and_only_at_its_size(self):
        expected = 16 * sum(x // 2 - 1 for x in range(1, 0x301)) & 0xFFFF
        for image in ("dsp2_forward.rom", "dsp2_reversed.rom"):
            with self.subTest(image=image):
                ram = self.across_a_load("dsp2.sfc", 5, lambda ram: 0 < ram[0x12] < 16,
                                         env={"KORVANE_DSP2_ROM": self.folder / image})
                self.assertEqual((word(ram, 0x10), ram[0x12]), (expected, 16))
                self.assertEqual(word(ram, 0x14), 0x1234 // 2 - 1)
                self.assertEqual(word(ram, 0x16, signed=True), -501)
        short = (self.folder / "dsp2_forward.rom").read_bytes()[:8191]
        (self.folder / "short.rom").write_bytes(short)
        ram = self.dumped("dsp2.sfc", 5, env={"KORVANE_DSP2_ROM": self.folder / "short.rom"})
        self.assertIn("is 8191 bytes, expected 8192 - ignoring", self.output)
        self.assertIn("DSP-2 will not execute without firmware", self.output)
        self.assertEqual(ram[0x10:0x18], bytes(8))


class Cx4Test(ChipCase):
    def test_data_rom_holds_its_closed_forms(self):
        ram = self.dumped("cx4_rom.sfc", 10)
        self.assertEqual(ram[0x10], 1)
        table = [int.from_bytes(ram[0x2000 + 3 * i:0x2003 + 3 * i], "little") for i in range(1024)]
        self.assertEqual([table[i] for i in (0, 1, 256, 257, 512, 832, 896)],
                         [0xFFFFFF, 0x800000, 0, 0x100000, 0, 0x10000, 0xFFFFFF])
        self.assertEqual(table, [data_rom_entry(i) for i in range(1024)])

    def test_two_page_program_with_dma_interrupts_once_across_a_load(self):
        ram = self.across_a_load("cx4_sum.sfc", 2, lambda ram: ram[0x14] and not ram[0x12])
        self.assertEqual(word(ram, 0x10), 0x11 + 0x22 + 0xF0)  # The bytes that DMA fetched.
        self.assertEqual(ram[0x12], 1)


def data_rom_entry(i):
    """The CX4's table entry i, from its closed form."""
    k = i % 128
    if i < 256:
        value = 0xFFFFFF if i == 0 else 0x800000 // i
    elif i < 512:
        value = math.isqrt((i - 256) << 40)
    elif i < 640:
        value = math.floor(math.sin(k * math.pi / 256) * 2 ** 24)
    elif i < 768:
        value = math.floor(math.asin(k / 128) * 5340353.715440872)
    elif i < 896:
        value = 0x10000 if k == 64 else math.floor(math.tan(k * math.pi / 256) * 65536)
    else:
        value = min(math.floor(math.cos(k * math.pi / 256) * 2 ** 24), 0xFFFFFF)
    return value & 0xFFFFFF
