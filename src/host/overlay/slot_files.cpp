/*
 * Keeps a small picture beside each save state and looks up when the state was saved.
 * TakeThumbnail() fills a buffer that WriteSlotThumbnail() later stores under the slot's path.
 * Reading gives it back only if the header equals the one that would be written now, so a file of
 * another size or kind counts as no thumbnail.
 */
#include "host/overlay/slot_files.h"

#include <algorithm>
#include <cstdio>

#include "machine/snapshot/saves.h"
#include "platform/atomic_file.h"
#include "platform/files.h"

namespace {

constexpr size_t kMaxPathLength = 511;
constexpr size_t kThumbnailPixels = kThumbnailWidth * kThumbnailHeight;
constexpr size_t kThumbnailBytes = kThumbnailPixels * sizeof(uint32_t);

std::string ThumbnailPath(int slot) {
  const std::string state = RtlSaveSlotPath(slot);
  return state.empty() ? "" : state + ".thumb";
}

ByteArray ThumbnailHeader() {
  ByteArray header = {'S', 'T', 'H', 'B'};
  AppendLe<uint32_t>(header, kThumbnailWidth);
  AppendLe<uint32_t>(header, kThumbnailHeight);
  return header;
}

}  // namespace

void TakeThumbnail(const PictureView& picture, Thumbnail& thumbnail) {
  // Without a picture the caller's thumbnail keeps what it held; it is not cleared.
  if (!picture) return;
  snes_ovl_copy_rect(CanvasOver(thumbnail, kThumbnailWidth, kThumbnailHeight), picture,
                     {0, 0, kThumbnailWidth, kThumbnailHeight});
}

PictureView ViewOf(const Thumbnail& thumbnail) {
  if (thumbnail.empty()) return {};
  return {thumbnail.data(), kThumbnailWidth * sizeof(uint32_t), kThumbnailWidth, kThumbnailHeight};
}

void WriteSlotThumbnail(int slot, const Thumbnail& thumbnail) {
  const std::string path = ThumbnailPath(slot);
  if (path.empty()) return;
  if (path.size() > kMaxPathLength) {
    std::fprintf(stderr, "[saves] slot %d thumbnail path too long\n", slot);
    return;
  }
  ByteArray file = ThumbnailHeader();
  Append(file, AsBytes(thumbnail.data(), thumbnail.size() * sizeof(uint32_t)));
  // An empty thumbnail skips the store. A failed store removes the old file as well, which would
  // otherwise be shown for the new state.
  if (thumbnail.empty() || !recomp_atomic_file_store(path, file)) platform::RemoveFile(path);
}

Thumbnail ReadSlotThumbnail(int slot) {
  const ByteArray header = ThumbnailHeader();
  const std::optional<ByteArray> file = ReadFileBytes(ThumbnailPath(slot));
  // The least size is 12 header bytes and 128 * 112 * 4 = 57344 pixel bytes, 57356 in all. The
  // size test has to come first, because std::equal() reads a header's length from the file.
  if (!file || file->size() < header.size() + kThumbnailBytes ||
      !std::equal(header.begin(), header.end(), file->begin()))
    return {};
  Thumbnail thumbnail(kThumbnailPixels);
  std::memcpy(thumbnail.data(), file->data() + header.size(), kThumbnailBytes);
  return thumbnail;
}

std::optional<std::time_t> SlotSavedAt(int slot) {
  const std::string path = RtlSaveSlotPath(slot);
  // An unknown size counts like zero bytes: the slot is empty.
  if (platform::FileSize(path).value_or(0) == 0) return std::nullopt;
  return platform::ModificationTime(path);
}
