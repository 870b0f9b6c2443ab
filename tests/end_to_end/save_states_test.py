"""Save states and run-ahead, against the run that uses neither: on the stand-in's tour, and on
programs written elsewhere."""

from harness import FOREIGN, SOURCE, ProgramCase

TOUR = SOURCE / "standin/tour.txt"
SAVED_AT, END = 300, 1200


def script_from(script, frame):
    """The rest of an input script, for a run that starts after `frame` frames: its settings, what
    is held then, and the steps after."""
    lines = [line.split("#")[0].split() for line in script.read_text().splitlines()]
    lines = [words for words in lines if words]
    settings = [" ".join(words) for words in lines if not words[0].isdigit()]
    steps = [(int(words[0]) - frame, " ".join(words[1:])) for words in lines if words[0].isdigit()]
    held = [buttons for at, buttons in steps if at <= 1][-1]
    return "\n".join(settings + [f"1 {held}"] +
                     [f"{at} {buttons}" for at, buttons in steps if at > 1])


class SaveStatesTest(ProgramCase):
    def traced(self, frames, *arguments, env=None, **options):
        """(pictures, work RAM's CRC and the registers after each frame) of a headless run."""
        trace = self.folder / "trace.csv"
        pictures = self.capture(frames, *arguments,
                                env={"KORVANE_STATE_TRACE": trace} | (env or {}), **options)
        return ([picture.rows for picture in pictures.values()],
                [line.split(",", 1)[1] for line in trace.read_text().splitlines()])

    def test_a_new_process_runs_on_from_a_saved_state_as_the_first_did(self):
        (self.folder / "save.txt").write_text(f"wait {SAVED_AT}\nsavestate 1\n")
        pictures, states = self.traced(range(SAVED_AT + 100, END + 1, 100), "--script",
                                       self.folder / "save.txt", inputs=TOUR)
        resumed = self.traced(range(100, END - SAVED_AT + 1, 100), "--load-state",
                              self.data / "saves/save1.sav", inputs=script_from(TOUR, SAVED_AT))
        self.assertGreater(len(set(states)), END // 2)
        self.assertEqual(resumed[1], states[SAVED_AT:])
        self.assertTrue(resumed[0] == pictures)

    def test_run_ahead_changes_neither_the_game_nor_its_sound(self):
        def run(frames):
            wav = self.folder / f"{frames}.wav"
            _, states = self.traced(range(600, 601), "--capture-wav", wav, inputs=TOUR,
                                    env={"KORVANE_RUNAHEAD": frames})
            self.assertEqual("[runahead] snapshot buffer" in self.output, frames > 0)
            return states, wav.read_bytes()

        states, sound = run(0)
        for frames in (1, 2):
            ahead_states, ahead_sound = run(frames)
            self.assertEqual(ahead_states, states)
            self.assertTrue(ahead_sound == sound)

    def test_programs_written_elsewhere_run_on_from_a_saved_state_as_the_first_did(self):
        images = sorted(FOREIGN.glob("*.sfc"))
        if not images:
            self.skipTest(f"there are no cartridges in {FOREIGN}")
        inputs, saved_at, end = FOREIGN / "generic-input.txt", 300, 600
        (self.folder / "save.txt").write_text(f"wait {saved_at}\nsavestate 1\n")
        for image in images:
            with self.subTest(image.name):
                for old in self.data.glob("saves/save1-*"):
                    old.unlink()
                pictures, states = self.traced(range(saved_at + 100, end + 1, 100), "--script",
                                               self.folder / "save.txt", image=image, inputs=inputs)
                saved, = self.data.glob("saves/save1-*.sav")
                resumed = self.traced(range(100, end - saved_at + 1, 100), "--load-state", saved,
                                      image=image, inputs=script_from(inputs, saved_at))
                self.assertGreater(len(set(states[saved_at:])), 1)
                self.assertEqual(resumed[1], states[saved_at:])
                self.assertTrue(resumed[0] == pictures)
