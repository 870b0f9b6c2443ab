"""The OpenGL output of the running program: placement, presets, high-resolution mode 7, views."""

import random
import struct
import zlib

from harness import BUILD, WINDOWS, ProgramCase, virtual_display
from standin import TOUR

IDENTITY = (0x100, 0, 0, 0x100)
FRAME = 12  # The scene below is up by then.


def mode7_scene(folder, matrix=IDENTITY, m7sel=0, cgwsel=0x22, cgadsub=0x71, setini=0, blink=False):
    """A cartridge that shows a random plane and sprites, with windows and colour math. With `blink`,
    the fixed colour changes every frame."""
    data = random.Random(7).randbytes(0x8000)
    dma = lambda mode, port, size: [(0x4300, mode), (0x4301, port), (0x4302, 0, 0x80), (0x4304, 1),
                                    (0x4305, size & 255, size >> 8), (0x420B, 1)]
    writes = [(0x2100, 0x80), (0x2115, 0x80), (0x2116, 0, 0), *dma(1, 0x18, 0x8000), (0x2121, 0),
              *dma(0, 0x22, 512), (0x2102, 0, 0), *dma(0, 0x04, 512), (0x2105, 7), (0x211A, m7sel),
              *((0x211B + i, byte) for i, value in enumerate(matrix) for byte in struct.pack("<h", value)),
              (0x210D, 0xF0), (0x210D, 0x1F),  # scrolled past the map's edge
              (0x2123, 0x02, 0, 0x28), (0x2126, 40, 120, 90, 200), (0x212C, 0x13, 0x12, 0x11, 0),
              (0x2130, cgwsel, cgadsub, 0x6A, setini), (0x2100, 13)]
    code = b"".join(struct.pack("<BBBH", 0xA9, value, 0x8D, address + i)
                    for address, *values in writes for i, value in enumerate(values))
    code += bytes.fromhex("ad1242 30fb ad1242 10fb e600 a500 0a0a 291f 09e0 8d3221 80e7" if blink else "80fe")
    image = bytearray(code.ljust(0x8000, b"\0") + data)
    image[0x7FC0:0x7FE0] = b"MODE 7".ljust(21) + bytes.fromhex("20 00 06 00 01 00 00 ffff 0000")
    image[0x7FFD] = 0x80
    (folder / "scene.sfc").write_bytes(image)
    return folder / "scene.sfc"


def enlarged(picture, factor):
    wide = [b"".join(row[x:x + 3] * factor for x in range(0, len(row), 3)) for row in picture.rows]
    return [row for row in wide for _ in range(factor)]


def share_that_differs(rows, others):
    pairs = [(a, b) for a, b in zip(rows, others, strict=True) if a != b]
    return sum(x != y for a, b in pairs for x, y in zip(a, b)) / (len(rows) * len(rows[0]))


class OpenGlCase(ProgramCase):
    @classmethod
    def setUpClass(cls):
        cls.display = cls.enterClassContext(virtual_display())

    def shown(self, settings="", frames=None, size="256x224", env=None, **options):
        """The picture of FRAME through OpenGL, or those of `frames`."""
        self.configure(settings, renderer="opengl")
        pictures = self.capture(frames or range(FRAME, FRAME + 1), size=size,
                                env={"DISPLAY": self.display} | (env or {}), **options)
        return pictures if frames else pictures[FRAME]

    def native(self, frames=None, **options):
        self.configure()
        pictures = self.capture(frames or range(FRAME, FRAME + 1), **options)
        return pictures if frames else pictures[FRAME]

    def assert_same(self, rows, others):
        self.assertEqual(share_that_differs(rows, others), 0)


class OpenGlPresenterTest(OpenGlCase):
    def test_the_picture_is_letterboxed_in_black_or_in_its_own_blur(self):
        def bounds(picture):
            lit = [y for y, row in enumerate(picture.rows) if any(row)]
            left = min(len(picture.rows[y]) - len(picture.rows[y].lstrip(b"\0")) for y in lit) // 3
            right = (max(len(picture.rows[y].rstrip(b"\0")) for y in lit) + 2) // 3
            return left, lit[0], right - left, len(lit)

        def television(settings):
            return self.shown("DisplayAspect = 4:3\n" + settings, size="1920x1080",
                              image=mode7_scene(self.folder))

        plain, blurred = television(""), television("BlurBorders = 1")
        self.assertEqual(bounds(plain), (240, 0, 1440, 1080))
        self.assertEqual(bounds(television("IntegerScaling = 1")), (362, 92, 1195, 896))
        self.assertEqual(bounds(blurred), (0, 0, 1920, 1080))
        self.assertLessEqual(max(max(row[:720]) for row in blurred.rows), 255 * 0.55)
        self.assert_same(*([row[720:5040] for row in p.rows] for p in (plain, blurred)))

    def test_a_screenshot_has_the_overlay_over_the_high_resolution_picture(self):
        image = mode7_scene(self.folder)
        expected = enlarged(self.native(image=image), 2)
        self.configure("WindowSize = 512x448", renderer="auto")
        (self.folder / "script.txt").write_text("wait 20\nscreenshot\nwait 5\nquit")
        run = lambda: self.play("--script", "script.txt", image=image,
                                env={"DISPLAY": self.display, "KORVANE_VOLUME_DEMO": 19})
        (self.data / "screenshots").write_text("a file in the folder's way")
        output = run()
        self.assertIn("Screenshot: couldn't open", output)
        self.assertNotIn("Screenshot saved", output)

        (self.data / "screenshots").unlink()
        self.assertIn("Screenshot saved: screenshots/screenshot_", run())
        bmp = next((self.data / "screenshots").iterdir()).read_bytes()
        self.assertEqual(struct.unpack_from("<iiHH", bmp, 18), (512, 448, 1, 32))
        rgb = bytearray(bmp[54:][::-1])
        del rgb[::4]
        rows = [b"".join(rgb[at:at + 3] for at in range(1536 * y + 1533, 1536 * y - 1, -3)) for y in range(448)]
        self.assert_same([row[:1200] for row in rows], [row[:1200] for row in expected])
        self.assertGreater(share_that_differs(rows, expected), 0.005, "the volume bar, at the right")

    def test_a_closed_player_view_stays_closed_and_closing_the_main_window_quits(self):
        image = mode7_scene(self.folder)
        self.configure(renderer="opengl")
        output = self.play("--exit-at-frame", 600, image=image, program="video_player",
                           env={"DISPLAY": self.display, "TEST_VIEWS": 8})
        self.assertEqual(output.count("view first drawn"), 3)
        self.assertIn(output.count("view second drawn"), (8, 9))
        main = self.shown(image=image, program="video_player", env={"TEST_VIEWS": 0}, size="768x288")
        self.assert_same(main.rows, self.shown(image=image, size="768x288").rows)


VERTEX = """#ifdef VERTEX
uniform mat4 MVPMatrix; in vec4 VertexCoord; in vec2 TexCoord; out vec2 at;
void main() { gl_Position = MVPMatrix * VertexCoord; at = TexCoord; }
#else
uniform sampler2D Texture; in vec2 at; out vec4 result;
#endif
"""


def grey_png(values):
    """One column, so that its rows are not aligned."""
    chunk = lambda kind, body: struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, len(values), 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"".join(bytes([0, v]) for v in values))) + chunk(b"IEND", b""))


class GlslPresetTest(OpenGlCase):
    def write_passes(self, **bodies):
        (self.data / "common.inc").write_text(VERTEX)
        for name, body in bodies.items():
            (self.data / f"{name}.glsl").write_text(f'#include "common.inc"\n#ifdef FRAGMENT\n{body}\n#endif\n')

    def test_passes_with_a_lookup_texture_a_parameter_and_an_earlier_frame(self):
        curve = [(value * 37 + 11) % 256 for value in range(256)]
        (self.data / "curve.png").write_bytes(grey_png(curve))
        self.write_passes(
            history="""uniform sampler2D Prev1Texture;
                void main() { result = vec4(texture(Texture, at).r, texture(Prev1Texture, at).g, 0, 1); }""",
            lookup="""#pragma parameter LIFT "Lift" 1 0 40 1
                uniform sampler2D curve; uniform float LIFT; uniform vec2 OutputSize;
                void main() {
                  vec4 c = texture(Texture, at);
                  result = vec4(texelFetch(curve, ivec2(0, round(c.r * 255)), 0).b, c.g + LIFT / 255,
                                OutputSize.x / 4 / 255, 1);
                }""",
            join="""uniform sampler2D OrigTexture, PassPrev2Texture, PrevTexture;
                void main() {
                  vec4 c = texture(Texture, at);
                  float back = at.x < 0.5 ? texture(PassPrev2Texture, at).g : texture(PrevTexture, at).g;
                  result = vec4(c.rg, max(c.b, texture(OrigTexture, at).b) - back, 1);
                }""")
        (self.data / "chain.glslp").write_text(
            'shaders = 3\nshader0 = history.glsl\nshader1 = "lookup.glsl"  # twice the size\nscale1 = 2\n'
            "float_framebuffer1 = true\nshader2 = join.glsl\ntextures = curve\ncurve = curve.png\n"
            "parameters = LIFT\nLIFT = 99\n")
        image, frames = mode7_scene(self.folder, blink=True), range(FRAME, FRAME + 3)
        older, old, new = self.native(frames, image=image).values()
        self.assertGreater(share_that_differs(older.rows, old.rows), 0.02)
        shown = self.shown("Mode7Enabled = 0\nShader = chain.glslp", frames, image=image)[frames[-1]]

        def expected(x, y):
            back = (older if x < 128 else old).rows[y][3 * x + 1]
            red, _, blue = new.rows[y][3 * x:3 * x + 3]
            return curve[red], min(older.rows[y][3 * x + 1] + 40, 255), max(max(128, blue) - back, 0)

        self.assert_same(shown.rows, [bytes(c for x in range(256) for c in expected(x, y)) for y in range(224)])

    def test_a_broken_preset_says_why_and_leaves_the_plain_picture(self):
        self.write_passes(typo="void main() { result = nonsense; }", endless='#include "endless.glsl"')
        (self.data / "short.glslp").write_text("shaders = 2\nshader0 = typo.glsl\nscale2 = 2\n")
        image = mode7_scene(self.folder)
        plain = self.native(image=image)
        for shader, *messages in [("typo.glsl", "Error compiling fragment shader in file 'typo.glsl':"),
                                  ("endless.glsl", "Includes nested too deeply"),
                                  ("short.glslp", "short.glslp:3: Unknown key 'scale2'", "shader1 attribute missing"),
                                  ("absent.glslp", "Unable to read file 'absent.glslp'")]:
            with self.subTest(shader):
                self.assert_same(self.shown(f"Mode7Enabled = 0\nShader = {shader}", image=image).rows, plain.rows)
                for message in messages:
                    self.assertIn(message, self.output)

    def test_the_shipped_presets_are_found_beside_the_executable(self):
        image = mode7_scene(self.folder)
        plain = enlarged(self.native(image=image), 3)
        sharp, lines = (self.shown(f"Mode7Enabled = 0\nShader = assets/shaders/{name}.glslp", image=image, size="768x672")
                        for name in ("sharp_scaling", "scanlines"))
        self.assertLessEqual(max(abs(a - b) for r, s in zip(sharp.rows, plain) for a, b in zip(r, s)), 1)
        brightness = [sum(map(sum, lines.rows[phase::3])) for phase in range(3)]
        self.assertLess(min(brightness), 0.8 * max(brightness))


SINGLE = {"KORVANE_HD_NO_FP64": 1}


class HdMode7Test(OpenGlCase):
    def test_a_plane_at_its_own_size_is_the_native_picture_enlarged(self):
        for scene, settings, env in [
                ({}, "Mode7Scale = 3", {}),
                (dict(m7sel=0x83, cgwsel=0x50, cgadsub=0xB1), "", SINGLE),
                (dict(m7sel=0xC1, cgwsel=0x01, cgadsub=0x21), "Mode7Supersample = 2", {}),
                (dict(cgadsub=0x73, setini=0x40), "", {"TEST_HD_SURFACE": 1})]:
            with self.subTest(scene):
                image = mode7_scene(self.folder, **scene)
                shown = self.shown(settings, image=image, size="768x672", env=env, program="video_player")
                self.assertIn("[snes-hd] mode=visible-samples", self.output)
                self.assert_same(shown.rows, enlarged(self.native(image=image), 3))

    def test_a_turned_plane_passes_through_the_native_samples(self):
        image = mode7_scene(self.folder, matrix=(0x1C0, -0x140, 0x100, 0x240))
        native = self.native(image=image)
        for env in {}, SINGLE:
            shown = self.shown("Mode7Scale = 2", image=image, size="512x448", env=env)
            centres = [b"".join(row[x:x + 3] for x in range(3, 1536, 6)) for row in shown.rows[1::2]]
            self.assert_same(centres, native.rows)

    def test_the_flight_has_detail_within_its_pixels_in_either_precision(self):
        flight = dict(frames=range(2500, 2501), inputs=TOUR)
        double, single = (self.shown("Mode7Scale = 4", size="1024x896", env=env, **flight)[2500] for env in ({}, SINGLE))
        self.assertIn("affine single + CPU plane", self.output)
        self.assertGreater(share_that_differs(double.rows[600::4], double.rows[603::4]), 0.03)
        self.assertLess(share_that_differs(double.rows, single.rows), 0.001)


class SlangPresetTest(OpenGlCase):
    def through_slang(self, preset="crt.slangp", abi=2, **switches):
        library = BUILD / "tests" / f"slang_abi{abi}.{'dll' if WINDOWS else 'so'}"
        env = {"KORVANE_" + name: value for name, value in switches.items()}
        env["KORVANE_LIBRASHADER"] = "Z:" + str(library).replace("/", "\\") if WINDOWS else library
        return self.shown(f"Mode7Enabled = 0\nShader = {preset}", image=mode7_scene(self.folder),
                          program="video_player", env=env)

    def test_a_value_changed_in_the_menu_is_there_after_a_restart(self):
        plain = self.native(image=mode7_scene(self.folder))
        shown = self.through_slang()
        self.assert_same(shown.rows[:216], plain.rows[:216])
        self.assertEqual(shown[0, 223], 0x330000)

        to_value_of_red = "DDDDD" + "RD"  # Down to SLANG PARAMETER, and on to the second one.
        self.assertEqual(self.through_slang(SETTINGS_OPEN_AT=3, SETTINGS_SCRIPT=to_value_of_red + "RRB")[0, 223], 0x990000)
        self.assertTrue((self.data / "slang_params.txt").read_text().endswith("\ncrt.slangp\tRED\t0.6\n"))
        self.assertEqual(self.through_slang()[0, 223], 0x990000)
        self.assertEqual(self.through_slang(SLANG_PARAMS="RED=7;BLUE=1")[0, 223], 0xFF0000)
        self.assertIn("preset has no parameter 'BLUE'", self.output)

    def test_every_failure_leaves_the_plain_picture(self):
        plain = self.native(image=mode7_scene(self.folder))
        for preset, abi, message in [
                ("crt.slangp", 1, "has C ABI 1, this host needs 2; skipped"),
                ("unreadable.slangp", 2, "slang: reading unreadable.slangp: no such preset"),
                ("broken.SLANGP", 2, "slang: compiling broken.SLANGP: syntax error"),
                ("failing.slangp", 2, "slang: drawing a frame; slang preset dropped: out of memory")]:
            with self.subTest(preset):
                self.assert_same(self.through_slang(preset, abi).rows, plain.rows)
                self.assertEqual(self.output.count(message), 1)
