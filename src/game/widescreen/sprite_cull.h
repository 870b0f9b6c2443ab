// The game stops drawing an object 64 pixels beyond its picture. Three hooks move that limit out
// with the margins.
#pragma once

// By so many columns on each side; 0 disarms the hooks. ZOR_WS_CULL_OFF keeps it at 0.
void WidenSpriteCull(int side);
