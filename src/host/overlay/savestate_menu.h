// The save-state menu: twelve slots and the quick slot, as cards with a thumbnail and a date.
//
// Every slot is saved through snes_savestate_menu_write_slot(), so that each has its thumbnail. The
// rest is for the overlay loop, which feeds the open menu pad buttons and keys.
#pragma once

#include <cstdint>

#include "host/overlay/canvas.h"

// Saves the state and its thumbnail.
[[nodiscard]] bool snes_savestate_menu_write_slot(int slot);

// Toasts that tell the player why a slot did not save or load.
void snes_savestate_menu_report_failed_save(int slot);
void snes_savestate_menu_report_failed_load(int slot);

// Thumbnails come from the composer when it has a picture, else from the last frame noted.
void snes_savestate_menu_set_compose(PictureView (*compose)());
void snes_savestate_menu_note_frame(const PictureView& frame);

// `buttons` are held already and do not act inside. False when the menu was open.
bool snes_savestate_menu_open(uint32_t buttons);

// True when Select and R, the chord that asks for the menu, have come to be held together.
bool snes_savestate_menu_poll_chord(uint32_t buttons);

void snes_savestate_menu_close();
bool snes_savestate_menu_is_open();

void snes_savestate_menu_poll_nav(uint32_t buttons, uint64_t now_ms);
void snes_savestate_menu_handle_key(uint32_t sdl_key, bool repeat);

// 512 x 448 while open.
PictureView snes_savestate_menu_overlay_image();
