// How config.ini and keybinds.ini number keys and pad controls.
//
// A key binding is 0 (none), an SDL scancode 1..511, or 513..517 for mouse buttons 1..5.
// A pad binding is 0 (none); 1..32 for button n - 1; 100..111 for axis (n - 100) / 2, pushed
// negative when n is even; or 1000 plus a mask of buttons that must all be held.
#pragma once

#include <cstdint>

constexpr int kScancodeBindingEnd = 512;
constexpr int kFirstMouseBinding = 513;
constexpr int kMouseButtons = 5;

constexpr int kFirstAxisBinding = 100;
constexpr int kChordBindingBase = 1000;
constexpr int kPadAxes = 6;

constexpr bool IsScancodeBinding(int binding) {
  return binding > 0 && binding < kScancodeBindingEnd;
}
constexpr bool IsMouseBinding(int binding) {
  return binding >= kFirstMouseBinding && binding < kFirstMouseBinding + kMouseButtons;
}
constexpr bool IsButtonBinding(int binding) { return binding >= 1 && binding <= 32; }
constexpr bool IsAxisBinding(int binding) {
  return binding >= kFirstAxisBinding && binding < kFirstAxisBinding + 2 * kPadAxes;
}
constexpr bool IsChordBinding(int binding) { return binding > kChordBindingBase; }

// A gamepad's buttons, in SDL's order, then the triggers.
enum PadButton : uint8_t {
  kPadA,
  kPadB,
  kPadX,
  kPadY,
  kPadBack,
  kPadGuide,
  kPadStart,
  kPadL3,
  kPadR3,
  kPadL1,
  kPadR1,
  kPadDpadUp,
  kPadDpadDown,
  kPadDpadLeft,
  kPadDpadRight,
  kPadL2,
  kPadR2,
  kPadButtonCount,
};

constexpr uint32_t PadButtonBit(int button) { return uint32_t{1} << button; }
