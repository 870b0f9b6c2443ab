// The save-state menu's picture: three slots at a time, as they are on disk.
#pragma once

#include <string_view>

#include "host/overlay/canvas.h"
#include "machine/snapshot/saves.h"

constexpr int kMenuSlots = kQuickSaveSlot + 1;

void DrawSavestatePanel(const Canvas& canvas, int selection, std::string_view status);
