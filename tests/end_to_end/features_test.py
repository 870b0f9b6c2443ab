"""The game's own features, on the stand-in: languages, music packs, text, running and assists."""

import math
import struct

from harness import STANDIN, ProgramCase, read_wav, strength
from standin import TOUR, work_ram


class LanguagesTest(ProgramCase):
    def test_each_patch_is_found_among_the_others_and_plays(self):
        headered = self.folder / "headered.smc"
        headered.write_bytes(bytes(512) + STANDIN.read_bytes())
        # IPS, IPS that expands, BPS that relocates, IPS that relocates, and one made for a header.
        prompts = {"pt-BR": "Aperte START", "fr": "Appuyez sur START", "it": "Premi START",
                   "it-b": "Premi START", "es": "Pulsa START"}
        for code, prompt in prompts.items():
            with self.subTest(code):
                # A protected byte let through would halt the cartridge before it got here.
                rams = work_ram(self, TOUR, (100, 460), env={"ZOR_LANG": code},
                                image=headered if code == "fr" else STANDIN)
                self.assertEqual(rams[100].text(25), prompt)
                self.assertRegex(rams[460].text(22), "B(em-vind|ienven|envenut)")
                self.assertRegex(self.output, r"operands set: [1-9]")
                self.assertRegex(self.output, r"invalidated by the language: [1-9]")
                self.assertIn("[ra] off for this session: Achievements need the English", self.output)
                self.assertTrue((self.data / "saves" / code / "save.srm").exists())
        self.assertFalse((self.data / "saves/save.srm").exists())

    def test_whatever_is_wrong_the_game_plays_in_english(self):
        (self.data / "language.txt").write_text("xx\r\n")
        self.assertIn("[lang] unknown language 'xx'; playing in English", self.play("--exit-at-frame", 1))
        other = bytearray(STANDIN.read_bytes())
        other[-1] ^= 1
        (self.folder / "other.sfc").write_bytes(other)
        ram = work_ram(self, TOUR, (100,), env={"ZOR_LANG": "fr"}, image="other.sfc")[100]
        self.assertIn("Francais: no matching patch in languages/ (stand-in translation 2)", self.output)
        self.assertEqual(ram.text(25), "Press START")


class MusicPackTest(ProgramCase):
    HERTZ, LEVEL, TOWN = 9000, 12000, 0x11

    def setUp(self):
        (self.data / "music").mkdir()
        tone = (int(self.LEVEL * math.sin(math.tau * self.HERTZ * i / 44100)) for i in range(4410))
        (self.data / f"music/pack-{self.TOWN}.pcm").write_bytes(
            b"MSU1" + bytes(4) + b"".join(struct.pack("<2h", sample, sample) for sample in tone))

    def levels(self, frames, *arguments):
        """How loud the pack's tone is in each of those frames of the tour; 1 is full volume."""
        self.play("--input-script", TOUR, "--capture-wav", "sound.wav", "--exit-at-frame", frames[-1] + 2,
                  *arguments)
        rate, left, _ = read_wav(self.folder / "sound.wav")
        starts = (int(frame * rate / 60.0988) for frame in frames)
        return [strength(left[at:at + 800], rate, self.HERTZ) / (200 * self.LEVEL) for at in starts]

    def test_a_track_replaces_its_song_pauses_resumes_and_fades(self):
        title, town, paused, resumed, *fade, wilds = self.levels((150, 400, 495, 560, 648, 652, 656, 720))
        self.assertLess(max(title, paused, wilds), 0.01)
        self.assertGreater(min(town, resumed), 0.8)
        self.assertTrue(resumed > fade[0] > fade[1] > fade[2] > 0.01, fade)

        (self.data / "music.txt").write_text("original\n")
        self.assertLess(self.levels((400,))[0], 0.01)

    def test_a_track_restored_by_a_load_still_obeys_the_game(self):
        (self.folder / "save.txt").write_text("wait 515\nsavestate 0\n")
        self.levels((516,), "--script", "save.txt")
        (self.folder / "pause.txt").write_text("40 START\n43 -\n")
        playing, paused = self.levels((30, 70), "--load-state", self.data / "saves/save0.sav",
                                      "--input-script", "pause.txt")
        self.assertGreater(playing, 0.8)
        self.assertLess(paused, 0.01)


class Comforts(ProgramCase):
    TO_THE_WILDS = "120 RIGHT\n240 -\n320 RIGHT\n420 -\n"

    def everywhere(self, script, frame, names, switches):
        """Those variables after a frame: the same compiled, interpreted and with run-ahead."""
        results = []
        for program, ahead in (("vellagrim", 0), ("vellagrim_interpreted", 0), ("vellagrim", 2)):
            self.configure(f"[General]\nRunAhead = {ahead}")
            ram = work_ram(self, script, (frame,), env=switches, program=program)[frame]
            results.append([ram.word(name) for name in names])
        self.assertEqual(results, [results[0]] * 3)
        return results[0]

    def script(self, text):
        (self.folder / "inputs.txt").write_text("64 START\n67 -\n" + text)
        return "inputs.txt"


class ComfortsTest(Comforts):
    def test_text_speed(self):
        talk = self.script("120 UP\n124 -\n132 A\n135 -\n")
        rams = work_ram(self, talk, (136, 140))
        earlier, later = (rams[frame].word("letters_typed") for frame in (136, 140))
        self.assertEqual(later - earlier, 2)
        fast = [self.everywhere(talk, frame, ["letters_typed"], {"ZOR_TEXT_SPEED": "fast"})[0]
                for frame in (136, 140)]
        self.assertEqual(fast[1] - fast[0], 8)
        (self.data / "text_speed.txt").write_text("instant\n")
        self.assertIn("around.", work_ram(self, talk, (142,))[142].text(26))

    def test_running(self):
        walk = self.script("120 LEFT+B\n")
        self.assertEqual(work_ram(self, walk, (182,))[182].word("steps_taken"), 8)
        self.assertEqual(self.everywhere(walk, 182, ["steps_taken"], {"ZOR_RUN": "hold_b"}), [16])

    def test_teleport(self):
        leave = self.script("120 RIGHT\n250 -\n")
        place = self.everywhere(leave, 330, ["map_number", "hero_x", "hero_y"], {"ZOR_TP": "3,420,600"})
        self.assertEqual(place, [3, 416 + 8, 592 + 12])
        self.assertEqual(self.output.count("[zor_tp] teleported"), 1)


class AssistsTest(Comforts):
    def test_rewards_are_multiplied_once_and_capped(self):
        switches = {"ZOR_GOLD": 16, "ZOR_EXP": 4, "ZOR_FORMATION": 3, "ZOR_BATTLE_BG": 1}
        fight = self.script(self.TO_THE_WILDS + "".join(f"{f} A\n{f + 3} -\n" for f in range(470, 1000, 20)))
        rewards = self.everywhere(fight, 1000, ["gold", "experience"], switches | {"ZOR_ENCOUNTER_RATE": 16})
        self.assertEqual(rewards, [9999, 4 * 300])

    def test_encounters_follow_their_rate_and_their_menu_row(self):
        walk = self.script(self.TO_THE_WILDS)
        # Four steps past the nine safe ones, at 6 a step; a quarter of that rounds to 2.
        self.assertEqual(self.everywhere(walk, 460, ["danger"], {"ZOR_ENCOUNTER_RATE": 0.25}), [4 * 2])
        self.assertEqual(work_ram(self, walk, (460,))[460].word("danger"), 4 * 6)
        to_encounters = "D" * 10
        menu = {"KORVANE_SETTINGS_OPEN_AT": 5, "KORVANE_SETTINGS_SCRIPT": to_encounters + "RB"}
        self.assertEqual(work_ram(self, walk, (460,), env=menu)[460].word("danger"), 0)
        self.assertEqual((self.data / "encounters.txt").read_text(), "off\n")
