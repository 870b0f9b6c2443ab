// A GLSL preset as its files describe it: a chain of passes, lookup textures and parameters.
//
// Reading needs no OpenGL; glsl_shader.h builds and draws the result. Problems go to standard
// error.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

enum class GlslScaleType { kUnset, kSource, kViewport, kAbsolute };
enum class GlslWrap { kClampToBorder, kClampToEdge, kRepeat };

struct GlslScale {
  GlslScaleType type = GlslScaleType::kUnset;
  float factor = 1;
};

struct GlslPass {
  std::string path;    // as the preset has it
  std::string source;  // with its includes in place and its parameters taken out
  GlslScale scale_x, scale_y;
  bool float_framebuffer = false;
  bool srgb_framebuffer = false;
  uint32_t frame_count_modulus = 0;  // 0: none

  // How the pass samples its input.
  std::optional<bool> linear;
  bool mipmap_input = false;
  GlslWrap wrap = GlslWrap::kClampToBorder;
};

struct GlslLut {
  std::string name;  // of its sampler
  std::string path;  // ready to open; empty: none
  bool linear = false;
  bool mipmap = false;
  GlslWrap wrap = GlslWrap::kClampToBorder;
};

struct GlslParameter {
  std::string name;
  bool set_by_preset = false;
  float value = 0, min = 0, max = 0;
};

struct GlslPreset {
  std::vector<GlslPass> passes;
  std::vector<GlslLut> luts;
  std::vector<GlslParameter> parameters;
};

// Reads a .glslp preset with its sources, or a lone .glsl source as a preset of one pass.
[[nodiscard]] std::optional<GlslPreset> ReadGlslPreset(const std::string& path);

// A path in "assets/shaders/" names a shipped file, if there is one beside the executable.
std::string LocateShaderFile(const std::string& path);
