// Writes zlib streams (RFC 1950 around RFC 1951), which is what a PNG file holds.
#pragma once

#include "util/bytes.h"

// Not compressed at all, and so as fast as a copy.
ByteArray ZlibStored(ByteSpan bytes);

// Greedy matches in one block of fixed Huffman codes: modest, but enough for tile graphics.
ByteArray ZlibCompressed(ByteSpan bytes);
