// A held direction acts at once, again after 350 ms, and from then on every 90 ms.
#pragma once

#include <cstdint>

class AutoRepeat {
 public:
  // `direction` is what is held now, 0 for nothing. True when it should act.
  bool Poll(int direction, uint64_t now_ms) {
    if (direction != direction_) {
      *this = {};
      direction_ = direction;
      next_ms_ = now_ms + kDelayMs;
      return direction != 0;
    }
    if (direction == 0 || now_ms < next_ms_) return false;
    next_ms_ = now_ms + kPeriodMs;
    ++repeats_;
    return true;
  }

  int direction() const { return direction_; }
  int repeats() const { return repeats_; }  // 0 for the press itself.

 private:
  static constexpr uint64_t kDelayMs = 350, kPeriodMs = 90;

  int direction_ = 0;
  int repeats_ = 0;
  uint64_t next_ms_ = 0;
};

// +1 while the `plus` button is held, else -1 while the `minus` button is, else 0.
constexpr int HeldDirection(uint32_t buttons, uint32_t minus, uint32_t plus) {
  return buttons & plus ? 1 : buttons & minus ? -1 : 0;
}
