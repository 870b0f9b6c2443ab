/*
 * Appends to the end of a growing byte array, big-endian numbers highest byte first.
 */
#include "util/bytes.h"

void Append(ByteArray& out, ByteSpan bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

void AppendBe32(ByteArray& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}
