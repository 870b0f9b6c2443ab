#include "util/bytes.h"

void Append(ByteArray& out, ByteSpan bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
