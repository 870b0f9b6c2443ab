"""Makes the stand-in's art, maps, tunes and texts for the assembler.

    build_assets.py FOLDER

writes, into FOLDER, assets.inc (names for everything), places.inc (the places' tables) and the
.bin files that src/assets.s includes.
"""

import math
import sys
from pathlib import Path

import music
import pictures
import places
import texts
from canvas import COLOURS, NIGHT, SLATE
from font import font_tiles
from map_format import PackedPlace
from sprites import sprite_sheet
from tiles import Tileset, colour_data, mode7_memory

BANK_BYTES = 0x8000
FIRST_ASSET_BANK, ASSET_BANKS = 0x95, 20


class Assets:
    """The banks of bulk data, and the names that the assembler is given."""

    def __init__(self):
        self._banks = [bytearray() for _ in range(ASSET_BANKS)]
        self.symbols = {}

    def store(self, data):
        """Places data where it does not cross a bank, and returns its address."""
        number, bank = next((n, bank) for n, bank in enumerate(self._banks) if len(bank) + len(data) <= BANK_BYTES)
        address = (FIRST_ASSET_BANK + number) << 16 | 0x8000 + len(bank)
        bank += data
        return address

    def name(self, symbol, data):
        self.symbols[symbol] = self.store(data)
        self.symbols[symbol + "_BYTES"] = len(data)

    def data(self):
        return b"".join(bank.ljust(BANK_BYTES, b"\0") for bank in self._banks)


def _line(directive, *values):
    return f"  .{directive} " + ", ".join(f"${value:X}" if isinstance(value, int) else value for value in values)


def _graphics(assets, tileset):
    """A Graphics record."""
    return [_line("faraddr", assets.store(tileset.tiles), assets.store(tileset.colours)), _line("word", len(tileset.tiles))]


def _place_record(assets, place, packed):
    """A Place record."""
    lines = [f"Place{place.number}:", *_graphics(assets, packed.tileset)]
    pattern = assets.store(packed.tileset.screen(place.pattern)) if place.pattern else 0
    lines.append(_line("faraddr", assets.store(packed.chunk_map), assets.store(packed.attributes), pattern))
    shared = assets.store(packed.metatiles), assets.store(packed.entries)
    for layer, (blocks, chunks) in zip((place.ground, place.second), packed.layers):
        lines += [_line("faraddr", assets.store(blocks), *shared), _line("word", chunks * 64, chunks * 8, layer.entry_bits)]
    if not place.second:
        lines.append("  .res .sizeof(LayerTables)")
    lines.append(_line("word", *place.second_camera, f"STYLE_{place.style}", f"SONG_{place.song}", f"NAME_{place.name}",
                       place.danger, f"SPRITE_{place.weather}" if place.weather else 0))
    lines.append(_line("byte", place.kind, place.compact, place.narrow))
    lines.append(_line("addr", *(f"{table}{place.number}" for table in ("Doors", "Folk", "Overlays"))))
    return lines + [f"  .assert * - Place{place.number} = .sizeof(Place), error"]


def _doors_and_folk(place):
    lines = [f"Doors{place.number}:"]
    for door in place.doors:
        lines.append(_line("word", *places.feet(place.number, door.cell), door.place,
                           *places.feet(door.place, door.arrival), door.facing))
    lines += [_line("word", 0xFFFF), f"Folk{place.number}:"]
    for folk in place.folk:
        x, y = places.feet(place.number, folk.cell)
        lines.append(f"  folk SPRITE_{folk.sprite}, MESSAGE_{folk.message}, {x}, {y}, {folk.facing}, {folk.stroll}")
    return lines + [_line("word", 0)]


def _overlays(place, packed):
    records, lists = [f"Overlays{place.number}:"], []
    for n, (overlay, picture) in enumerate(zip(place.overlays, packed.overlay_pictures)):
        label = f"OverlayTiles{place.number}_{n}"
        width, height = picture.width // 8, picture.height // 8
        x, y = places.corner(place.number, overlay.cell)
        records.append(f"  overlay {overlay.kind}, {x}, {y}, {width}, {height}, {int(overlay.by_columns)}, {label}")
        order = sorted(((column, row) for column in range(width) for row in range(height)),
                       key=lambda tile: tile if overlay.by_columns else tile[::-1])
        # The record picks the second list of the two.
        lists += [f"{label}:", "  .addr 0, * + 2", _line("word", *(packed.tileset.entry(picture, *tile) for tile in order))]
    return records + [f"  .res {4 - len(place.overlays)} * .sizeof(Overlay)"] + lists


def _chest_lists(every_place):
    lines = ['.segment "CHESTS"', "ChestLists:"]
    lines.append(_line("word", *(f"Chests{place.number} - ChestLists" if place.chests else 0 for place in every_place)))
    for place in every_place:
        if place.chests:
            lines += [f"Chests{place.number}:", _line("byte", place.number)]
            lines += [_line("word", *places.corner(place.number, cell), gold) for cell, gold in place.chests.items()]
            lines.append(_line("word", 0xFFFF, 0xFFFF, 0))
    return lines


def _place_tables(assets, every_place):
    lines = ['.segment "PLACES"', "Places:", _line("addr", *(f"Place{place.number}" for place in every_place))]
    for place in every_place:
        packed = PackedPlace(place)
        lines += _place_record(assets, place, packed) + _doors_and_folk(place) + _overlays(place, packed)
    return lines + _chest_lists(every_place)


def _picture_tables(assets):
    lines = ['.segment "PLACES"']
    for name, paint in (("Title", pictures.title), ("Meadow", pictures.meadow), ("Grotto", pictures.grotto)):
        canvas = paint()
        tileset = Tileset([canvas], NIGHT)
        lines += [f"{name}Picture:", *_graphics(assets, tileset), _line("faraddr", assets.store(tileset.screen(canvas)))]
    lines.append("Perspectives:")
    return lines + [_line("dword", assets.store(pictures.perspective_table(heading))) for heading in range(256)]


def _name_bulk_data(assets, world):
    assets.name("FLIGHT_MEMORY", mode7_memory(world.ground.canvas))
    assets.name("FLIGHT_COLOURS", colour_data([SLATE[1], *range(1, len(COLOURS))]).ljust(256, b"\0"))
    assets.name("DISTANCE_HAZE", pictures.distance_haze_table())
    assets.name("DUSK", pictures.dusk_table())
    assets.name("SINES", bytes(round(128 + 127 * math.sin(n * math.tau / 256)) for n in range(256)))
    tiles, colours, oam_words = sprite_sheet()
    assets.name("SHEET_TILES", tiles)
    assets.name("SHEET_COLOURS", colours)
    sound, sound_symbols = music.sound_data()
    assets.name("SOUND_DATA", sound)
    assets.symbols.update(sound_symbols, SPC_COMMAND_COUNT=music.COMMAND_COUNT)
    assets.symbols.update({f"SPRITE_{name}": word for name, word in oam_words.items()})
    assets.symbols.update({f"SONG_{name}": tune.command for name, tune in music.SONGS.items()})
    assets.symbols.update({f"EFFECT_{name}": tune.command for name, tune in music.EFFECTS.items()})
    assets.symbols.update(HORIZON=pictures.HORIZON, PIVOT=pictures.PIVOT)


def main(folder):
    assets = Assets()
    every_place = places.all_places()
    _name_bulk_data(assets, every_place[places.WORLD])
    tables = _place_tables(assets, every_place) + _picture_tables(assets)
    start_x, start_y = places.feet(places.TOWN, (46, 16))
    assets.symbols.update(PLACE_COUNT=len(every_place), PLACE_TOWN=places.TOWN, PLACE_FLIGHT=places.FLIGHT,
                          START_X=start_x, START_Y=start_y, DICTIONARY_POINTER=texts.DICTIONARY_POINTER)

    english = texts.TextBank(texts.ENGLISH)
    for group, keys in texts.KEYS.items():
        assets.symbols[f"{group}_TABLE"] = english.tables[group]
        assets.symbols.update({f"{group}_{key}": number for number, key in enumerate(keys)})
    pointers, dictionary = english.dictionary_data(texts.DICTIONARY_POINTER)

    folder.mkdir(parents=True, exist_ok=True)
    for name, data in (("bulk", assets.data()), ("font", font_tiles()), ("texts", english.data),
                       ("dictionary_words", dictionary), ("dictionary_pointers", pointers)):
        (folder / f"{name}.bin").write_bytes(data)
    (folder / "places.inc").write_text("\n".join(tables) + "\n")
    (folder / "assets.inc").write_text("".join(f"{name} = ${value:X}\n" for name, value in assets.symbols.items()))


if __name__ == "__main__":
    main(Path(sys.argv[1]))
