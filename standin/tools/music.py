"""The instruments and tunes, in the form that src/sound_driver.s plays.

A tune is a melody and one chord to the bar; the accompaniment is worked out from the chords.
Notes are written as name:length, with lengths in eighths and r for a rest.
"""

import math
from dataclasses import dataclass

from canvas import noise
from tiles import words

DATA_ADDRESS = 0x0600  # In the sound processor's RAM, on a page boundary for the sample directory.
COMMAND_COUNT = 0x45
EFFECT_VOICE = 7
CYCLE = 64  # Samples in one period of a pitched instrument.
LOWEST_NOTE = 24  # The MIDI number of the pitch table's first entry.

# A track's bytes. A rest or a note is followed by its length in ticks, a jump by an address (0 ends the track).
JUMP, REST, FIRST_NOTE, FIRST_INSTRUMENT = 0, 1, 2, 0x80


@dataclass
class Tune:
    command: int
    ticks: int  # Sixtieths of a second to the eighth.
    lead: str
    melody: str
    chords: str = ""
    arpeggio: str = "01213121"  # Which note of the chord each eighth of a bar takes.
    bass: str = "0:4 2:4"
    drums: str = ""  # For each eighth of a bar: k kick, s snare, h hat.
    repeats: bool = True


_THEME = """A4:2 D5:2 F#5:3 E5:1  E5:2 C#5:2 A4:4  B4:2 D5:2 F#5:2 A5:2  G5:3 F#5:1 D5:4
            F#5:2 A5:2 D6:3 C#6:1  B5:2 G5:2 D5:2 G5:2  G5:2 F#5:1 E5:1 B4:2 D5:2  E5:6 r:2"""

SONGS = {
    "TITLE": Tune(0x10, 16, "flute", _THEME, "D A Bm G D G Em A"),
    "TOWN": Tune(0x11, 14, "flute",
                 """A5:2 C6:2 A5:2  G5:3 E5:1 C5:2  D5:2 F5:2 A5:2  F5:4 D5:2
                    C5:2 F5:2 A5:2  Bb5:3 A5:1 G5:2  E5:2 G5:2 E5:1 D5:1  F5:4 r:2
                    D5:2 F5:2 Bb5:2  A5:3 G5:1 F5:2  G5:2 Bb5:2 D6:2  C6:4 G5:2
                    A5:2 F5:2 D5:2  F5:3 G5:1 Bb5:2  A5:2 G5:2 E5:2  F5:4 r:2""",
                 "F C Dm Bb F Gm C F Bb F Gm C Dm Bb C F", "012321", "0:4 2:2"),
    "WORLD": Tune(0x12, 13, "horn",
                  """G4:3 D5:1 D5:2 B4:2  C5:1 D5:1 E5:2 G5:3 E5:1  D5:3 B4:1 G4:2 B4:2  A4:6 r:2
                     B4:3 E5:1 E5:2 G5:2  G5:1 F#5:1 E5:2 C5:3 E5:1  F#5:2 A5:2 F#5:2 D5:2  G5:6 r:2""",
                  "G C G D Em C D G", bass="0:3 0:1 2:2 0:2", drums="khshkksh"),
    "BATTLE": Tune(0x13, 10, "horn",
                   """A4:1 C5:1 E5:2 A5:2 G5:1 E5:1  F5:3 E5:1 C5:2 A4:2  B4:1 D5:1 G5:2 F5:1 E5:1 D5:2  E5:4 G#4:2 B4:2
                      A5:3 E5:1 A5:1 B5:1 C6:2  A5:2 F5:2 C5:2 F5:2  D5:1 F5:1 A5:2 G5:1 F5:1 D5:2  E5:2 G#5:2 B5:4""",
                   "Am F G E Am F Dm E", "03230323", "0:1 0:1 3:1 0:1 0:1 3:1 2:1 0:1", "khskkhsh"),
    "CAVE": Tune(0x14, 20, "bell",
                 """B5:3 G5:1 E5:4  E5:2 G5:2 C6:4  A5:3 E5:1 C5:2 E5:2  F#5:6 r:2
                    G5:3 B5:1 E6:4  D6:2 B5:2 G5:4  E5:2 A5:2 C6:2 A5:2  B5:6 r:2""",
                 "Em C Am Bm Em G Am Bm", "02320232", "0:8"),
    "FLIGHT": Tune(0x15, 12, "horn", _THEME, "D A Bm G D G Em A", "01230123", "0:3 0:3 2:2", "khhkshkh"),
    "VICTORY": Tune(0x1E, 9, "horn", "F5:1 A5:1 C6:2 A5:2 F5:2  G5:1 B5:1 D6:2 B5:2 D6:2  C6:8", "F G C",
                    "01230123", "0:8", repeats=False),
}

EFFECTS = {
    "BLIP": Tune(0x01, 3, "bell", "E6:1 A6:3"),
    "COIN": Tune(0x02, 4, "bell", "C6:1 E6:1 G6:1 A6:6"),
    "HIT": Tune(0x03, 4, "snare", "B4:1 E4:4"),
}


def _tone(harmonics, attack_cycles=0):
    """A looped period, after an attack in which the upper harmonics start louder. Returns samples and loop point."""
    samples = []
    for n in range((attack_cycles + 1) * CYCLE):
        brightness = max(0, 1 - n / (attack_cycles * CYCLE)) if attack_cycles else 0
        samples.append(sum(level * (1 + brightness * k) * math.sin((k + 1) * math.tau * n / CYCLE)
                           for k, level in enumerate(harmonics)))
    return samples, attack_cycles * CYCLE


def _drum(length, thump, rattle):
    return [(1 - n / length) ** 2 * (thump * math.sin(n ** 0.72 / 6) + rattle * (noise(n) / 128 - 1))
            for n in range(length)], None


# Name: the sample, ADSR1, ADSR2, left volume, right volume.
INSTRUMENTS = {
    "flute": (_tone((1, 0.28, 0.12, 0.03)), 0x9B, 0xCA, 54, 54),
    "horn": (_tone((1, 0.6, 0.4, 0.22, 0.12, 0.06), 2), 0xAD, 0xAC, 56, 56),
    "bell": (_tone((1, 0, 0, 0.25, 0, 0.08), 3), 0xAF, 0x90, 54, 54),
    "harp": (_tone((1, 0.35, 0.15, 0.08), 4), 0xBF, 0x73, 40, 22),
    "strings": (_tone((1, 0.5, 0.33, 0.2, 0.14, 0.1, 0.06)), 0x86, 0xE0, 9, 16),
    "bass": (_tone((1, 0.55, 0.2, 0.08), 1), 0x9E, 0xAE, 46, 46),
    "kick": (_drum(960, 1, 0.03), 0x8F, 0xE0, 56, 56),
    "snare": (_drum(1280, 0.4, 0.8), 0x8F, 0xE0, 34, 38),
    "hat": (_drum(320, 0, 1), 0x8F, 0xE0, 10, 18),
}
_DRUMS = {"k": ("kick", 62), "s": ("snare", 64), "h": ("hat", 79)}


def midi_number(name):
    """'C4' is 60."""
    return 12 * (int(name[-1]) + 1) + "C.D.EF.G.A.B".index(name[0]) + name.count("#") - name.count("b")


def _chord_notes(chord, octave):
    """Root, third, fifth and octave, with the root between F and the E above it."""
    root = 12 * (octave + 1) + 5 + (midi_number(chord.rstrip("m") + "0") - 5) % 12
    return root, root + (3 if chord.endswith("m") else 4), root + 7, root + 12


def _steps(text):
    return [(name, int(length)) for name, length in (word.split(":") for word in text.split())]


def _parts(tune):
    """The tune's voices, each a list of (instrument, MIDI number or None, eighths)."""
    melody = [(tune.lead, None if name == "r" else midi_number(name), length) for name, length in _steps(tune.melody)]
    chords, bar = tune.chords.split(), len(tune.arpeggio)
    parts = [
        melody,
        [("harp", _chord_notes(chord, 3)[int(n)], 1) for chord in chords for n in tune.arpeggio],
        [("bass", _chord_notes(chord, 2)[int(n)], length) for chord in chords for n, length in _steps(tune.bass)],
        [("strings", _chord_notes(chord, 3)[1], bar) for chord in chords],
        [("strings", _chord_notes(chord, 3)[2], bar) for chord in chords],
    ]
    if len({sum(length for _, _, length in part) for part in parts if part}) != 1:
        raise ValueError(f"the melody of tune {tune.command:#x} is not as long as its chords")
    return [part for part in parts + [[(*_DRUMS[hit], 1) for hit in tune.drums]] if part]


def _track(part, tune, loop_address):
    data, current = bytearray(), None
    for instrument, note, length in part:
        if instrument != current:
            data.append(FIRST_INSTRUMENT + list(INSTRUMENTS).index(instrument))
            current = instrument
        data += bytes((REST if note is None else FIRST_NOTE + note - LOWEST_NOTE, length * tune.ticks))
    return data + bytes([JUMP]) + words([loop_address])


def _brr_block(samples, history, filter_number, shift):
    """Encodes 16 samples one way. Returns the squared error, the nibbles and the decoder's last two outputs."""
    older, old = history
    error, nibbles = 0, []
    for sample in samples:
        guess = 2 * old + (-3 * old >> 5) - older + (older >> 4) if filter_number == 2 else 0
        nibble = max(-8, min(7, round((sample - guess) * 2 / (1 << shift))))
        older, old = old, guess + (nibble << shift >> 1)
        error += (sample - old) ** 2
        nibbles.append(nibble & 15)
    return error, nibbles, (older, old)


def _brr(samples, loop):
    scale = 12000 / max(map(abs, samples))
    data, history = bytearray(), (0, 0)
    for start in range(0, len(samples), 16):
        block = [sample * scale for sample in samples[start:start + 16]]
        filters = (0,) if start in (0, loop) else (0, 2)  # A block that is jumped to has no history to predict from.
        (_, nibbles, history), header = min((_brr_block(block, history, number, shift), shift << 4 | number << 2)
                                            for number in filters for shift in range(4, 13))
        if start + 16 == len(samples):
            header |= 1 if loop is None else 3
        data += bytes([header] + [high << 4 | low for high, low in zip(nibbles[0::2], nibbles[1::2])])
    return data


def sound_data():
    """Returns everything the driver reads, to be loaded at DATA_ADDRESS, and the addresses of its tables."""
    data = bytearray(4 * len(INSTRUMENTS))

    def append(more):
        data.extend(more)
        return DATA_ADDRESS + len(data) - len(more)

    for number, ((samples, loop), *_) in enumerate(INSTRUMENTS.values()):
        start = append(_brr(samples, loop))
        data[4 * number:4 * number + 4] = words((start, start + (loop or 0) // 16 * 9))

    scores = [0] * COMMAND_COUNT
    for tune in (*SONGS.values(), *EFFECTS.values()):
        is_song = bool(tune.chords)
        score = b""
        for voice, part in enumerate(_parts(tune), 0 if is_song else EFFECT_VOICE):
            loop_address = DATA_ADDRESS + len(data) if is_song and tune.repeats else 0
            score += bytes([voice]) + words([append(_track(part, tune, loop_address))])
        scores[tune.command] = append(score + b"\xFF")

    hertz = (440 * 2 ** ((note - 69) / 12) for note in range(LOWEST_NOTE, 95))
    symbols = {
        "SPC_DIRECTORY": DATA_ADDRESS,
        "SPC_SCORES": append(words(scores)),
        "SPC_PITCHES": append(words(round(f * CYCLE * 4096 / 32000) for f in hertz)),
        "SPC_INSTRUMENTS": append(bytes(byte for _, *settings in INSTRUMENTS.values() for byte in settings)),
    }
    return bytes(data), symbols
