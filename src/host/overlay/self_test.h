// The overlays' self-tests, which switches turn on: they drive the real menus in the real loop.
#pragma once

#include <cstdint>

// OVERLAY_SELFTEST_PAD: a virtual gamepad opens, steers and closes the overlays.
void OverlaySelftestPadAttach();                  // Before OpenAllGamepads().
void OverlaySelftestPadMainTick(uint32_t frame);  // Each loop iteration, after the events.
bool OverlaySelftestPadFailed();

// For the overlay loops.
enum class SelftestOverlay { kSavestateMenu, kRewind };
void OverlaySelftestPadTick(SelftestOverlay overlay, uint32_t pump);

// OVERLAY_SELFTEST, OVERLAY_SELFTEST_LOADAT and INGAME_LAUNCHER_SELFTEST.
void RunOverlaySelftests(uint32_t frame);
