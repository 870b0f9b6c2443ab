"""Turns the linker's output into the stand-in cartridge and the files that go with it.

    finish_image.py LINKED_IMAGE LINKER_LABELS FOLDER

writes, into FOLDER:
    standin.sfc              the image, with its checksum
    standin.labels           "ADDRESS name" for every routine and variable, the address in hexadecimal
    languages/standin-*.ips  the five language patches
    standin.languages        "code SHA-256 credit" for each of them
"""

import struct
import sys
from pathlib import Path

from translations import TRANSLATIONS, make_patch

CHECKSUM_OFFSET = 0x7FDC
MEBIBYTE = 1 << 20


def with_checksum(linked):
    """The last half mebibyte counts twice, because the console sees it twice."""
    total = (sum(linked) + sum(linked[MEBIBYTE:])) & 0xFFFF
    return linked[:CHECKSUM_OFFSET] + struct.pack("<HH", total ^ 0xFFFF, total) + linked[CHECKSUM_OFFSET + 4:]


def read_labels(path):
    """Reads lines such as "al 808463 .SoundTick", leaving out local and the linker's own labels."""
    rows = (line.split() for line in path.read_text().splitlines())
    return {name[1:]: int(address, 16) for _, address, name in rows if name[1].isalpha() and "-" not in name}


def main(linked_image, linker_labels, folder):
    image = with_checksum(linked_image.read_bytes())
    labels = read_labels(linker_labels)
    (folder / "languages").mkdir(parents=True, exist_ok=True)
    digests = ""
    for translation in TRANSLATIONS:
        patch, digest = make_patch(translation, image, labels)
        (folder / "languages" / f"standin-{translation.code}.ips").write_bytes(patch)
        digests += f"{translation.code} {digest} {translation.credit}\n"
    (folder / "standin.languages").write_text(digests)
    (folder / "standin.labels").write_text("".join(sorted(f"{address:06X} {name}\n" for name, address in labels.items())))
    (folder / "standin.sfc").write_bytes(image)


if __name__ == "__main__":
    main(*map(Path, sys.argv[1:]))
