"""The widescreen picture: what a margin shows must be what is really there."""

import re

from harness import ProgramCase
from standin import TOUR, TOUR_FRAMES

WIDTHS = {"16:9": 398, "32:9": 796}  # With square pixels.


class Wide(ProgramCase):
    def wide(self, frames, shape, inputs, **switches):
        return self.capture(frames, inputs=inputs, size=f"{WIDTHS[shape]}x224",
                            env={"ZOR_WS": 1, "ZOR_WS_ASPECT": shape} | switches)


class WidescreenTest(Wide):
    def test_each_margin_pixel_is_the_pixel_seen_after_walking_there(self):
        # SELECT leaves only the map. A step is 16 pixels and takes 8 frames; these go 12 to the left.
        inputs = "64 START\n67 -\n125 SELECT\n128 -\n140 LEFT\n232 -\n"
        for shape, width in WIDTHS.items():
            before, after = self.wide(range(135, 256, 120), shape, inputs).values()
            moved = 3 * 12 * 16
            self.assertGreater(len({before[10, y] for y in range(224)}), 3)
            self.assertTrue([row[:-moved] for row in before.rows] == [row[moved:] for row in after.rows], shape)

    def test_sprites_show_in_the_margin(self):
        def margin(inputs):
            picture = self.wide(range(135, 136), "16:9", "64 START\n67 -\n" + inputs)[135]
            return [row[-3 * 64:] for row in picture.rows]

        self.assertTrue(margin("") != margin("125 SELECT\n128 -\n"))

    def test_battle_sides_are_a_dim_blur_or_black(self):
        def sides(**switches):
            picture = self.wide(range(960, 961), "32:9", TOUR, **switches)[960]
            self.assertEqual(picture[5, 200], 0, "beside the text")
            return picture[5, 40], picture[790, 150]

        sky, grass = ((pixel >> 16, pixel >> 8 & 255, pixel & 255) for pixel in sides())
        self.assertTrue(sky[0] < sky[2] <= 0.55 * 255 and grass[2] < grass[1] <= 0.55 * 255, (sky, grass))
        self.assertEqual(sides(ZOR_WS_BATTLE_BLUR=0), (0, 0))


class WidescreenAuditTest(Wide):
    def test_no_margin_tile_of_the_tour_turns_out_wrong(self):
        self.wide(range(TOUR_FRAMES, TOUR_FRAMES + 1), "32:9", TOUR, KORVANE_WS_AUDIT=1)
        layers = re.findall(r"(\d+) judged, (\d+) mismatched", self.output)
        self.assertEqual([(int(judged) > 1000, mismatched) for judged, mismatched in layers], [(True, "0")] * 2)
