"""Writes the header with the digests of the image that a build is for, and of its translations.

    rom_digests.py IMAGE HEADER [LANGUAGES]
"""

import hashlib
import sys
import zlib
from pathlib import Path

COPIER_HEADER = 512

image, header = Path(sys.argv[1]).read_bytes(), Path(sys.argv[2])
if len(image) % 1024 == COPIER_HEADER:
    image = image[COPIER_HEADER:]
languages = Path(sys.argv[3]).read_bytes() if len(sys.argv) > 3 else b""
releases = "".join(chr(byte) if 32 <= byte < 127 and byte not in b'"\\?' else f"\\{byte:03o}"
                   for byte in languages)
header.parent.mkdir(parents=True, exist_ok=True)
header.write_text(f"""// Written by the build: the digests of the cartridge image that it is for.
#pragma once

inline constexpr char kRomSha256[] = "{hashlib.sha256(image).hexdigest()}";
inline constexpr char kRomCrc32[] = "{zlib.crc32(image):08x}";

// Lines of "code digest credit".
inline constexpr char kLanguageReleases[] = "{releases}";
""")
