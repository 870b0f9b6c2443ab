// Asks the user for a line of text, in a dialog that belongs to another process, so that the
// program runs on meanwhile.
#pragma once

#include <string>

namespace platform {

// The answer, if one is given, is written to `answer_path` as UTF-8, perhaps behind a byte-order
// mark. False when no dialog can be shown, which on Linux is always.
[[nodiscard]] bool StartTextPrompt(const std::string& title, const std::string& question,
                                   const std::string& answer_path);

}  // namespace platform
