// Debug shots of the widescreen picture, for comparing margins with what scrolls into view later.
//
// ZOR_WS_SHOT names the frames: "all", or numbers separated by commas, where "+n" counts from the
// first frame drawn. Each gives ws-<n>.txt (the camera) and ws-<n>.ppm in ZOR_WS_SHOT_DIR, and with
// ZOR_WS_SHOT_TILES ws-<n>.tiles.
#pragma once

#include "game/widescreen/margins.h"

void ShotMaybe(const Ppu& ppu, const Margins& margins);
