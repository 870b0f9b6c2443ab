// A game's slow work before its first frame, run on a thread behind a small progress window.
#pragma once

#include <string>

// Returns when the work is done. False when the player closed the window meanwhile, and so does not
// want the game to start. With `quiet` there is no window.
[[nodiscard]] bool SnesHostPrepareContent(const char* title, const std::string& image_path,
                                          void (*work)(const char* image_path), bool quiet);
