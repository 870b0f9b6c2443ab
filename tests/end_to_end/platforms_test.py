"""The Windows program against the Linux one built beside it."""

import unittest
from unittest import mock

import harness
from harness import BUILD, WINDOWS, ProgramCase
from standin import TOUR

LINUX = BUILD.parent / "linux"


@unittest.skipUnless(WINDOWS and (LINUX / "vellagrim").exists(), "needs the windows and linux builds")
class PlatformsTest(ProgramCase):
    def tour(self, name):
        trace, wav = self.folder / f"{name}.csv", self.folder / f"{name}.wav"
        pictures = self.capture(range(120, 3121, 200), "--capture-wav", wav, inputs=TOUR,
                                env={"KORVANE_STATE_TRACE": trace})
        self.data.rename(self.folder / name)  # With the battery RAM, which would steer the next tour.
        return trace.read_text().splitlines(), [p.rows for p in pictures.values()], wav.read_bytes()

    def test_the_tour_has_the_same_states_pictures_and_sound(self):
        windows = self.tour("windows")
        with mock.patch.multiple(harness, WINDOWS=False, BUILD=LINUX):
            linux = self.tour("linux")
        self.assertEqual(len(linux[0]), 3120)
        for what, ours, theirs in zip(("states", "pictures", "sound"), windows, linux):
            self.assertTrue(ours == theirs, what)
