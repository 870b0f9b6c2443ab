/*
 * Crashes on purpose; volatile keeps the compiler from dropping the store.
 */
#include "platform/crash.h"

__attribute__((no_sanitize("undefined"))) void platform::RaiseAccessViolation() {
  volatile uint32_t* volatile nowhere = nullptr;
  *nowhere = 0;
}
