"""The coprocessors, each on a small cartridge of its own, run by the real program: straight
through, and saved in the middle of the job and loaded in a new process, which must end where the
first run ended. What the cartridges leave in work RAM is checked against arithmetic."""

import math

from desktop_test import state_of
from harness import ProgramCase, Picture

END = 40  # Every job is done by then.


class ChipCase(ProgramCase):
    def setUp(self):
        self.run_program(".", program="chip_cartridges")

    def dumped(self, cartridge, frame, *arguments, script="", picture=False, env=None,
               program="vellagrim"):
        """Runs a cartridge for `frame` frames and gives its work RAM then, before the `script`
        lines, and with `picture` its last frame too."""
        (self.folder / "dump.txt").write_text(f"wait {frame}\ndump end\n{script}")
        shots = self.folder / "shots"
        capture = ["--capture-out", shots, "--capture-size", "256x224", "--capture-from", frame,
                   "--capture-every", 1] if picture else []
        self.output = self.play("--script", "dump.txt", "--unpaced", "--exit-at-frame", frame + 1,
                                *capture, *arguments, image=self.folder / cartridge,
                                env={"KORVANE_DUMP_DIR": self.folder} | (env or {}),
                                program=program)
        self.assertNotIn("[brk]", self.output)
        ram = (self.folder / "end.wram.bin").read_bytes()
        return (ram, Picture(shots / f"frame_{frame:06}.png")) if picture else ram

    def sram(self):
        return (self.folder / "end.sram.bin").read_bytes()

    def across_a_load(self, cartridge, saved_at, busy, picture=False, env=None):
        """What dumped() gives after END frames: the same straight through as when saved after
        `saved_at` frames, while `busy(work RAM)` holds, and loaded in a new process."""
        for battery in self.data.glob("saves/save*.srm*"):  # An earlier run's.
            battery.unlink()
        straight = self.dumped(cartridge, END, picture=picture, env=env)
        middle = self.dumped(cartridge, saved_at, env=env, script="savestate 1\n")
        self.assertTrue(busy(middle), "the save should land in the middle of the job")
        resumed = self.dumped(cartridge, END - saved_at, "--load-state",
                              self.data / state_of(self.folder / cartridge, 1), picture=picture,
                              env=env)
        self.assertNotIn("was not loaded", self.output)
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
        plain = (self.folder / "sdd1.plain").read_bytes()
        ram = self.across_a_load("sdd1.sfc", 8, lambda ram: ram[0x2000:0x2800] == plain
                                 and ram[0x7800:0x8000] != plain)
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

    def test_each_instruction_gives_its_result_and_flags(self):
        ram = self.dumped("superfx_instructions.sfc", 10)
        self.assertEqual(ram[0x10], 1)
        lines = (self.folder / "superfx_instructions.txt").read_text().splitlines()
        for case, line in enumerate(lines):
            name, result, flags = line.rsplit(",", 2)
            with self.subTest(name):
                self.assertEqual((ram[0x1000 + case] | ram[0x1100 + case] << 8,
                                  ram[0x1200 + case]), (int(result), int(flags)))


class SuperFxDrawingTest(ChipCase):
    """Pixels, a line and a filled shape through the pixel caches, at every depth and height,
    shown by DMA started with the bit of the channel whose HDMA sets the brightness."""

    def test_draws_every_depth_and_height_and_shows_it_by_dma(self):
        for depth in (2, 4, 8):
            for lines in (128, 160, 192):
                with self.subTest(depth=depth, lines=lines):
                    self.check_drawing(depth, lines)

    def check_drawing(self, depth, lines):
        ram, picture = self.dumped(f"superfx_draw{depth}_{lines}.sfc", 50, picture=True)
        back, shape, line, dot = 1, {2: 2, 4: 0x0A, 8: 0xAA}[depth], (1 << depth) - 1, \
            {2: 3, 4: 0x0C, 8: 0x5C}[depth]
        self.assertEqual(list(ram[0x10:0x14]), [1, 0x80, 1, 1])  # One interrupt; shown once.
        self.assertEqual((ram[0x20], ram[0x21]), (dot, back))  # RPIX of (3, 2) and (4, 2).

        screen = [[back] * 256 for _ in range(lines)]
        for r in range(lines // 2 + 24):
            screen[20 + r][128 - r:129 + r] = [shape] * (2 * r + 1)
        for t in range(224):
            screen[(8 * 256 + t * lines) >> 8][16 + t] = line
        for x, y in [(3, 2), (255, lines - 1), (0, lines - 1), (128, 20), (100, lines - 2),
                     (200, 5), (201, 5)]:
            screen[y][x] = dot

        planes = bytearray(32 * lines * depth)
        for y in range(lines):
            for x in range(256):
                row = (x // 8 * lines // 8 + y // 8) * depth * 8 + y % 8 * 2
                for plane in range(depth):
                    planes[row + plane // 2 * 16 + plane % 2] |= \
                        (screen[y][x] >> plane & 1) << (7 - x % 8)
        sram = self.sram()
        self.assertTrue(sram[:len(planes)] == planes)
        self.assertEqual((word(sram, 0xF000), word(sram, 0xF002)), (dot, back))

        colours = {}  # As the cartridge's palette has them, the background's first.
        for index, colour in [(dot, 0x7FFF), (line, 0x03FF), (shape, 0x001F), (back, 0x4000)]:
            colours[index] = sum((colour >> 5 * i & 31) << 3 << 8 * (2 - i) for i in range(3))
        wrong = [(x, y) for y in range(224) for x in range(256)
                 if picture[x, y] & 0xF8F8F8 != (colours[screen[y][x]] if y < lines else 0)]
        self.assertEqual(wrong[:5], [])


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


class Cx4WireframeTest(ChipCase):
    """Our own wireframe program, interpreted by the program and run as a native job by the test
    player, which knows the program's digests as a build given them would."""

    def test_native_job_draws_what_the_program_draws_and_the_arithmetic_says(self):
        interpreted, picture = self.dumped("cx4_wireframe.sfc", 20, picture=True)
        self.assertIn('"native_jobs":0,', self.output)
        native, native_picture = self.dumped("cx4_wireframe.sfc", 20, picture=True,
                                             program="test_player")
        self.assertIn('"native_jobs":3,"segments":21,', self.output)
        self.assertTrue(native == interpreted)
        self.assertTrue(native_picture.rows == picture.rows)

        data_ram = bytearray(interpreted[0x2000:0x2C00])  # As the S-CPU left it for each job.
        data_ram[0x300:], data_ram[0x280:0x296] = bytes(0x900), bytes(0x16)
        for job, (angles, scale, clear) in enumerate([(0, 0x1000, True), (0x200000, 0x1000, False),
                                                       (0x0A0C05, 0x800, True)]):
            with self.subTest(job=job):
                data_ram[0x295] = 7
                draw_wireframe(data_ram, angles, scale, clear)
                dumped = interpreted[0x2000 + 0x1000 * job:0x2C00 + 0x1000 * job]
                self.assertEqual(dumped.hex(), data_ram.hex())
        # The last job on screen, in black, red, green and white.
        colours = [0, 0xFF0000, 0x00FF00, 0xFFFFFF]
        for y in range(96):
            for x in range(96):
                tile = 0x300 + y // 8 * 192 + x // 8 * 16 + y % 8 * 2
                bit = 7 - x % 8
                colour = (data_ram[tile] >> bit & 1) | (data_ram[tile + 1] >> bit & 1) << 1
                self.assertEqual(picture[x, y] & 0xF8F8F8, colours[colour] & 0xF8F8F8, (x, y))


def signed(value):
    value &= 0xFFFFFF
    return value - (1 << 24) if value & 0x800000 else value


def draw_wireframe(ram, angles, scale, clear, depth=0):
    """The wireframe job, done to a copy of the data RAM: the list at $100, the vertices at $000."""
    rom = [data_rom_entry(i) for i in range(1024)]
    turns = []
    for axis in range(3):
        angle = angles >> 8 * axis & 0xFF
        step = (angle & 0x1F) * 4
        if angle & 0x20:
            step = 128 - step
        sine, cosine = (0xFFFF, 0) if step == 128 else (rom[512 + step] >> 8, rom[896 + step] >> 8)
        sine = -sine if angle & 0x40 else sine
        cosine = -cosine if bool(angle & 0x20) != bool(angle & 0x40) else cosine
        turns.append((signed(sine), signed(cosine)))
    (s0, c0), (s1, c1), (s2, c2) = turns

    def times(a, b):  # Bits 16 to 39 of the product.
        return signed(a * b >> 16)

    def project(vertex):
        at = vertex - 0x6000
        x, y, z = (ram[at + i] << 16 | ram[at + i + 1] << 8 for i in (0, 2, 4))
        x, y, z = signed(x), signed(y), signed(z - depth)
        y1, z1 = signed(times(s0, z) + times(c0, y)), signed(times(c0, z) - times(s0, y))
        x2 = signed(times(c1, x) - times(s1, z1))
        xs, ys = signed(times(y1, s2) + times(x2, c2)), signed(times(y1, c2) - times(s2, x2))
        return [(signed(scale) * value >> 24) + 48 & 0xFF for value in (xs, ys)]

    def mirrored(offset):
        offset &= 0xFFF
        return offset - 1024 if offset >= 3072 else offset

    if clear:
        ram[0x300:] = bytes(0x900)
    at = 0x100
    while True:
        start, end, colour = ram[at] << 8 | ram[at + 1], ram[at + 2] << 8 | ram[at + 3], ram[at + 4]
        at += 5
        if start == 0xFFFF:
            ram[0x280], ram[0x283] = ram[0x286], ram[0x289]
        else:
            ram[0x280], ram[0x283] = project(start)
        ram[0x286], ram[0x289] = project(end)
        for i, value in enumerate((s0, c0, s1)):
            ram[0x28C + 3 * i:0x28F + 3 * i] = (value & 0xFFFFFF).to_bytes(3, "little")
        planes = (colour & 1) << 7 | (colour & 2) << 14
        x0, y0, x1, y1 = ram[0x280], ram[0x283], ram[0x286], ram[0x289]
        dx, dy = abs(x1 - x0), abs(y1 - y0)
        major, minor = max(dx, dy), min(dx, dy)
        step = minor * (rom[major] >> 15) if minor else 0
        x_step, y_step = (256, step) if dx > dy else (step, 256)
        x_step, y_step = x_step if x0 < x1 else -x_step, y_step if y0 < y1 else -y_step
        x, y = x0 << 8, y0 << 8
        for _ in range(major + 1):
            tile = ((y >> 11) * 192 + (x >> 7 & 0x1F0) + 0x300) & 0xFFFFF0
            pointer = tile | (y >> 7 & 0xE)
            bits = planes >> (x >> 8 & 7)
            ram[mirrored(pointer)] |= bits & 0xFF
            ram[mirrored(pointer + 1)] |= bits >> 8
            x, y = (x + x_step) & 0xFFFFFF, (y + y_step) & 0xFFFFFF
        ram[0x295] = (ram[0x295] - 1) & 0xFF
        if not ram[0x295]:
            return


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
