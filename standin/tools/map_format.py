"""Packs a place's layers into the tables that src/map_decoder.s reads.

    chunk map   256 rows of 32 chunk ids; a chunk is 256 x 256 pixels, and id 0 is "outside"
    blocks      for each chunk, 8 x 8 low bytes of block numbers; then three planes of one bit a block
                (a byte for each row of a chunk) that hold bits 8, 9 and 10
    metatiles   for each block, 2 x 2 low bytes of metatile numbers
    attributes  indexed alike: the high five bits of the metatile number, and SOLID
    entries     for each metatile, 2 x 2 tilemap entries
"""

from tiles import Tileset, words

SOLID = 0x80
_QUARTERS = ((0, 0), (1, 0), (0, 1), (1, 1))
_BLOCK_SPREAD = 37  # Odd, so numbers stay distinct; it makes a small map use every mask plane.


class PackedPlace:
    def __init__(self, place):
        layers = [layer for layer in (place.ground, place.second) if layer]
        self.overlay_pictures = [place.ground.painted_over(overlay.picture, *overlay.cell) for overlay in place.overlays]
        canvases = [canvas for layer in layers for canvas in (layer.canvas, layer.outside)]
        canvases += [*self.overlay_pictures, *place.chest_pictures, *filter(None, [place.pattern])]
        self.tileset = Tileset(canvases, place.backdrop)
        self._block_limit = 1024 if place.compact or place.kind == 4 else 2048
        self._blocks = {}
        # Metatiles 1 and 2 are a shut and an open chest, and are otherwise left unused.
        chests = [self._cell_entries(picture, 0, 0) for picture in place.chest_pictures] or [(1,) * 4, (2,) * 4]
        self._metatiles = {entries: number for number, entries in enumerate([(0,) * 4] + chests)}
        self.chunk_map = bytearray(256 * 32)
        self.metatiles = bytearray(2048 * 4)
        self.attributes = bytearray(2048 * 4)
        self.layers = [self._pack_layer(layer) for layer in layers]
        self.entries = words(entry for entries in self._metatiles for entry in entries)

    def _cell_entries(self, canvas, column, row):
        return tuple(self.tileset.entry(canvas, 2 * column + dx, 2 * row + dy) for dx, dy in _QUARTERS)

    def _block(self, canvas, walkable, column, row):
        """The number of the block whose top left cell is given."""
        quarters = []
        for dx, dy in _QUARTERS:
            cell = (column + dx, row + dy)
            metatile = self._metatiles.setdefault(self._cell_entries(canvas, *cell), len(self._metatiles))
            quarters.append(metatile | (0 if cell in walkable else SOLID << 8))
        count = self._blocks.setdefault(tuple(quarters), len(self._blocks))
        if count >= self._block_limit:
            raise ValueError("too many different blocks")
        number = count * _BLOCK_SPREAD % self._block_limit
        self.metatiles[number * 4:number * 4 + 4] = bytes(quarter & 255 for quarter in quarters)
        self.attributes[number * 4:number * 4 + 4] = bytes(quarter >> 8 for quarter in quarters)
        return number

    def _chunk(self, canvas, walkable, column, row):
        return tuple(self._block(canvas, walkable, 16 * column + x, 16 * row + y)
                     for y in range(0, 16, 2) for x in range(0, 16, 2))

    def _pack_layer(self, layer):
        """Enters a layer in the chunk map. Returns its block table and the number of its chunks."""
        chunks = {self._chunk(layer.outside, set(), 0, 0): 0}
        wraps = layer.position[0] + layer.canvas.width > 8192
        for row in range(layer.canvas.height // 256):
            for column in range(layer.canvas.width // 256):
                chunk = chunks.setdefault(self._chunk(layer.canvas, layer.walkable, column, row), len(chunks))
                map_row = (layer.position[1] // 256 + row) % (32 if wraps else 256)
                self.chunk_map[map_row * 32 + (layer.position[0] // 256 + column) % 32] = chunk
        numbers = [number for chunk in chunks for number in chunk]
        if self._block_limit == 1024:  # The third plane must then go unread, so fill it with nonsense.
            numbers = [number | 1024 for number in numbers]
        table = bytes(number & 255 for number in numbers)
        for bit in (8, 9, 10):
            table += bytes(sum((number >> bit & 1) << 7 - x for x, number in enumerate(numbers[row:row + 8]))
                           for row in range(0, len(numbers), 8))
        return table, len(chunks)
