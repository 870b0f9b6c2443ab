"""Painters for the things that maps and pictures are made of."""

from functools import cache

from canvas import (BLOSSOM, CAVE, CLEAR, GLOW, GOLD, GRASS, INK, LEAF, PLASTER, ROOF, SAND, SKY, SLATE, STONE, WATER,
                    WHITE, WOOD, Canvas, noise)

# Shaders for Canvas.region().


def path(depth, x, y):
    if depth < 1 + noise(x, y) % 3 * 0.6:
        return CLEAR
    return SAND[1] if depth < 3.5 or noise(x, y, 1) < 16 else SAND[2]


def paving(depth, x, y):
    if depth < 3:
        return CLEAR if depth < 1 else STONE[1]
    return STONE[2] if y % 8 == 7 or (x + y // 8 * 4) % 8 == 7 else STONE[3]


def ripples(x, y):
    return WATER[2] if (y % 16, x % 16 // 4) in ((3, 0), (11, 2)) else WATER[1]


def pond(depth, x, y):
    if depth < 5.5:
        return (CLEAR, GRASS[0], SAND[1], SAND[1], WATER[3], WATER[0])[max(0, int(depth))]
    return ripples(x, y)


def _turf(x, y):
    return GRASS[1] if noise(x, y, 2) < 14 else GRASS[2]


def coast(depth, x, y):
    return (CLEAR, WATER[2], WATER[3], SAND[2], SAND[2], SAND[1])[max(0, int(depth))] if depth < 6 else _turf(x, y)


def floating_land(depth, x, y):
    return (CLEAR, WOOD[0], WOOD[1], GRASS[0], GRASS[1])[max(0, int(depth))] if depth < 5 else _turf(x, y)


def cave_floor(depth, x, y):
    if depth < 2.5:
        return CLEAR if depth < 0.5 else CAVE[0]
    return CAVE[2] if depth < 4.5 or noise(x // 2, y, 3) < 20 else CAVE[3]


def floorboards(x, y):
    return WOOD[1] if y % 8 == 7 or (x + y // 8 * 9) % 32 == 0 else WOOD[2]


def carpet(depth, x, y):
    if depth < 4:
        return CLEAR if depth < 1 else GOLD[0] if 2 <= depth < 3 else ROOF[0]
    return ROOF[2] if abs(x - 7.5) + abs(y - 7.5) == 4 else ROOF[1]


# Stamps.


@cache
def grass(variant):
    cell = Canvas.shaded(16, 16, _turf)
    for n in range(variant):
        x, y = 2 + noise(variant, n) % 11, 3 + noise(n, variant, 5) % 11
        cell.dot(x, y, GRASS[1]).dot(x - 1, y - 1, GRASS[1]).dot(x + 1, y - 1, GRASS[1]).dot(x + 1, y - 2, GRASS[3])
    return cell


@cache
def flowers(colour):
    cell = Canvas(16, 16)
    for x, y in ((3, 4), (11, 3), (7, 11)):
        cell.rect(x - 1, y, 3, 1, colour).rect(x, y - 1, 1, 3, colour).dot(x, y, GOLD[0]).dot(x, y + 2, GRASS[0])
    return cell


@cache
def crown(ramp):
    tree = Canvas(32, 32)
    for x, y, radius in ((16, 10, 9), (9, 17, 8), (23, 17, 8), (16, 22, 9)):
        tree.ball(x, y, radius, radius, ramp[1:])
    return tree.outline(ramp[0])


@cache
def trunk():
    stem = Canvas(32, 24).ball(16, 18, 13, 5, GRASS[:1])
    return stem.rect(12, 4, 8, 15, WOOD[0]).rect(13, 4, 4, 14, WOOD[1]).rect(10, 17, 12, 2, WOOD[0])


@cache
def forest():
    """A seamless piece of treetops."""
    piece = Canvas(32, 32, LEAF[0])
    for x, y in ((-16, -16), (16, -16), (0, 0), (-16, 16), (16, 16)):
        piece.stamp(crown(LEAF), x, y)
    return piece


@cache
def bush(ramp):
    return Canvas(16, 16).ball(8, 9, 7, 6, ramp[1:]).outline(ramp[0])


@cache
def fence():
    rails = Canvas(16, 16).rect(0, 6, 16, 2, WOOD[2]).rect(0, 10, 16, 2, WOOD[1])
    return rails.rect(6, 3, 4, 12, WOOD[1]).rect(6, 3, 2, 11, WOOD[2]).rect(5, 15, 7, 1, GRASS[0])


def window():
    pane = Canvas(12, 11, WOOD[0]).rect(1, 1, 10, 9, WATER[2]).rect(1, 1, 3, 3, WATER[3])
    return pane.rect(5, 1, 2, 9, WOOD[0])


@cache
def house(roof, door_open):
    """Five cells wide and four high, with the door in the middle of the bottom row."""
    walls = Canvas(80, 64).rect(4, 32, 72, 31, PLASTER).rect(4, 58, 72, 5, STONE[2]).rect(4, 34, 72, 3, SAND[1])
    for x in (4, 26, 51, 73):
        walls.rect(x, 32, 3, 26, WOOD[1])
    walls.stamp(window(), 10, 42).stamp(window(), 58, 42)
    walls.rect(32, 43, 16, 20, WOOD[0]).rect(34, 45, 12, 18, INK if door_open else WOOD[2])
    if door_open:
        walls.rect(35, 37, 10, 5, GOLD[1]).rect(37, 39, 6, 1, WOOD[0])
    else:
        walls.rect(43, 53, 2, 2, GOLD[1])

    def shingles(x, y):
        if abs(x - 39.5) > 31 + y // 4:
            return CLEAR
        return roof[0] if y % 8 == 1 or (x + (y - 2) // 8 * 4) % 8 == 0 else roof[2] if y % 8 in (2, 3, 4) else roof[1]

    walls.shade(0, 2, 80, 32, shingles).rect(56, 1, 8, 12, STONE[2]).rect(56, 1, 8, 3, STONE[1])
    return walls.outline(INK)


def fountain():
    basin = Canvas(48, 48).ball(24, 31, 22, 15, STONE[1:2]).ball(24, 27, 22, 15, STONE[2:])
    basin.ball(24, 27, 18, 11, WATER[:3]).rect(21, 14, 6, 14, STONE[2]).ball(24, 14, 9, 4, STONE[2:])
    basin.ball(24, 13, 6, 2, WATER[2:3]).outline(STONE[0]).ball(24, 8, 2, 6, WATER[3:])
    for step in range(7):
        for side in (-1, 1):
            basin.rect(24 + side * (3 + step * 3 // 2), 4 + step * step // 2, 1, 2, WATER[3])
    return basin


def banner(cloth):
    pole = Canvas(16, 32).rect(2, 2, 2, 28, WOOD[1]).rect(4, 3, 10, 13, cloth[1]).rect(4, 14, 10, 2, cloth[0])
    return pole.ball(9, 9, 3, 3, GOLD).outline(INK)


def stall():
    stand = Canvas(32, 32).rect(3, 10, 2, 20, WOOD[1]).rect(27, 10, 2, 20, WOOD[1]).rect(3, 22, 26, 8, WOOD[2])
    for x in range(8, 26, 5):
        stand.ball(x, 21, 2, 2, GOLD)
    return stand.shade(1, 3, 30, 9, lambda x, y: WHITE if x // 4 % 2 else ROOF[1]).outline(INK)


def chest(is_open):
    box = Canvas(16, 16).rect(2, 3, 12, 11, ROOF[1]).rect(2, 3, 12, 2, ROOF[2])
    box.rect(2, 3, 2, 11, GOLD[0]).rect(12, 3, 2, 11, GOLD[0]).rect(2, 8, 12, 1, INK)
    return (box.rect(3, 4, 10, 5, INK) if is_open else box.rect(7, 7, 2, 3, GOLD[1])).outline(INK)


@cache
def crystal():
    cluster = Canvas(16, 16).peak(4, 7, 3, 7, WATER[2], WATER[0]).peak(12, 6, 2, 8, WATER[2], WATER[0])
    return cluster.peak(8, 1, 3, 14, GLOW, WATER[2]).outline(CAVE[0])


def rock_face():
    face = Canvas(32, 32, CAVE[0])
    for x, y in ((8, 0), (24, 0), (0, 16), (16, 16), (32, 16), (8, 32), (24, 32)):
        face.ball(x, y, 9, 9, CAVE[:3])
    return face


def doorway():
    return Canvas(16, 16).ball(8, 16, 8, 15, STONE[1:]).ball(8, 16, 5, 12, (INK,))


def stairs():
    return Canvas.shaded(16, 16, lambda x, y: INK if x in (0, 15) else STONE[3 - y % 4])


def bed():
    frame = Canvas(16, 32).rect(1, 1, 14, 30, WOOD[0]).rect(2, 4, 12, 24, WHITE)
    return frame.rect(2, 12, 12, 16, SLATE[1]).rect(2, 12, 12, 3, SLATE[2])


def table():
    top = Canvas(32, 16).rect(5, 9, 3, 6, WOOD[0]).rect(24, 9, 3, 6, WOOD[0]).ball(16, 7, 14, 6, SAND[1:])
    return top.ball(16, 6, 4, 2, (WHITE,)).outline(WOOD[0])


def bookshelf():
    def books(x, y):
        return WOOD[0] if y % 8 < 2 or x % 3 == 0 else (ROOF[1], SLATE[1], GOLD[0], LEAF[2])[noise(x // 3, y // 8) % 4]

    return Canvas(16, 32).rect(0, 6, 16, 26, WOOD[1]).shade(1, 8, 14, 22, books)


def planks():
    def shader(x, y):
        return CLEAR if y in (0, 15) else SAND[2] if y in (1, 14) else WOOD[0] if x % 4 == 3 else WOOD[2]

    return Canvas.shaded(16, 16, shader)


@cache
def mountain():
    return Canvas(16, 16).peak(8, 1, 7, 14, STONE[2], STONE[1]).peak(8, 1, 2, 5, WHITE, STONE[3]).outline(STONE[0])


@cache
def copse():
    trees = Canvas(16, 16).ball(8, 5, 4, 4, LEAF[1:]).ball(5, 10, 4, 4, LEAF[1:]).ball(11, 11, 4, 4, LEAF[1:])
    return trees.outline(LEAF[0])


def village():
    cottage = Canvas(16, 16).rect(3, 9, 11, 6, PLASTER).peak(8, 2, 6, 7, ROOF[2], ROOF[1])
    return cottage.rect(7, 11, 3, 4, WOOD[0]).outline(INK)


@cache
def cloud():
    puffs = Canvas(64, 32)
    for x, y, radius in ((30, 12, 11), (44, 17, 10), (16, 19, 10), (54, 23, 7), (32, 22, 10)):
        puffs.ball(x, y, radius + 2, radius - 1, (SKY[2], SKY[3], WHITE))
    return puffs


def airship():
    ship = Canvas(32, 32).rect(9, 17, 1, 7, WOOD[0]).rect(22, 17, 1, 7, WOOD[0]).ball(16, 26, 9, 4, WOOD)
    ship.rect(8, 23, 16, 1, GOLD[0]).ball(16, 10, 14, 9, ROOF).ball(16, 10, 8, 9, (SAND[1], PLASTER, WHITE))
    return ship.ball(16, 10, 3, 9, ROOF).outline(INK)
