"""Writes the header with the digests of the image that a build is for.

    rom_digests.py IMAGE HEADER
"""

import hashlib
import sys
import zlib
from pathlib import Path

COPIER_HEADER = 512

image, header = Path(sys.argv[1]).read_bytes(), Path(sys.argv[2])
if len(image) % 1024 == COPIER_HEADER:
    image = image[COPIER_HEADER:]
header.parent.mkdir(parents=True, exist_ok=True)
header.write_text(f"""// Written by the build: the digests of the cartridge image that it is for.
#pragma once

inline constexpr char kRomSha256[] = "{hashlib.sha256(image).hexdigest()}";
inline constexpr char kRomCrc32[] = "{zlib.crc32(image):08x}";
""")
