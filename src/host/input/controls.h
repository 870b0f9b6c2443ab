// Merges keyboard, pads and sticks into what the console's controller ports see.
//
// The input word holds player 1 in bits 0-11, player 2 in bits 12-23, the game's input actions in
// bits 24-26, and which ports are connected in bits 30 and 31.
#pragma once

#include <cstdint>
#include <string_view>

// The players' part of this frame's input word. Once per frame: it also performs quick save and
// quick load, and withholds the buttons that closed an overlay until they are released.
uint32_t TakeLocalInput();

// What drives an overlay: the buttons of players 1 and 2 and player 1's stick.
uint32_t HeldButtons();

// Keeps what is held now away from the game until it is released.
void WithholdHeldButtons();

// HeldButtons() without those that are being withheld.
uint32_t GuestButtons();

// The bit of "b", "y", "select", "start", "up", "down", "left", "right", "a", "x", "l" or "r" in a
// controller word; 0 for any other text.
uint16_t ControllerButtonNamed(std::string_view name);

// The input word after the mods' input transforms.
uint32_t ModTransformInputs(uint32_t input_word);

// Writes seats 3 to 8 into the machine's multitap pads, before frame `frame` runs.
void PushExtraSeats(uint32_t frame);

// Bits 30 and 31 of the input word.
uint32_t GetActiveControllers();
