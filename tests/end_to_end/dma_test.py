"""General DMA meeting HDMA on the same channel, in the real program on a cartridge of our own."""

from coprocessors_test import ChipCase, word


class HdmaChannelDmaTest(ChipCase):
    def test_general_dma_ends_at_its_channels_next_hdma_transfer(self):
        ram, picture = self.dumped("hdma_channel_dma.sfc", 10, picture=True)
        self.assertGreater(ram[0x10], 5)  # The program ran on, a field at a time.
        # Started early on line 60, it ended at that line's HDMA at clock 1104 (dot 276): the
        # counters were latched a few instructions after, on the same line.
        self.assertEqual(word(ram, 0x20), 60)
        self.assertTrue(276 < word(ram, 0x22) < 276 + 64, word(ram, 0x22))
        moved = 0x10000 - word(ram, 0x24)
        self.assertTrue(1104 // 8 // 2 < moved < 1104 // 8, moved)

        # The bands as HDMA set them: each line one grey, white to black by brightness.
        rows = [{picture[x, y] for x in range(256)} for y in range(224)]
        self.assertTrue(all(len(row) == 1 for row in rows))
        greys = [rows[y].pop() for y in range(224)]
        for first, last in [(0, 48), (48, 96), (96, 144), (144, 192), (192, 224)]:
            self.assertEqual(set(greys[first:last]), {greys[first]}, first)
        white, seven, three = greys[0], greys[96], greys[192]
        self.assertEqual((white, greys[48], greys[144]), (0xFFFFFF, 0, 0))
        self.assertTrue(all(grey % 0x10101 == 0 for grey in (seven, three)))  # Grey.
        self.assertTrue(white > seven > three > 0)
