"""The five places: what they look like, who lives there and where their doors lead.

Positions are cells of 16 x 16 pixels, counted from the top left corner of a place's canvas.
"""

import math
from dataclasses import dataclass, field

import pictures
import scenery
from canvas import (BLOSSOM, CELL, GOLD, GRASS, INK, LEAF, PLASTER, ROOF, SHADE, SKY, SLATE, WHITE, WOOD, Canvas, cells,
                    noise)

WORLD, TOWN, INN, CAVE, SKYWAY = range(5)
FLIGHT = 0x7F  # Not a map: a door that leads here boards the airship.
DOWN, UP, LEFT, RIGHT = range(4)


def corner(place, cell):
    """The map position, in pixels, of a cell's top left corner. The world lies across the point where its map wraps."""
    first_chunk = 30 if place == WORLD else 1
    return tuple((first_chunk * 256 + n * CELL) % 8192 for n in cell)


def feet(place, cell):
    """Where someone who is in a cell stands."""
    x, y = corner(place, cell)
    return x + 8, y + 12


@dataclass
class Layer:
    canvas: Canvas
    outside: Canvas  # Chunk 0: what lies all around.
    position: tuple  # Of the canvas in the chunk map, in pixels.
    walkable: set = field(default_factory=set)
    entry_bits: int = 0

    def put(self, picture, column, row, solid=True):
        self.canvas.stamp(picture, column * CELL, row * CELL)
        if solid:
            self.walkable -= cells(column, row, column + picture.width // CELL - 1, row + picture.height // CELL - 1)

    def painted_over(self, picture, column, row):
        """What `picture` would look like on this layer, leaving the layer as it is."""
        return self.canvas.crop(column * CELL, row * CELL, picture.width, picture.height).stamp(picture, 0, 0)


@dataclass
class Door:
    cell: tuple
    place: int
    arrival: tuple
    facing: int


@dataclass
class Folk:
    sprite: str
    cell: tuple
    message: str
    facing: int = DOWN
    stroll: int = 0  # Cells walked before turning back.


@dataclass
class Overlay:
    """A picture that covers a part of the ground, perhaps only once a story flag is set."""
    picture: Canvas
    cell: tuple
    by_columns: bool = False
    kind: str = "OVERLAY_ALWAYS"


@dataclass
class Place:
    number: int
    name: str
    style: str
    song: str
    ground: Layer
    second: Layer = None
    second_camera: tuple = (0, 0, 0)  # x, y, and how many times the ground's camera is halved before it is added.
    pattern: Canvas = None  # A repeating picture, instead of a second map.
    backdrop: int = INK
    kind: int = 0  # 2 and 3 have chests; 4 has two mask planes.
    compact: int = 0  # Not 0: two mask planes.
    danger: int = 0
    narrow: int = 0  # Not 0: no running.
    weather: str = None
    doors: list = field(default_factory=list)
    folk: list = field(default_factory=list)
    overlays: list = field(default_factory=list)
    chests: dict = field(default_factory=dict)  # Cell -> gold.
    chest_pictures: tuple = ()


def _blank():
    return Canvas(256, 256)


def _plant(ground, canopy, column, row, ramp):
    ground.canvas.stamp(scenery.trunk(), column * CELL, row * CELL - 8)
    ground.walkable -= cells(column, row, column + 1, row)
    canopy.canvas.stamp(scenery.crown(ramp), column * CELL, row * CELL - 24)


def _town_ground():
    """Returns the layer, and the cells where nothing has been built."""
    ground = Layer(Canvas(1024, 512).cover(scenery.forest()), _blank().cover(scenery.forest()), corner(TOWN, (0, 0)))
    green = cells(2, 2, 61, 29) | cells(62, 14, 63, 19)
    ground.walkable = set(green)
    for cell in sorted(green):
        ground.put(scenery.grass(noise(*cell) % 5), *cell, solid=False)
    for column, row in sorted(green):
        if any((column + dx, row + dy) not in green for dx, dy in cells(-1, -1, 1, 1)) and row not in (16, 17):
            ground.put(scenery.bush(LEAF), column, row)
    lanes = cells(4, 16, 63, 17) | cells(20, 8, 21, 26) | cells(8, 25, 48, 26) | cells(12, 8, 28, 9)
    lanes |= cells(41, 12, 51, 21) | cells(47, 21, 48, 25)
    homes = ((6, 11), (13, 11), (24, 11), (31, 11), (53, 11), (10, 20), (26, 20), (33, 20), (13, 3), (24, 3))
    lanes |= {(column + 2, row + 4) for column, row in homes}
    ponds = cells(53, 21, 58, 25) | cells(51, 24, 56, 27) | cells(33, 4, 40, 7) | cells(36, 7, 39, 9)
    ground.canvas.region(lanes, scenery.path).region(cells(42, 13, 50, 20), scenery.paving).region(ponds, scenery.pond)
    ground.walkable -= ponds
    for n, home in enumerate(homes):
        ground.put(scenery.house(SLATE if n % 2 else ROOF, home == (53, 11)), *home)
    for cell in cells(4, 19, 8, 19) | cells(37, 14, 39, 14) | cells(53, 19, 58, 19):
        ground.put(scenery.fence(), *cell)
    return ground, ground.walkable - lanes


def town():
    ground, free = _town_ground()
    canopy = Layer(Canvas(1024, 512), _blank(), (0x200, 0x1100), entry_bits=0x2000)
    wanted = [(39, 12), (39, 21), (52, 9), (44, 10), (48, 10), (58, 14), (43, 23)]
    for column, row in wanted + sorted(cell for cell in free if noise(*cell, 9) < 22):
        room = cells(column, row - 1, column + 1, row)
        if room <= free:
            _plant(ground, canopy, column, row, BLOSSOM if (column, row) in wanted or noise(row, column) < 90 else LEAF)
            free -= room
    for cell in sorted(free):
        if noise(*cell, 4) < 30:
            ground.put(scenery.flowers((WHITE, GOLD[1], BLOSSOM[3])[noise(*cell, 6) % 3]), *cell, solid=False)
    ground.walkable -= cells(45, 18, 47, 20) | cells(48, 13, 49, 14) | cells(43, 13, 43, 14)
    ground.walkable.add((55, 14))
    return Place(
        TOWN, "TOWN", "CANOPY", "TOWN", ground, canopy, second_camera=(0x100, 0x1000, 0), weather="PETAL",
        doors=[Door((55, 14), INN, (8, 11), UP), Door((61, 16), WORLD, (25, 35), RIGHT),
               Door((61, 17), WORLD, (25, 35), RIGHT)],
        folk=[Folk("ELDER", (46, 14), "WELCOME"), Folk("GIRL", (42, 17), "RUMOUR", RIGHT, 5),
              Folk("KEEPER", (50, 13), "CONTROLS"), Folk("CAT", (52, 18), "CAT", RIGHT, 6),
              Folk("GIRL", (21, 10), "CONTROLS", DOWN, 4), Folk("KEEPER", (26, 17), "RUMOUR", RIGHT, 10),
              Folk("ELDER", (10, 26), "CONTROLS", RIGHT, 8), Folk("CAT", (30, 26), "CAT", RIGHT, 9)],
        overlays=[Overlay(scenery.fountain(), (45, 18)), Overlay(scenery.banner(SLATE), (43, 13), by_columns=True),
                  Overlay(scenery.stall(), (48, 13), kind="OVERLAY_IF_MARKET"),
                  Overlay(scenery.banner(ROOF), (44, 13), by_columns=True, kind="OVERLAY_IF_FLOWN")])


def inn():
    """Two rooms with an empty chunk between them, so that neither should be seen from the other."""
    ground = Layer(Canvas(768, 256), _blank(), corner(INN, (0, 0)))
    for left in (2, 34):
        room = Canvas(208, 176).rect(4, 4, 200, 168, WOOD[0]).shade(8, 48, 192, 120, scenery.floorboards)
        room.rect(8, 8, 192, 32, PLASTER).rect(8, 40, 192, 7, WOOD[1])
        for x in (34, 98, 162):
            room.stamp(scenery.window(), x, 18)
        ground.put(room, left, 2)
        ground.walkable |= cells(left + 1, 5, left + 11, 11)
        ground.put(scenery.stairs(), left + 11, 8, solid=False)
        ground.put(scenery.bush(LEAF), left + 1, 11)
    ground.canvas.region(cells(7, 7, 9, 11) | cells(38, 8, 42, 10), scenery.carpet)
    ground.put(scenery.stairs(), 8, 12)
    ground.walkable.add((8, 12))
    for cell in ((3, 4), (5, 4), (6, 4), (10, 4), (11, 4), (44, 4)):
        ground.put(scenery.bookshelf(), *cell)
    for cell in ((4, 8), (11, 10), (4, 10)):
        ground.put(scenery.table(), *cell)
    for column in (35, 37, 39, 41):
        ground.put(scenery.bed(), column, 5)
    return Place(
        INN, "INN", "PLAIN", "TOWN", ground, kind=4,
        doors=[Door((8, 12), TOWN, (55, 15), DOWN), Door((13, 8), INN, (44, 8), LEFT),
               Door((45, 8), INN, (12, 8), LEFT)],
        folk=[Folk("KEEPER", (8, 7), "SAVED"), Folk("CAT", (37, 9), "CAT", RIGHT, 4)])


def _continent():
    def height(column, row):
        swell = math.sin(column / 3.1) * math.cos(row / 4.3) + math.sin((column + 2 * row) / 6.7)
        return 1 - math.hypot(column - 32, row - 32) / 24 + 0.17 * swell

    land = {cell for cell in cells(2, 2, 61, 61) if height(*cell) > 0.05}
    land -= {cell for cell in land if math.hypot(cell[0] - 31, (cell[1] - 29.5) * 1.3) < 4}  # A lake,
    return land - cells(29, 14, 30, 28) - cells(22, 13, 30, 14) - cells(21, 2, 22, 14)  # and the river from it.


def world():
    sea = Canvas.shaded(16, 16, scenery.ripples)
    land = _continent()
    road = cells(24, 35, 38, 35) | cells(38, 26, 38, 35)
    ground = Layer(Canvas(1024, 1024).cover(sea), _blank().cover(sea), corner(WORLD, (0, 0)), set(land))
    ground.canvas.region(land, scenery.coast).region(road, scenery.path)
    for column, row in sorted(land - road):
        if any((column + dx, row + dy) not in land for dx, dy in cells(-1, -1, 1, 1)):
            continue
        luck = noise(column, row) / 256
        if abs(row - 24 - math.sin(column / 2)) < 2 + luck and column > 34 or math.hypot(column - 20, row - 44) < 4:
            ground.put(scenery.mountain(), column, row)
        elif math.sin(column / 2.3 + 1) * math.sin(row / 2.9) + luck * 0.6 > 0.7:
            ground.put(scenery.copse(), column, row, solid=False)
        elif luck < 0.3:
            ground.put(scenery.flowers(WHITE) if luck < 0.05 else scenery.grass(3), column, row, solid=False)
    for cell in ((24, 35), (23, 35), (24, 34)):
        ground.put(scenery.village(), *cell, solid=cell != (24, 35))
    ground.put(scenery.doorway(), 38, 26, solid=False)
    return Place(WORLD, "WORLD", "CLOUDS", "WORLD", ground, pattern=pictures.haze(SHADE), danger=6,
                 doors=[Door((24, 35), TOWN, (60, 16), LEFT), Door((38, 26), CAVE, (9, 24), UP)],
                 folk=[Folk("CAT", (29, 36), "CAT", RIGHT, 2)])


def cave():
    floor = cells(4, 18, 14, 25) | cells(14, 19, 26, 21) | cells(22, 12, 36, 22) | cells(30, 8, 32, 12)
    floor |= cells(36, 15, 44, 28) | cells(7, 8, 9, 18) | cells(7, 6, 20, 10)
    pools = cells(24, 14, 28, 16) | cells(39, 22, 42, 25)
    rock = scenery.rock_face()
    ground = Layer(Canvas(768, 512).cover(rock), _blank().cover(rock), corner(CAVE, (0, 0)), floor - pools)
    ground.canvas.region(floor, scenery.cave_floor)
    ground.canvas.region(pools, lambda depth, x, y: 0 if depth < 1 else INK if depth < 3 else scenery.ripples(x, y))
    chests = {(25, 19): 100, (42, 17): 250, (18, 8): 60}
    chest_pictures = tuple(ground.painted_over(scenery.chest(is_open), 25, 19) for is_open in (False, True))
    for cell in chests:
        ground.put(chest_pictures[0], *cell)
    for column, row in sorted(ground.walkable):
        if noise(column, row, 8) < 22 and column not in (8, 9, 31) and row != 20:
            ground.put(scenery.crystal(), column, row)
    ground.put(scenery.stairs(), 9, 26)
    ground.put(scenery.doorway(), 31, 7)
    ground.walkable |= {(9, 26), (31, 7)}
    return Place(CAVE, "CAVE", "MIST", "CAVE", ground, pattern=pictures.haze(SHADE), kind=3, danger=3, weather="SPARK",
                 doors=[Door((9, 26), WORLD, (38, 27), DOWN), Door((31, 7), SKYWAY, (10, 8), RIGHT)],
                 chests=chests, chest_pictures=chest_pictures)


def skyway():
    """Islands in the air, over a sea of clouds that is one chunk repeated."""
    islands = cells(5, 5, 12, 10) | cells(7, 10, 10, 12) | cells(17, 6, 21, 10) | cells(26, 4, 33, 11)
    far_off = cells(15, 1, 17, 2) | cells(21, 13, 24, 14) | cells(37, 7, 41, 10) | cells(43, 2, 45, 4)
    bridges = cells(13, 8, 16, 8) | cells(22, 8, 25, 8)
    ground = Layer(Canvas(768, 256), _blank(), corner(SKYWAY, (0, 0)), islands | bridges)
    underside = {(column, row + 1) for column, row in islands | far_off} | islands | far_off
    ground.canvas.region(underside, lambda depth, x, y: 0 if depth < 2 else WOOD[depth > 3 and (x + y // 4) % 5 > 0])
    ground.canvas.region(islands | far_off, scenery.floating_land)
    for column, row in sorted(bridges):
        for nudge in (-4, 0, 4):
            ground.canvas.stamp(scenery.planks(), column * CELL + nudge, row * CELL)
    for cell in ((6, 6), (11, 6), (19, 7), (27, 10), (32, 5), (39, 8), (44, 3), (8, 11)):
        ground.put(scenery.bush(BLOSSOM), *cell)
    ground.put(scenery.doorway(), 9, 7, solid=False)
    ground.canvas.ball(30 * CELL + 8, 8 * CELL + 10, 12, 4, GRASS[:1]).stamp(scenery.airship(), 29 * CELL + 8, 6 * CELL + 8)
    clouds = Canvas(256, 256, SKY[0])
    for x, y in ((8, 16), (136, 40), (72, 104), (184, 136), (16, 184), (120, 208)):
        clouds.stamp(scenery.cloud(), x, y)
    below = Layer(Canvas(512, 512).cover(clouds), _blank(), (0xE00, 0x2E00))
    return Place(SKYWAY, "SKYWAY", "CANOPY", "CAVE", ground, below, second_camera=(0xE00, 0x2E00, 2), backdrop=SKY[0],
                 compact=1, narrow=1, folk=[Folk("GIRL", (28, 7), "PILOT")],
                 doors=[Door((9, 7), CAVE, (31, 8), DOWN), Door((30, 8), FLIGHT, (0, 0), UP)])


def all_places():
    return [world(), town(), inn(), cave(), skyway()]
