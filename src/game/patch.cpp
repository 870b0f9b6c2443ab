/*
 * Rebuilds an image in memory from a source and an IPS or BPS patch. cp_patch_apply checks the
 * sizes and picks the format by its magic; ApplyIps then overwrites a copy of the source record by
 * record, while ApplyBps checks the CRCs and grows the target from empty, one action at a time.
 * Both read through Reader, whose failure flag stays set, so several fields can be read before one
 * test. Each failure ends as nullopt.
 */
#include "game/patch.h"

#include <algorithm>

#include "util/hash.h"

namespace {

constexpr size_t kLargestImage = 16 << 20, kLargestPatch = 32 << 20;

bool FitsImage(uint64_t size) { return size >= 1 && size <= kLargestImage; }

// Reading past the end gives nothing, or zero, and marks the reader as failed.
struct Reader {
  ByteSpan rest;
  bool failed = false;

  ByteSpan Take(uint64_t size) {
    failed |= size > rest.size();
    if (failed) return {};
    const ByteSpan taken = rest.first(size);
    rest = rest.subspan(size);
    return taken;
  }
  // After a failure the span is empty and the result is 0. The bytes 01 02 03 give 0x010203.
  uint32_t BigEndian(size_t size) {
    uint32_t value = 0;
    for (const uint8_t byte : Take(size)) value = value << 8 | byte;
    return value;
  }
  // BPS: seven bits a byte, lowest first; the top bit marks the last.
  uint64_t Number() {
    // Eight groups of seven bits stay far below 64 bits, and a number with no end is refused.
    constexpr int kLongest = 8;
    uint64_t value = 0;
    for (int i = 0; i < kLongest && !failed; ++i) {
      const uint64_t byte = BigEndian(1);
      // Each later group adds one, so no value has two spellings: 00 80 is 0 + (1 << 7) = 128, not
      // another zero.
      value += ((byte & 0x7F) + (i > 0)) << 7 * i;
      if (byte & 0x80) return value;
    }
    failed = true;
    return 0;
  }
};

std::optional<ByteArray> ApplyIps(ByteSpan source, Reader in) {
  constexpr uint32_t kEndMarker = 'E' << 16 | 'O' << 8 | 'F';
  ByteArray image(source.begin(), source.end());
  // A read past the end gives 0, which is not the end marker, so a truncated patch enters the body
  // and is refused there.
  for (uint32_t offset; (offset = in.BigEndian(3)) != kEndMarker;) {
    const uint32_t literal_size = in.BigEndian(2);
    // A literal size of zero marks a run: two more bytes give its length, and a single byte
    // follows to be repeated.
    const uint32_t size = literal_size ? literal_size : in.BigEndian(2);
    const ByteSpan data = in.Take(std::max(literal_size, 1u));
    // Must come before the image is touched: data[0] exists only if the read succeeded.
    if (in.failed || size == 0 || offset + size > kLargestImage) return std::nullopt;
    image.resize(std::max<size_t>(image.size(), offset + size));
    if (literal_size)
      std::ranges::copy(data, &image[offset]);
    else
      std::fill_n(&image[offset], size, data[0]);
  }
  // Three bytes after the end marker give the final size, which may cut or extend the image. They
  // cannot exceed 0xFFFFFF, so the upper limit holds.
  if (!in.rest.empty()) image.resize(in.BigEndian(3));
  if (in.failed || !in.rest.empty() || image.empty()) return std::nullopt;
  return image;
}

// The size of `target` is also the output position. The two cursors persist from one copy to the
// next.
struct BpsJob {
  ByteSpan source;
  Reader in;
  size_t target_size = 0;
  ByteArray target;
  int64_t source_cursor = 0, target_cursor = 0;
};

bool AppendFromSource(BpsJob& job, int64_t from, uint64_t size) {
  if (from < 0 || from + size > job.source.size()) return false;
  Append(job.target, job.source.subspan(from, size));
  return true;
}

bool RunBpsAction(BpsJob& job) {
  enum { kSourceRead, kTargetRead, kSourceCopy, kTargetCopy };
  // The low two bits choose the action and the rest is the length less one: 13 is a target read of
  // (13 >> 2) + 1 = 4 bytes.
  const uint64_t action = job.in.Number(), size = (action >> 2) + 1;
  // The target never outgrows target_size, so the subtraction cannot wrap.
  if (size > job.target_size - job.target.size()) return false;
  // Moves a cursor, and gives where the copy starts.
  const auto seek = [&](int64_t& cursor) {
    const auto move = static_cast<int64_t>(job.in.Number());
    // The lowest bit is the sign: 4 moves by +2, 5 by -2.
    const int64_t from = cursor + (move & 1 ? -(move >> 1) : move >> 1);
    cursor = from + size;
    return from;
  };
  switch (action & 3) {
    case kSourceRead: return AppendFromSource(job, job.target.size(), size);
    // A short read appends nothing and still returns true; the loop in ApplyBps catches it through
    // `failed`.
    case kTargetRead: Append(job.target, job.in.Take(size)); return true;
    case kSourceCopy: return AppendFromSource(job, seek(job.source_cursor), size);
  }
  const int64_t from = seek(job.target_cursor);
  // Only the start must already be written. A copy from the last byte repeats that byte.
  if (from < 0 || from >= std::ssize(job.target)) return false;
  // Byte by byte, since the copy may overlap what it produces.
  for (uint64_t i = 0; i < size; ++i) job.target.push_back(job.target[from + i]);
  return true;
}

std::optional<ByteArray> ApplyBps(ByteSpan source, ByteSpan patch) {
  constexpr size_t kMagicSize = 4;
  struct Footer {
    uint32_t source_crc, target_crc, patch_crc;
  };
  // Keeps the subtractions of sizes below from wrapping.
  if (patch.size() < kMagicSize + sizeof(Footer)) return std::nullopt;
  const auto footer = LoadLe<Footer>(patch.last(sizeof(Footer)).data());
  if (footer.patch_crc != crc32_compute(patch.first(patch.size() - sizeof footer.patch_crc)) ||
      footer.source_crc != crc32_compute(source))
    return std::nullopt;

  BpsJob job = {source, {patch.first(patch.size() - sizeof footer).subspan(kMagicSize)}};
  if (job.in.Number() != source.size()) return std::nullopt;
  job.target_size = job.in.Number();
  job.in.Take(job.in.Number());  // Metadata.
  // Also stops a header that ended early, since a failed Number gives a size of 0.
  if (!FitsImage(job.target_size)) return std::nullopt;
  while (job.target.size() < job.target_size)
    if (!RunBpsAction(job) || job.in.failed) return std::nullopt;
  if (!job.in.rest.empty() || footer.target_crc != crc32_compute(job.target)) return std::nullopt;
  return std::move(job.target);
}

}  // namespace

std::optional<ByteArray> cp_patch_apply(ByteSpan source, ByteSpan patch, std::string* error) {
  constexpr std::string_view kIpsMagic = "PATCH", kBpsMagic = "BPS1";
  std::optional<ByteArray> image;
  if (FitsImage(source.size()) && patch.size() <= kLargestPatch) {
    if (AsText(patch).starts_with(kIpsMagic))
      image = ApplyIps(source, {patch.subspan(kIpsMagic.size())});
    else if (AsText(patch).starts_with(kBpsMagic))
      image = ApplyBps(source, patch);
  }
  if (!image && error) *error = "Invalid IPS/BPS patch, CRC, size or copy range";
  return image;
}
