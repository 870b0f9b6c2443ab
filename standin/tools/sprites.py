"""The sprite sheet: people, a cat, petals, monsters and the airship."""

import scenery
from canvas import (BLOSSOM, CAVE, GLOW, GOLD, INK, LEAF, ROOF, SAND, SKIN, SLATE, STONE, WATER, WHITE, WOOD, Canvas)
from tiles import Palettes

# h and H are hair, s skin, c and C clothes, b boots. Fronts and backs are drawn as their left half.
_FRONT = """
........ .....hhh ....hHHH ...hHHhh ...hhhhh ...hhsss ...hsses ....sses
.....sss ....cCCC ...ccCCC ...scbbb ....cccc"""
_BACK = """
........ .....hhh ....hHHH ...hHHHH ...hhHhh ...hhhhh ...hhhhh ....hhhh
.....sss ....cCCC ...ccCCC ...scbbb ....cccc"""
_SIDE = """
................ .....hhhhhh..... ....hHHHHHhh.... ...hHHhhhhhhh...
...hhhhhhhhhh... ....ssshhhhhh... ....sesshhhhh... ....sessshhh....
.....sssss...... .....CCCccc..... .....CCcccc..... .....bbsbbb.....
.....cccccc....."""
_CAT = """
................ ................ ................ ................
................ ..H..H.......h.. ..HHHH........h. ..eHeH........h.
..HHHH.......h.. ..wwHHhHhHhHH... ...wHHhHhHhHH... ....HHHHHHHHH...
....wwwwwwHHH..."""


def _walk(body, feet, boots):
    """The two frames of a walk: a body of 13 rows with one foot, then the other, forward."""
    frames = []
    for lifted in (0, 1):
        frame = Canvas(16, 16).stamp(body, 0, 0)
        for n, x in enumerate(feet):
            frame.rect(x, 13, 2, 1 if n == lifted else 2, boots)
        frames.append(frame.outline(INK))
    return frames


def _row(frames):
    strip = Canvas(16 * len(frames), 16)
    for n, frame in enumerate(frames):
        strip.stamp(frame, 16 * n, 0)
    return strip


def _person(hair, clothes):
    """Two frames for each facing: down, up, left, right."""
    inks = {"h": hair[0], "H": hair[1], "s": SKIN, "e": INK, "c": clothes[0], "C": clothes[1], "b": WOOD[1]}
    frames = []
    for art in (_FRONT, _BACK):
        half = Canvas.from_art(art, inks)
        frames += _walk(Canvas(16, 13).stamp(half, 0, 0).stamp(half.mirrored(), 8, 0), (5, 9), WOOD[1])
    left = _walk(Canvas.from_art(_SIDE, inks), (5, 8), WOOD[1])
    return _row(frames + left + [frame.mirrored() for frame in left])


def _cat():
    left = _walk(Canvas.from_art(_CAT, {"h": WOOD[2], "H": SAND[2], "w": WHITE, "e": INK}), (4, 10), WHITE)
    return _row(left * 3 + [frame.mirrored() for frame in left])


def _tumbling(ramp, radii):
    """Four 8 x 8 frames side by side."""
    strip = Canvas(32, 16)
    for n, (across, down) in enumerate(radii):
        strip.ball(8 * n + 4, 4, across, down, ramp)
    return strip


def _slash():
    return Canvas.shaded(16, 16, lambda x, y: (WHITE, GOLD[1], 0)[min(2, abs(x + y - 15) + abs(x - y) // 9)])


def _eyes(monster, y, colour):
    for x in (12, 20):
        monster.ball(x, y, 2, 3, (colour,)).rect(x, y - 1, 2, 3, INK)
    return monster.outline(INK)


def _puddle():
    body = Canvas(32, 32).ball(16, 22, 14, 9, WATER).ball(16, 17, 11, 11, WATER)
    return _eyes(body.ball(11, 5, 5, 2, LEAF[2:]).rect(15, 23, 4, 1, INK), 17, WHITE)


def _moth():
    body = Canvas(32, 32)
    for x in (7, 25):
        body.ball(x, 22, 5, 6, BLOSSOM[:3]).ball(x, 11, 6, 9, BLOSSOM).ball(x, 9, 2, 2, GOLD)
    return _eyes(body.ball(16, 18, 6, 11, CAVE[1:]), 14, WHITE)


def _boulder():
    body = Canvas(32, 32).ball(10, 28, 5, 3, STONE).ball(22, 28, 5, 3, STONE).ball(16, 16, 12, 12, STONE)
    return _eyes(body.ball(4, 20, 3, 5, STONE).ball(28, 20, 3, 5, STONE).ball(14, 5, 7, 3, LEAF[1:]), 15, GLOW)


# Name, then the tile at the sprite's top left corner in a sheet 16 tiles wide, then its picture.
def _layout():
    return (
        ("HERO", 0x00, _person(ROOF[1:], SLATE[1:])),
        ("ELDER", 0x20, _person((STONE[3], WHITE), CAVE[2:])),
        ("GIRL", 0x40, _person(GOLD, BLOSSOM[1:])),
        ("KEEPER", 0x60, _person(WOOD[1:], LEAF[2:])),
        ("CAT", 0x80, _cat()),
        ("PETAL", 0xA0, _tumbling((BLOSSOM[2], BLOSSOM[3], WHITE), ((2, 2), (2, 1), (1, 1), (1, 2)))),
        ("SPARK", 0xA4, _tumbling((GLOW, WHITE), ((1, 1), (2, 2), (1, 1), (1, 1)))),
        ("SLASH", 0xA8, _slash()),
        ("SHADOW", 0xAA, Canvas.shaded(16, 16, lambda x, y: INK * ((x + y) % 2 and (x - 8)**2 + 6 * (y - 8)**2 < 64))),
        ("PUDDLE", 0xC0, _puddle()),
        ("MOTH", 0xC4, _moth()),
        ("BOULDER", 0xC8, _boulder()),
        ("AIRSHIP", 0xCC, scenery.airship()),
    )


def sprite_sheet():
    """Returns the tiles, the 128 sprite colours, and each sprite's tile and palette as an OAM word."""
    layout = _layout()
    palettes = Palettes((b"".join(picture.rows) for _, _, picture in layout), 8)
    tiles = [bytes(32)] * 256
    oam_words = {}
    for name, first, picture in layout:
        palette = palettes.find(b"".join(picture.rows))
        oam_words[name] = first | palette << 9
        for row in range(picture.height // 8):
            for column in range(picture.width // 8):
                tiles[first + row * 16 + column] = palettes.encode(picture.tile(column, row), palette)
    return b"".join(tiles), palettes.data().ljust(256, b"\0"), oam_words
