// Any IPS or BPS patch gives an image or an error. The input is the body of both.
#include <numeric>

#include "fuzz/fuzzing.h"
#include "game/patch.h"
#include "util/hash.h"

namespace {

constexpr uint8_t kSourceSize = 100;
constexpr uint8_t kBpsLastDigit = 0x80;

void Apply(ByteSpan source, ByteSpan patch) {
  std::string error;
  const std::optional<ByteArray> image = cp_patch_apply(source, patch, &error);
  Require(image ? !image->empty() && image->size() <= 16 << 20 : !error.empty(),
          "there is an image of a possible size, or an error");
}

// With the checks that come before the actions made good. The target's CRC comes after them.
ByteArray AsBps(ByteSpan source, ByteSpan body) {
  ByteArray patch = {'B', 'P', 'S', '1', kBpsLastDigit | kSourceSize};
  Append(patch, body);
  AppendLe(patch, crc32_compute(source));
  AppendLe(patch, crc32_compute(source));
  AppendLe(patch, crc32_compute(patch));
  return patch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteArray source(kSourceSize);
  std::iota(source.begin(), source.end(), 0);
  const ByteSpan body(data, size);
  Apply(source, body);
  Apply(source, AsBytes("PATCH" + std::string(AsText(body))));
  Apply(source, AsBps(source, body));
  return 0;
}
