// A GLSL preset (glsl_preset.h) on the GPU. Each pass draws into a texture that the next one reads,
// and the last into the window.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "video/gl.h"
#include "video/glsl_preset.h"

class GlslShader {
 public:
  // Null, after saying why, unless every pass builds.
  [[nodiscard]] static std::unique_ptr<GlslShader> CreateFromFile(const std::string& path);
  ~GlslShader();

  // Draws into `area` of the bound framebuffer. `linear` is the filter of a last pass without one.
  void DrawPasses(GlTextureRef input, const gl::Rect& area, bool linear);
  // The same, as one frame of a sequence: it is counted, and kept if a pass looks back.
  void Render(GlTextureRef input, const gl::Rect& area, bool linear);

  int PassCount() const;

 private:
  struct Pass;

  explicit GlslShader(GlslPreset preset);
  bool AddPass(const GlslPass& settings);
  void BindInputs(const Pass& pass, size_t index, GlTextureRef source, GlTextureRef input);
  void Remember(GlTextureRef input);

  GlslPreset preset_;
  std::vector<Pass> passes_;
  std::vector<gl::Texture> luts_;
  std::vector<gl::Texture> history_;  // Copies of earlier inputs, the latest first.
  gl::TextureCopier copier_;
  gl::Buffer quad_;
  int max_size_;
  uint32_t frame_count_ = 0;
};
