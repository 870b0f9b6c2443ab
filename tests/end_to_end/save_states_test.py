"""Save states and run-ahead on the stand-in's tour, against the run that uses neither."""

from harness import SOURCE, ProgramCase

TOUR = SOURCE / "standin/tour.txt"
SAVED_AT, END = 300, 1200


def tour_from(frame):
    """The rest of the tour, for a run that starts after `frame` frames."""
    steps = (line.split("#")[0].split() for line in TOUR.read_text().splitlines())
    steps = [(int(step[0]) - frame, " ".join(step[1:])) for step in steps if step]
    held = [buttons for at, buttons in steps if at <= 1][-1]
    return "\n".join([f"1 {held}"] + [f"{at} {buttons}" for at, buttons in steps if at > 1])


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
                              self.data / "saves/save1.sav", inputs=tour_from(SAVED_AT))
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
