/*
 * Holds the state of the save-state menu and carries out its loads and saves. Pad and key input
 * change `s_menu` and drop the cached image, which the next image request then draws again.
 * Writing a slot and reporting a failure also work while the menu is closed. The chord poll and
 * the navigation share `previous_buttons`, so buttons held across opening do not count as new
 * presses.
 */
#include "host/overlay/savestate_menu.h"

#include <SDL3/SDL_keycode.h>

#include <algorithm>
#include <utility>

#include "host/overlay/auto_repeat.h"
#include "host/overlay/osd.h"
#include "host/overlay/savestate_panel.h"
#include "host/overlay/slot_files.h"
#include "host/overlay/theme.h"
#include "machine/pads/joypad.h"
#include "machine/snapshot/saves.h"
#include "machine/snapshot/snapshot.h"
#include "util/text.h"

namespace {

constexpr uint32_t kMenuChord = kJoypadSelect | kJoypadR;

// The place in this list is the slot: the 1 key selects slot 0, the 0 key slot 9 and Q slot 12.
constexpr SDL_Keycode kSlotKeys[kMenuSlots] = {SDLK_1,     SDLK_2,      SDLK_3, SDLK_4, SDLK_5,
                                               SDLK_6,     SDLK_7,      SDLK_8, SDLK_9, SDLK_0,
                                               SDLK_MINUS, SDLK_EQUALS, SDLK_Q};

struct {
  bool open = false;
  int selection = 0;
  std::string status;
  uint32_t previous_buttons = 0;
  AutoRepeat repeat;

  PictureView (*compose)() = nullptr;
  Thumbnail live_thumbnail;

  std::vector<uint32_t> pixels;
  PictureView image;  // None when it must be drawn again.
} s_menu;

// Numbered slots are counted from 1 for the player; the quick slot has words of its own.
std::string SlotText(int slot, const char* numbered, const char* quick) {
  return slot == kQuickSaveSlot ? quick : Format(numbered, slot + 1);
}

void SetStatus(std::string status) {
  s_menu.status = std::move(status);
  s_menu.image = {};
}

void Select(int slot) {
  s_menu.selection = slot;
  SetStatus("");
}

void SaveSelection() {
  const int slot = s_menu.selection;
  if (!snes_savestate_menu_write_slot(slot))
    return SetStatus(SlotText(slot, "SAVE FAILED: SLOT %02d", "QUICK SAVE FAILED"));
  SetStatus(SlotText(slot, "SAVED SLOT %02d", "QUICK STATE SAVED"));
  snes_osd_push(SlotText(slot, "Slot %d saved", "Quick state saved"));
}

// An empty path counts as a failed load, not as an empty slot. The menu closes only after a
// successful load; otherwise it stays open and shows the reason.
void LoadSelection() {
  const int slot = s_menu.selection;
  const std::string path = RtlSaveSlotPath(slot);
  if (!path.empty() && !SlotSavedAt(slot)) {
    SetStatus(SlotText(slot, "SLOT %02d IS EMPTY", "QUICK SLOT IS EMPTY"));
    snes_savestate_menu_report_failed_load(slot);
  } else if (path.empty() || !RtlLoadSnapshot(path)) {
    SetStatus(SlotText(slot, "LOAD FAILED: SLOT %02d", "QUICK LOAD FAILED"));
  } else {
    snes_osd_push(SlotText(slot, "Slot %d loaded", "Quick state loaded"));
    snes_savestate_menu_close();
  }
}

// True only on the poll where both buttons come to be held, whichever was first. Holding them on
// does not make it true again.
bool ChordCompleted(uint32_t buttons, uint32_t previous) {
  return (buttons & kMenuChord) == kMenuChord && (previous & kMenuChord) != kMenuChord;
}

}  // namespace

bool snes_savestate_menu_write_slot(int slot) {
  if (slot < 0) return false;
  // The old picture goes before the state changes, so that a crash between the two files never
  // leaves it beside a state that it does not show. A state that was not replaced keeps it.
  const Thumbnail old_thumbnail = ReadSlotThumbnail(slot);
  WriteSlotThumbnail(slot, {});
  if (!RtlSaveLoad(SaveLoadOp::kSave, slot)) {
    WriteSlotThumbnail(slot, old_thumbnail);
    return false;
  }
  // With a compose function the picture is taken now; otherwise the last frame noted while the
  // menu was closed is used.
  if (s_menu.compose) TakeThumbnail(s_menu.compose(), s_menu.live_thumbnail);
  WriteSlotThumbnail(slot, s_menu.live_thumbnail);
  // The cached panel may still show the slot as it was before the save.
  s_menu.image = {};
  return true;
}

void snes_savestate_menu_report_failed_save(int slot) {
  snes_osd_push(SlotText(slot, "Slot %d save FAILED", "Quick save FAILED"));
}

void snes_savestate_menu_report_failed_load(int slot) {
  snes_osd_push(SlotSavedAt(slot) ? SlotText(slot, "Slot %d load FAILED", "Quick load FAILED")
                                  : SlotText(slot, "Slot %d empty", "Quick slot is empty"));
}

void snes_savestate_menu_set_compose(PictureView (*compose)()) { s_menu.compose = compose; }

void snes_savestate_menu_note_frame(const PictureView& frame) {
  // Stops while the menu is open, so the thumbnail stays that of the last frame before it opened.
  if (!s_menu.open) TakeThumbnail(frame, s_menu.live_thumbnail);
}

bool snes_savestate_menu_open(uint32_t buttons) {
  if (s_menu.open) return false;
  s_menu.open = true;
  // Buttons held at this moment count as old, so an A still down does not load a slot at once.
  s_menu.previous_buttons = buttons;
  s_menu.repeat = {};
  // Also drops the cached image, so a reopened menu is drawn from the current slots.
  SetStatus("");
  return true;
}

bool snes_savestate_menu_poll_chord(uint32_t buttons) {
  return ChordCompleted(buttons, std::exchange(s_menu.previous_buttons, buttons));
}

void snes_savestate_menu_close() { s_menu.open = false; }

bool snes_savestate_menu_is_open() { return s_menu.open; }

void snes_savestate_menu_poll_nav(uint32_t buttons, uint64_t now_ms) {
  // Updated before the check for an open menu, so that the next poll compares with these buttons
  // either way.
  const uint32_t previous = std::exchange(s_menu.previous_buttons, buttons);
  if (!s_menu.open) return;
  const uint32_t pressed = buttons & ~previous;
  // When several buttons arrive in one poll, closing wins over loading, and loading over saving.
  // The chord that opens the menu also closes it.
  if (pressed & kJoypadB || ChordCompleted(buttons, previous)) return snes_savestate_menu_close();
  if (pressed & kJoypadA) return LoadSelection();
  if (pressed & kJoypadX) return SaveSelection();
  const int direction = HeldDirection(buttons, kJoypadUp, kJoypadDown);
  // Adding kMenuSlots keeps the sum from going negative: from slot 0, a step of -1 lands on the
  // last slot.
  if (s_menu.repeat.Poll(direction, now_ms))
    Select((s_menu.selection + direction + kMenuSlots) % kMenuSlots);
}

void snes_savestate_menu_handle_key(uint32_t sdl_key, bool repeat) {
  if (!s_menu.open || repeat) return;
  if (sdl_key == SDLK_BACKSPACE || sdl_key == SDLK_ESCAPE) return snes_savestate_menu_close();
  const auto key = std::ranges::find(kSlotKeys, sdl_key);
  // A slot key only moves the selection; loading and saving are left to the pad buttons.
  if (key != std::end(kSlotKeys)) Select(static_cast<int>(key - kSlotKeys));
}

PictureView snes_savestate_menu_overlay_image() {
  if (!s_menu.open) return {};
  if (!s_menu.image) {
    const Canvas canvas = CanvasOver(s_menu.pixels, theme::kMenuWidth, theme::kMenuHeight);
    DrawSavestatePanel(canvas, s_menu.selection, s_menu.status);
    s_menu.image = canvas;
  }
  return s_menu.image;
}
