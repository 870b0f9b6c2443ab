"""The five language patches for the stand-in.

Each brings new texts and letters, points the 15 operand sites at them, and changes one byte of code
(the prompt's arrow), so that a compiled routine has to be withdrawn. Each also writes into the
ranges that the program protects for its language, in ways that would halt the cartridge if let through.
"""

import hashlib
from dataclasses import dataclass
from typing import Callable

import texts
from font import font_tiles
from patch_formats import bps, ips
from tiles import words

COPIER_HEADER = bytes(512)
STP = b"\xDB"
NOWHERE = b"\x00\x80\xB4"  # $B4:8000, for protected calls and jumps to be sent to.
TEXT_LOOKUPS = {"LABEL": 0x80B4F3, "NAME": 0x80B5C0, "MESSAGE": 0x80BBE1}  # Bank, +2 table address, +7 bank.
BATTLE_BANK_SITE = 0x83D5A9
STATUS_COLUMN_SITES = (0x87B4F7, 0x87B500, 0x87B509, 0x87B512, 0x87B527)


@dataclass
class Translation:
    code: str
    credit: str
    language: dict
    bank: int  # Where its texts go. From $B0 up, that expands the image.
    status_columns: tuple
    write_patch: Callable
    protected_writes: dict
    headered: bool = False
    relocated: bool = False  # Its font and dictionary lie in the expansion, for the program to move.


_ITALIAN_WRITES = {0x80B970: STP * 0x30, 0x87D027: NOWHERE, 0x80F5AB: NOWHERE, 0x94EF92: NOWHERE}

TRANSLATIONS = (
    Translation("pt-BR", "stand-in translation 1", texts.PORTUGUESE, 0xAC, (1, 13, 18, 23, 27), ips, {}),
    Translation("fr", "stand-in translation 2", texts.FRENCH, 0xB4, (2, 14, 17, 22, 26), ips,
                {0x808000: b"\x5C" + NOWHERE + STP}),
    Translation("it", "stand-in translation 3", texts.ITALIAN, 0xB2, (1, 14, 18, 23, 27), bps, _ITALIAN_WRITES,
                relocated=True),
    Translation("it-b", "stand-in translation 4", texts.ITALIAN_WITH_ENGLISH_NAMES, 0xB2, (1, 14, 18, 23, 27), ips,
                _ITALIAN_WRITES, relocated=True),
    Translation("es", "stand-in translation 5", texts.SPANISH, 0xAD, (1, 14, 18, 23, 27), ips,
                {0x809B08: NOWHERE, 0x809C31: NOWHERE}, headered=True),
)


def image_offset(address):
    return address & 0x7FFF | address >> 1 & 0x3F8000


def _changes(translation, labels):
    """Everything that a translation writes, as (address, bytes)."""
    bank = texts.TextBank(translation.language)
    yield translation.bank << 16 | texts.TEXT_ADDRESS, bank.data
    if translation.relocated:
        yield 0xB08000, b"".join(bank.dictionary_data(0x200))
        yield 0xB18000, font_tiles(bank.own_letters)
    else:
        pointers, dictionary = bank.dictionary_data(texts.DICTIONARY_POINTER)
        yield labels["DictionaryPointers"], pointers
        yield labels["DictionaryWords"], dictionary
        yield labels["Font"], font_tiles(bank.own_letters)
    for group, site in TEXT_LOOKUPS.items():
        yield site + 1, bytes([translation.bank])
        yield site + 3, words([bank.tables[group]])
        yield site + 8, bytes([translation.bank])
    yield BATTLE_BANK_SITE + 1, bytes([translation.bank])
    for site, column in zip(STATUS_COLUMN_SITES, translation.status_columns):
        yield site + 1, words([column])
    yield labels["PromptArrow"] + 1, b"}"
    yield 0x80FFC0, f"STAND-IN {translation.code.upper()}".ljust(21).encode("ascii")
    yield from translation.protected_writes.items()
    if translation.bank >= 0xB0:
        yield 0xB48000, STP


def make_patch(translation, image, labels):
    """Returns the patch, and the SHA-256 of the image that it makes."""
    patched = bytearray(image)
    for address, data in _changes(translation, labels):
        start = image_offset(address)
        patched = patched.ljust((start // 0x8000 + 1) * 0x8000, b"\0")
        patched[start:start + len(data)] = data
    header = COPIER_HEADER if translation.headered else b""
    return translation.write_patch(header + image, header + patched), hashlib.sha256(patched).hexdigest()
