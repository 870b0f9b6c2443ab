/*
 * Draws the save-state menu from top to bottom: background, title band, three cards and the button
 * hints with a status line. Nothing is remembered between calls, since the selection and the
 * status come in as arguments and each card asks for its slot's date and thumbnail again. A slot
 * just saved therefore shows its new date in the next picture without any notice to this code.
 */
#include "host/overlay/savestate_panel.h"

#include <algorithm>

#include "host/overlay/slot_files.h"
#include "host/overlay/theme.h"
#include "platform/clock.h"
#include "util/text.h"

namespace {

constexpr uint32_t kBackground = 0xFF0F1118;
constexpr uint32_t kHint = 0xFFB8BDC8;
constexpr uint32_t kFaint = 0xFF7F8796;
constexpr int kCards = 3;

std::string DateText(std::optional<std::time_t> saved_at) {
  if (!saved_at) return "NEW SLOT";
  const std::tm time = platform::LocalTime(*saved_at);
  return Format("%04d-%02d-%02d %02d:%02d", time.tm_year + 1900, time.tm_mon + 1, time.tm_mday,
                time.tm_hour, time.tm_min);
}

// An empty thumbnail does not mean an empty slot, so `saved` picks the words on the plain box:
// SAVED for a state without a picture, NEW for an unused slot.
void DrawPicture(const Canvas& canvas, int top, const Thumbnail& thumbnail, bool saved) {
  const Rect box = {108, top + 3, 116, 100};
  if (thumbnail.empty()) {
    snes_ovl_fill_rect(canvas, box, 0xFF242A35);
    snes_ovl_draw_text(canvas, 142, top + 46, saved ? "SAVED" : "NEW",
                       saved ? 0xFF9AA3B2 : 0xFF707887);
  } else {
    snes_ovl_copy_rect(canvas, ViewOf(thumbnail), box);
  }
  snes_ovl_stroke_rect(canvas, box, 0xFF3A4352);
}

// Slots count from 0 but are shown from 1, so slot 0 reads "SLOT 01". The quick slot has no
// number.
void DrawCard(const Canvas& canvas, int top, int slot, bool selected) {
  const Rect card = {20, top, 472, 106};
  snes_ovl_fill_rect(canvas, card, selected ? theme::kSelection : 0xFF191D27);
  snes_ovl_stroke_rect(canvas, card, selected ? theme::kAccent : 0xFF303746);
  const std::string name = slot == kQuickSaveSlot ? "QUICK" : Format("SLOT %02d", slot + 1);
  snes_ovl_draw_text(canvas, 32, top + 14, name, selected ? theme::kAccent : theme::kText);

  const std::optional<std::time_t> saved_at = SlotSavedAt(slot);
  DrawPicture(canvas, top, ReadSlotThumbnail(slot), saved_at.has_value());
  snes_ovl_draw_text(canvas, 242, top + 42, DateText(saved_at),
                     selected ? theme::kWhite : theme::kValue);
  if (selected) snes_ovl_draw_text(canvas, 420, top + 84, "SELECT", theme::kAccent);
}

void DrawFooter(const Canvas& canvas, std::string_view status) {
  snes_ovl_fill_rect(canvas, {0, 388, canvas.width, 60}, theme::kBand);
  snes_ovl_draw_button(canvas, 20, 398, 'A', theme::kButtonA);
  snes_ovl_draw_text(canvas, 44, 402, "LOAD", theme::kText);
  snes_ovl_draw_button(canvas, 116, 398, 'X', theme::kButtonX);
  snes_ovl_draw_text(canvas, 140, 402, "SAVE", theme::kText);
  snes_ovl_draw_button(canvas, 212, 398, 'B', theme::kButtonB);
  snes_ovl_draw_text(canvas, 236, 402, "BACK", theme::kText);
  snes_ovl_draw_text(canvas, 316, 402, "UP DOWN SLOT", kFaint);
  snes_ovl_draw_text(canvas, 20, 422, "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  Q QUICK",
                     kHint);
  snes_ovl_draw_text(canvas, 20, 436, status, theme::kAccent);
}

}  // namespace

void DrawSavestatePanel(const Canvas& canvas, int selection, std::string_view status) {
  snes_ovl_fill_rect(canvas, {0, 0, canvas.width, canvas.height}, kBackground);
  snes_ovl_fill_rect(canvas, {0, 0, canvas.width, 40}, theme::kBand);
  snes_ovl_draw_text(canvas, 20, 12, "SAVE STATES", theme::kAccent, 2);
  snes_ovl_draw_text(canvas, 384, 16, "SELECT+R MENU", kHint);

  // Keeps the selection on the middle card except at the two ends, where the clamp keeps all three
  // cards on real slots. With 13 slots, selection 5 shows 4 to 6, selection 0 shows 0 to 2, and
  // selection 12 shows 10 to 12.
  const int first = std::clamp(selection - 1, 0, kMenuSlots - kCards);
  snes_ovl_draw_text(canvas, 20, 42,
                     Format("%02d-%02d / %02d", first + 1, first + kCards, kMenuSlots), kFaint);
  // Cards start at 52, 164 and 276 and are 106 high, so the last ends at 382, just above the
  // footer at 388.
  for (int card = 0; card < kCards; ++card)
    DrawCard(canvas, 52 + 112 * card, first + card, first + card == selection);
  DrawFooter(canvas, status);
}
