// Slang shader presets, run by librashader, and the two settings rows for their parameters.
//
// At most one preset runs. Failures are printed and shown as a toast, and leave none running. Main
// thread only, with the presenter's context current.
#pragma once

#include <cstdint>
#include <string>

#include "video/renderer.h"

// Replaces the running preset. Returns whether the new one runs.
bool SnesSlang_Load(const std::string& path);
void SnesSlang_Unload();
bool SnesSlang_Active();

// Draws a texture into `area` (rows from the bottom) of the bound framebuffer. False when nothing
// was drawn.
[[nodiscard]] bool SnesSlang_Render(uint32_t texture, int width, int height, const Viewport& area);

void SnesSlang_RegisterSettings();
