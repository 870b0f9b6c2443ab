// Applies an IPS or BPS patch, told apart by its first bytes, to an image in memory.
#pragma once

#include <optional>
#include <string>

#include "util/bytes.h"

// The patched image. Nothing, and one message for every cause, when the patch is malformed, is for
// another image, or would make one that is empty or larger than 16 MiB.
[[nodiscard]] std::optional<ByteArray> cp_patch_apply(ByteSpan source, ByteSpan patch,
                                                      std::string* error = nullptr);
