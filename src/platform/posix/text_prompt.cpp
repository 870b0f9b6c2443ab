#include "platform/text_prompt.h"

namespace platform {

// No dialog program is sure to be installed.
bool StartTextPrompt(const std::string&, const std::string&, const std::string&) { return false; }

}  // namespace platform
