// What the disk holds for a save-state slot besides the state: its date and its thumbnail.
//
// A thumbnail lies beside the state as "<state>.thumb": "STHB", the width and the height as 32-bit
// numbers, and the pixels.
#pragma once

#include <ctime>
#include <optional>

#include "host/overlay/canvas.h"

constexpr int kThumbnailWidth = 128;
constexpr int kThumbnailHeight = 112;

// Empty, or 128 x 112 opaque pixels.
using Thumbnail = std::vector<uint32_t>;

// Reduces a picture of any size.
void TakeThumbnail(const PictureView& picture, Thumbnail& thumbnail);
PictureView ViewOf(const Thumbnail& thumbnail);

// Replaces the thumbnail crash-safe. With an empty thumbnail the old one, which shows another
// state, is removed.
void WriteSlotThumbnail(int slot, const Thumbnail& thumbnail);
Thumbnail ReadSlotThumbnail(int slot);

// Nothing when the slot is empty.
std::optional<std::time_t> SlotSavedAt(int slot);
