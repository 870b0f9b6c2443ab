/*
 * Formats local time in a 64-byte buffer; strftime returns 0 when the text does not fit, which
 * gives an empty string.
 */
#include "platform/clock.h"

namespace platform {

std::string FormatLocalTime(const char* format, std::time_t time) {
  const std::tm fields = LocalTime(time);
  char text[64];
  return {text, std::strftime(text, sizeof text, format, &fields)};
}

}  // namespace platform
