// The widescreen picture: how wide a frame is, and what goes into its margins.
//
// On the field the margins are rebuilt from the game's map data (margins.h) and its sprites live on
// in them (sprite_cull.h). Beside a battle they are a blur of its ground (battle_sides.h).
// Everywhere else they stay black.
#pragma once

struct GameMod;

// The descriptor's hooks.
const GameMod* ZorWideMod();
void ZorWideAfterConfig();
void ZorWidePrepareFrame(int drawable_width, int drawable_height, int* width, int* height);

void ZorWideOnMachineReady();
void ZorWideDrawPpuFrame();
