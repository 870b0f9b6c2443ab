// Playing in another language, by way of a fan translation's patch in the `languages` folder.
//
// The patch is applied to a copy of the image and the result proven by its SHA-256. Then the bytes
// that differ go into the live ROM, except where the patch changes code in ways that the port does
// itself. Compiled routines whose bytes changed are withdrawn. Each language has its own saves.
#pragma once

#include "util/bytes.h"

void ZorLangOnRomLoaded(ByteSpan file);
// Whether the image that the host read is the game's: the one release, or that release with one of
// the translations applied already. Any other image keeps the game's hooks disarmed.
bool ZorImageIsTheGame();
// After the cartridge is loaded and before the first reset. Every failure means English.
void ZorLangApply();
void ZorLangOnMachineReady();
