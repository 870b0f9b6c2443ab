"""The stand-in's colours, and a small canvas to paint with them.

A pixel is an index into COLOURS; 0 is transparent. Painters use any colours they like:
tiles.py sorts them into the console's palettes afterwards.
"""

import math
import re

COLOURS = [0x000000]


def _ramp(*shades):
    """Adds colours, darkest first, and returns their indices."""
    first = len(COLOURS)
    COLOURS.extend(shades)
    return tuple(range(first, len(COLOURS)))


CLEAR = 0
INK, NIGHT, WHITE, PLASTER, SKIN, GLOW = _ramp(0x201828, 0x101030, 0xF8F8F0, 0xF0E0B8, 0xF8C098, 0x78F0E0)
GRASS = _ramp(0x38783C, 0x509C48, 0x68B450, 0x98D468)
LEAF = _ramp(0x184030, 0x286440, 0x3C8848, 0x70BC58)
BLOSSOM = _ramp(0x884070, 0xC06898, 0xE890B8, 0xF8C8E0)
SAND = _ramp(0xA07848, 0xC8A468, 0xE0C488)
WATER = _ramp(0x2854A0, 0x3070C8, 0x58A0E8, 0xB8E4F8)
WOOD = _ramp(0x482820, 0x784828, 0xA87040)
ROOF = _ramp(0x782830, 0xB04038, 0xD86848)
SLATE = _ramp(0x283868, 0x405898, 0x6888C8)
STONE = _ramp(0x383850, 0x606078, 0x9090A8, 0xC0C0D0)
CAVE = _ramp(0x181428, 0x302848, 0x484068, 0x706090)
GOLD = _ramp(0xC08820, 0xF8D848)
SKY = _ramp(0x60A0F0, 0x80B8F8, 0xA8D0F8, 0xD8E8F8)
SHADE = _ramp(0x080810, 0x101820, 0x182830)  # Added or subtracted by colour math.

CELL = 16


def bgr555(rgb):
    """A 24-bit colour as the picture unit stores it."""
    return (rgb >> 19 & 31) | (rgb >> 11 & 31) << 5 | (rgb >> 3 & 31) << 10


def noise(*numbers):
    """A repeatable number in 0..255 that looks unrelated to its arguments."""
    value = 0x9E3779B9
    for number in numbers:
        value = (value ^ number) * 0x85EBCA6B & 0xFFFFFFFF
        value ^= value >> 15
    return value >> 8 & 255


def dither(ramp, level, x, y):
    """The shade of `ramp` at `level` (0 to 1), chequered where two shades meet."""
    position = level * len(ramp) + (0.14 if (x + y) & 1 else -0.14)
    return ramp[max(0, min(len(ramp) - 1, int(position)))]


class Canvas:
    """A rectangle of pixels. Painting outside it is ignored, and painters return the canvas."""

    def __init__(self, width, height, colour=CLEAR):
        self.width, self.height = width, height
        self.rows = [bytearray([colour]) * width for _ in range(height)]

    @classmethod
    def from_art(cls, art, inks):
        """Reads rows of letters; `inks` gives each letter's colour and the rest is transparent."""
        lines = art.split()
        return cls.shaded(len(lines[0]), len(lines), lambda x, y: inks.get(lines[y][x], CLEAR))

    @classmethod
    def shaded(cls, width, height, shader):
        return cls(width, height).shade(0, 0, width, height, shader)

    def at(self, x, y):
        return self.rows[y][x] if 0 <= x < self.width and 0 <= y < self.height else CLEAR

    def dot(self, x, y, colour):
        if colour and 0 <= x < self.width and 0 <= y < self.height:
            self.rows[y][x] = colour
        return self

    def shade(self, left, top, width, height, shader):
        """Paints a rectangle with shader(x, y), in canvas coordinates."""
        for y in range(top, top + height):
            for x in range(left, left + width):
                self.dot(x, y, shader(x, y))
        return self

    def rect(self, left, top, width, height, colour):
        return self.shade(left, top, width, height, lambda x, y: colour)

    def ball(self, centre_x, centre_y, radius_x, radius_y, ramp):
        """An ellipse lit from the upper left; a ramp of one colour paints it flat."""

        def shader(x, y):
            u, v = (x + 0.5 - centre_x) / radius_x, (y + 0.5 - centre_y) / radius_y
            if u * u + v * v > 1:
                return CLEAR
            return dither(ramp, 1.05 - 0.62 * math.hypot(u + 0.35, v + 0.5), x, y)

        return self.shade(centre_x - radius_x, centre_y - radius_y, 2 * radius_x, 2 * radius_y, shader)

    def peak(self, centre_x, top, half_width, height, lit, dark):
        """A triangle with a lit left face and a dark right face."""
        for row in range(height):
            reach = (row + 1) * half_width // height
            self.rect(centre_x - reach, top + row, 2 * reach + 1, 1, lit)
            ridge = row // 3 % 2
            self.rect(centre_x + ridge, top + row, reach + 1 - ridge, 1, dark)
        return self

    def outline(self, colour):
        """Draws a line around everything painted so far."""
        before = self.crop(0, 0, self.width, self.height)

        def shader(x, y):
            beside = before.at(x - 1, y) or before.at(x + 1, y) or before.at(x, y - 1) or before.at(x, y + 1)
            return colour if beside and not before.at(x, y) else CLEAR

        return self.shade(0, 0, self.width, self.height, shader)

    def stamp(self, picture, left, top):
        """Lays `picture` over the canvas."""
        first, last = max(0, -left), min(picture.width, self.width - left)
        for y in range(max(0, -top), min(picture.height, self.height - top)):
            for run in _PAINTED.finditer(picture.rows[y], first, max(first, last)):
                self.rows[top + y][left + run.start():left + run.end()] = run.group()
        return self

    def cover(self, picture):
        """Repeats `picture` over the whole canvas."""
        for top in range(0, self.height, picture.height):
            for left in range(0, self.width, picture.width):
                self.stamp(picture, left, top)
        return self

    def crop(self, left, top, width, height):
        part = Canvas(width, height)
        part.rows = [row[left:left + width] for row in self.rows[top:top + height]]
        return part

    def mirrored(self):
        return Canvas.shaded(self.width, self.height, lambda x, y: self.at(self.width - 1 - x, y))

    def tile(self, column, row):
        """The 64 pixels of one 8 x 8 tile."""
        return b"".join(line[column * 8:column * 8 + 8] for line in self.rows[row * 8:row * 8 + 8])

    def region(self, cells, shader):
        """Paints a set of 16 x 16 cells as one shape with rounded corners.

        shader(depth, x, y) gives the colour of a pixel that lies `depth` (at most 8) inside the edge.
        """
        stamps = {}
        for column, row in sorted(cells):
            around = frozenset((dx, dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1) if (column + dx, row + dy) in cells)
            if around not in stamps:
                stamps[around] = Canvas.shaded(CELL, CELL, lambda x, y: shader(_depth(around, x, y), x, y))
            self.stamp(stamps[around], column * CELL, row * CELL)
        return self


_PAINTED = re.compile(rb"[^\0]+")


def _depth(around, x, y):
    """How far a pixel of a cell lies from the edge of its region, given which neighbours belong to it."""
    dx, across = (-1, x + 0.5) if x < 8 else (1, 15.5 - x)
    dy, down = (-1, y + 0.5) if y < 8 else (1, 15.5 - y)
    beside, above = (dx, 0) in around, (0, dy) in around
    if beside and above:
        return 8 if (dx, dy) in around else min(8, math.hypot(across, down))
    if beside or above:
        return down if beside else across
    return 8 - math.hypot(8 - across, 8 - down)


def cells(left, top, right, bottom):
    """The cells of a rectangle, corners included."""
    return {(column, row) for column in range(left, right + 1) for row in range(top, bottom + 1)}
