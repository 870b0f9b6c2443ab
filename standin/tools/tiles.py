"""Turns painted pixels into the picture unit's tiles, palettes and tilemap entries."""

import struct

from canvas import COLOURS, GOLD, SLATE, WHITE, bgr555, noise

TEXT_COLOURS = (SLATE[0], GOLD[0], WHITE)  # A window's ground, its frame, and the letters.
FIRST_SCENERY_PALETTE = 2  # The text layer's four-colour palettes lie over the first two.


def words(values):
    values = list(values)
    return struct.pack(f"<{len(values)}H", *(value & 0xFFFF for value in values))


def planar(pixels, depth):
    """64 colour numbers as a tile of `depth` bit planes."""
    data = bytearray()
    for pair in range(0, depth, 2):
        for row in range(0, 64, 8):
            for plane in (pair, pair + 1):
                data.append(sum((pixel >> plane & 1) << 7 - x for x, pixel in enumerate(pixels[row:row + 8])))
    return bytes(data)


def _pack(colour_sets, count):
    """Adds each set to the palette that it enlarges least. Returns None if one finds no room."""
    palettes = [set() for _ in range(count)]
    for wanted in colour_sets:
        roomy = [palette for palette in palettes if len(palette.union(wanted)) <= 15]
        if not roomy:
            return None
        min(roomy, key=lambda palette: (len(set(wanted) - palette), len(palette))).update(wanted)
    return palettes


class Palettes:
    """Up to `count` palettes of 15 colours, packed so that each given set of colours lies within one."""

    def __init__(self, colour_sets, count):
        sets = sorted({tuple(sorted(set(colours) - {0})) for colours in colour_sets})
        for attempt in range(200):  # Greedy packing depends on the order, so vary it until one fits.
            packed = _pack(sorted(sets, key=lambda colours: noise(attempt, *colours) / 40 - len(colours)), count)
            if packed:
                break
        else:
            raise ValueError(f"the colours do not fit into {count} palettes")
        self._palettes = [[0] + sorted(palette) for palette in packed]

    def find(self, pixels):
        """The number of a palette that holds all the colours of `pixels`."""
        return next(n for n, palette in enumerate(self._palettes) if set(pixels) <= set(palette))

    def encode(self, pixels, number):
        return planar([self._palettes[number].index(pixel) for pixel in pixels], 4)

    def data(self):
        return b"".join(colour_data(palette).ljust(32, b"\0") for palette in self._palettes)


def colour_data(colours):
    return words(bgr555(COLOURS[colour]) for colour in colours)


class Tileset:
    """The tiles and the 128 background colours of everything that one scene shows."""

    def __init__(self, canvases, backdrop):
        tiles = dict.fromkeys([bytes(64)])
        for canvas in canvases:
            tiles.update(dict.fromkeys(canvas.tile(column, row) for row in range(canvas.height // 8)
                                       for column in range(canvas.width // 8)))
        if len(tiles) > 1024:
            raise ValueError(f"{len(tiles)} tiles do not fit into video RAM")
        palettes = Palettes(tiles, 8 - FIRST_SCENERY_PALETTE)
        self._entries = {}
        self.tiles = b""
        for number, pixels in enumerate(tiles):
            palette = palettes.find(pixels)
            self._entries[pixels] = number | (FIRST_SCENERY_PALETTE + palette) << 10
            self.tiles += palettes.encode(pixels, palette)
        self.colours = (colour_data((backdrop,) + TEXT_COLOURS).ljust(64, b"\0") + palettes.data()).ljust(256, b"\0")

    def entry(self, canvas, column, row):
        """The tilemap entry that shows one tile of a canvas."""
        return self._entries[canvas.tile(column, row)]

    def screen(self, canvas):
        """A tilemap of 32 x 32 entries for a canvas of 256 x 256 pixels."""
        return words(self.entry(canvas, column, row) for row in range(32) for column in range(32))


def mode7_memory(canvas):
    """Video RAM for a 1024 x 1024 canvas: the map in the low bytes, tiles of master colours in the high."""
    numbers = {}
    memory = bytearray(0x8000)
    memory[0::2] = bytes(numbers.setdefault(canvas.tile(column, row), len(numbers))
                         for row in range(128) for column in range(128))
    memory[1::2] = b"".join(numbers).ljust(0x4000, b"\0")
    return bytes(memory)
