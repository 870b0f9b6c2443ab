"""The stand-in cartridge, played from power-on by the real program."""

from harness import ProgramCase, read_wav, strength
from standin import TOUR, TOUR_FRAMES, work_ram


class StandinTourTest(ProgramCase):
    def test_the_tour_visits_every_scene_and_ends_with_its_gold_saved(self):
        # Frame: game_mode, map_number, and a row of the text layer with what it says.
        scenes = {
            100: (1, 0, 23, "A STAND-IN CARTRIDGE"),
            190: (4, 0, 23, "Primes    309"),
            460: (2, 1, 22, "Welcome to Petalwick! We"),
            780: (2, 0, 1, "The Wilds   Gold 0    Exp 0"),
            1230: (3, 0, 22, "Victory! You win 25 gold."),
            1590: (2, 3, 22, "You find 100 gold!"),
            1950: (3, 3, 1, "Dusk Moth   Gold 165  Exp 42"),
            2200: (2, 4, 1, "The Skyway  Gold 165  Exp 42"),
            2960: (2, 2, 22, "Rest well. Your journey is"),
        }
        rams = work_ram(self, TOUR, (*scenes, 2500, TOUR_FRAMES))
        for frame, (mode, place, row, text) in scenes.items():
            ram = rams[frame]
            self.assertEqual((ram.byte("game_mode"), ram.word("map_number"), ram.text(row)), (mode, place, text), frame)
        self.assertEqual(rams[2500].word("flying"), 1)
        end = rams[TOUR_FRAMES]

        # Cell 39, 8 of a map that starts at 256, 256; two battles and a chest.
        expected = {"map_number": 2, "hero_x": 256 + 39 * 16 + 8, "hero_y": 256 + 8 * 16 + 12, "battles_won": 2,
                    "gold": 25 + 100 + 40, "experience": 12 + 30, "steps_taken": 17 + 22 + 39 + 20 + 11 + 13}
        self.assertEqual({name: end.word(name) for name in expected}, expected)
        self.assertEqual([end.word("drill_results", 2 * n) for n in range(10)],
                         [0x400, 0x1335, 23, 3, 630, 537, 3240, 5535, 0x0999, 0x60EB])

        # A second run starts from what the inn saved.
        resumed = work_ram(self, TOUR, (290,))[290]
        self.assertEqual(resumed.text(1), "Petalwick   Gold 165  Exp 42")
        self.assertEqual(resumed.byte("chest_flags", 3), 1)


class StandinTitleTest(ProgramCase):
    def test_the_title_is_heard_to_play_its_melody(self):
        self.play("--capture-wav", "sound.wav", "--exit-at-frame", 240, "--unpaced")
        rate, left, _ = read_wav(self.folder / "sound.wav")
        start = next(n for n, sample in enumerate(left) if abs(sample) > 200)
        eighth = rate * 16 * 133 / 8000
        # A4, D5, F#5, E5, E5, C#5: semitones from A4, and the eighth in which to listen for each.
        for semitones, when in ((0, 1), (5, 3), (9, 5), (7, 7), (7, 9), (4, 11)):
            middle = left[int(start + (when + 0.3) * eighth):int(start + (when + 0.8) * eighth)]
            loudest = max(range(-2, 13), key=lambda step: strength(middle, rate, 440 * 2 ** (step / 12)))
            self.assertEqual(loudest, semitones, f"eighth {when}")


class StandinLateNmiTest(ProgramCase):
    def test_the_tour_runs_the_same_whether_a_late_nmi_is_stepped_to_or_watched_for(self):
        def tour(switches):
            (self.data / "saves/save.srm").unlink(missing_ok=True)  # The last tour's, which steers.
            self.play("--unpaced", "--input-script", TOUR, "--exit-at-frame", TOUR_FRAMES,
                      env={"KORVANE_STATE_TRACE": "trace.csv"} | switches)
            return (self.data / "trace.csv").read_text().splitlines()

        stepped = tour({})
        self.assertEqual(len(stepped), TOUR_FRAMES)
        self.assertTrue(tour({"KORVANE_LATE_NMI_EVENT": 1}) == stepped)
