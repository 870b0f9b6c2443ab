// The presenters that [Graphics] Renderer can name, and which of them this run gets.
#pragma once

#include <cstddef>
#include <span>
#include <string>

struct RendererEntry {
  std::string id;
  std::string label;
};

// "auto", "opengl", then SDL's own render drivers; twelve at most.
std::span<const RendererEntry> RendererEnumerate();

// The entry that the configuration asks for; 0, with a warning, when this build lacks it.
size_t RendererChoice();

// Sets this run's output method from an entry. The player's file keeps what it says.
void RendererApply(size_t index);
