"""Whole-screen pictures (the title, the battle grounds) and the HDMA tables that go with scenes."""

import math

import scenery
from canvas import (BLOSSOM, CAVE, CLEAR, GOLD, GRASS, INK, LEAF, NIGHT, PLASTER, SKY, SLATE, WHITE, Canvas, bgr555,
                    dither, noise)
from font import glyph
from tiles import words

HORIZON = 56  # The first line of ground in the flight.
PIVOT = 176  # The line that the airship's own position is drawn on.


def _hills(picture, top, swell, phase, colour):
    for x in range(256):
        crest = round(top + swell * (math.sin(x / 41 + phase) + 0.4 * math.sin(x / 17 + 3 * phase)))
        picture.rect(x, crest, 1, 224 - crest, colour)


def _logo(text):
    letters = Canvas(24 * len(text) + 8, 40)
    for n, character in enumerate(text):
        for x, y in glyph(character):
            letters.shade(4 + 24 * n + 4 * x, 4 + 4 * y, 5, 5,
                          lambda px, py: dither((WHITE, PLASTER, GOLD[1], GOLD[1], GOLD[0]), (py - 4) / 29, px, py))
    return letters.outline(BLOSSOM[0]).outline(INK)


def title():
    picture = Canvas(256, 256)
    for n in range(60):
        picture.dot(noise(n, 1), noise(n, 2) * 100 // 256, WHITE if n % 3 == 0 else SLATE[2])
    picture.ball(176, 124, 22, 22, (GOLD[1], PLASTER, PLASTER))
    for x, top in ((70, 100), (20, 112), (122, 118), (236, 108)):
        picture.peak(x, top, 60, 56, CAVE[3], CAVE[2])
    _hills(picture, 142, 5, 1, CAVE[1])
    _hills(picture, 158, 6, 4, NIGHT)
    for x, y in ((-4, 124), (16, 136), (228, 128)):
        picture.rect(x + 14, y + 24, 4, 24, NIGHT).stamp(scenery.crown(BLOSSOM), x, y)
    return picture.stamp(_logo("VELLAGRIM"), 16, 32).stamp(scenery.airship(), 120, 80)


def meadow():
    picture = Canvas(256, 256).shade(0, 0, 256, 96, lambda x, y: dither(SKY, y / 80, x, y))
    picture.stamp(scenery.cloud(), 24, 24).stamp(scenery.cloud(), 168, 16)
    for x, top in ((112, 40), (160, 56), (232, 48)):
        picture.peak(x, top, 48, 48, SLATE[2], SLATE[1])
    _hills(picture, 78, 6, 2, LEAF[2])
    picture.shade(0, 92, 256, 76, lambda x, y: dither(GRASS[1:], (y - 92) / 90, x, y))
    for x in (0, 24, 208):
        picture.stamp(scenery.trunk(), x, 80).stamp(scenery.crown(LEAF), x, 56)
    for n in range(9):
        picture.stamp(scenery.flowers(WHITE), noise(n, 7) & 0xF0, 104 + 16 * (n % 4))
    return picture


def grotto():
    picture = Canvas(256, 256).stamp(Canvas(256, 96).cover(scenery.rock_face()), 0, 0)
    picture.shade(0, 88, 256, 80, lambda x, y: dither(CAVE, (y - 84) / 56, x, y))
    for n, x in enumerate(range(8, 256, 48)):
        picture.peak(x, 48 + 8 * (n % 3), 12, 52 - 8 * (n % 3), CAVE[3], CAVE[2])
        picture.stamp(scenery.crystal(), x + 16, 88 + 56 * (n % 2))
    return picture


def haze(shades):
    """Soft patches for colour math, repeating every 128 pixels."""

    def shader(x, y):
        u, v = x * math.tau / 128, y * math.tau / 128
        level = math.sin(u + 1.2 * math.sin(v)) + math.sin(v + 0.8 * math.cos(u + 2)) + 0.4 * math.sin(2 * u + v)
        return dither((CLEAR,) + shades, level / 2.2, x, y)

    return Canvas(256, 256).cover(Canvas.shaded(128, 128, shader))


def dusk_table():
    """HDMA to CGADD and CGDATA: the backdrop colour, four lines at a time."""
    stops = (0x101040, 0x282868, 0x684088, 0xC86888, 0xF8B070, 0xF8B070)
    table = b""
    for band in range(40):
        stop, part = divmod(band, 9)
        mixed = sum(((stops[stop] >> shift & 255) * (9 - part) + (stops[stop + 1] >> shift & 255) * part) // 9 << shift
                    for shift in (0, 8, 16))
        table += b"\4" + words((0, bgr555(mixed)))
    return table + b"\0"


def distance_haze_table():
    """HDMA to COLDATA: white that is thickest at the horizon."""
    table = b""
    for line in range(0, 224, 2):
        thickness = 17 * (line / HORIZON) ** 2 if line < HORIZON else 16 * math.exp((HORIZON - line) / 22)
        table += bytes((2, 0xE0 | round(thickness)))
    return table + b"\0"


def perspective_table(heading):
    """HDMA to M7A and M7B for a heading of 0 to 255. A quarter turn back, it serves M7C and M7D."""
    angle = heading * math.tau / 256
    scales = [256 * 72 / (line + 20) for line in range(224 - HORIZON)]
    lines = [words((round(scale * math.cos(angle)), round(-scale * math.sin(angle)))) for scale in scales]
    table = bytes([HORIZON]) + lines[0]
    for run in (lines[:127], lines[127:]):
        table += bytes([0x80 | len(run)]) + b"".join(run)
    return table + b"\0"
