// A battle's ground is only 256 pixels wide. Beside it the margins show a dim, soft blur of it, or
// nothing, as the player chooses.
#pragma once

#include "ppu/ppu.h"

void AddBattleSidesSetting();

// For each line as it is drawn, and then once for the frame.
void NoteBattleGroundLine(const Ppu& ppu, int line);
void FinishBattleSides(const Ppu& ppu, bool margins_rebuilt);

// Whether the last finished frame showed a battle.
bool BattleOnScreen();
