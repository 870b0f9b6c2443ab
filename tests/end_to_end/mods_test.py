"""Mod packages in the running game."""

import hashlib
import math
import struct

from harness import STANDIN, ProgramCase, read_wav, strength


class ModsTest(ProgramCase):
    @property
    def state(self):
        return self.data / "mods/preloaded/state.toml"

    def install(self, rest):
        """A package with one feature, which is on; `rest` continues that feature."""
        folder = self.state.parent / "packages/demo/1"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "manifest.toml").write_text(f"""format_version = 1
            id = "demo"
            version = "1"
            name = "Demo"
            [[target]]
            game_id = "vellagrim-usa"
            rom_sha256 = "{hashlib.sha256(STANDIN.read_bytes()).hexdigest()}"
            [[feature]]
            id = "main"
            name = "Main"
            default_enabled = true
            {rest}""")

    def sound(self, **options):
        self.play("--capture-wav", "out.wav", "--exit-at-frame", 150, **options)
        return read_wav(self.folder / "out.wav")[1]

    def test_the_coverage_package_starts_off_and_can_be_switched_on(self):
        def manifests():
            self.play("--unpaced", "--exit-at-frame", 60, env={"KORVANE_TIER2_MANIFEST": "seen.json"})
            return list(self.folder.rglob("seen.json"))

        self.assertEqual(manifests(), [])
        text = self.state.read_text()
        self.assertIn('"korvane.diagnostics.coverage"\nid = "capture"\nenabled = false', text)
        self.state.write_text(text.replace("false", "true"))
        self.assertNotEqual(manifests(), [])

    def test_a_conflict_stops_the_run_and_a_broken_manifest_only_the_mods(self):
        self.install('requires = "other/thing"')
        self.state.write_text("# untouched")
        self.assertIn("mods: demo/main: Requires other/thing, which is not installed.\n"
                      "mods: plan rejected: Resolve the highlighted mod conflicts before Play.",
                      self.play("--exit-at-frame", 1, exit_code=1))
        self.install("[[weather]]")
        self.assertIn("mods: unavailable: unsupported manifest section [[weather]]",
                      self.play("--exit-at-frame", 1))
        self.assertEqual(self.state.read_text(), "# untouched")

    def test_a_music_pack_is_heard(self):
        hertz, pack = 5000, self.folder / "pack"
        pack.mkdir()
        (pack / "songs.msu").touch()
        tone = b"".join(struct.pack("<2h", *[int(12000 * math.sin(math.tau * hertz * i / 44100))] * 2)
                        for i in range(44100))
        title_song = 0x10
        (pack / f"songs-{title_song}.pcm").write_bytes(b"MSU1" + bytes(4) + tone)
        self.install('[[resource]]\nfeature = "main"\nid = "pack"\nlabel = "Pack"\n'
                     'format = "file-or-directory"\nidentity = "snes.msu1.pack"')
        self.state.write_text(f'[[resource]]\npackage_id = "demo"\nid = "pack"\npath = "{pack}"')
        self.assertGreater(strength(self.sound()[-800:], 48000, hertz) / 200, 10000)

    def test_an_input_transform_changes_what_the_game_sees(self):
        def screen(button):
            return self.capture(range(200, 201), inputs=f"100 {button}\n103 -",
                                program="test_player")[200].rows

        after_start, after_select = screen("start"), screen("select")
        self.install('[[plugin]]\nfeature = "main"\nid = "test.select-starts"')
        self.assertTrue(screen("select") == after_start != after_select)

    def test_an_apu_filter_changes_what_the_apu_sees(self):
        self.assertGreater(max(self.sound(program="test_player")), 500)
        self.install('[[plugin]]\nfeature = "main"\nid = "test.deaf-apu"')
        self.assertEqual(max(self.sound(program="test_player")), 0)
