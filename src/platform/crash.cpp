#include "platform/crash.h"

[[gnu::no_sanitize("undefined")]] void platform::RaiseAccessViolation() {
  volatile uint32_t* volatile nowhere = nullptr;
  *nowhere = 0;
}
