// The presenter's own drawing: a texture, or a wash of white, over a rectangle of the window.
#pragma once

#include "video/gl.h"

class Blitter {
 public:
  enum class Filter { kNearest, kExactNearest, kLinear };

  // False, after printing the driver's log, when the programs do not build.
  [[nodiscard]] bool Build();

  // The picture's first row goes to the top.
  void Draw(GlTextureRef picture, const gl::Rect& area, Filter filter);
  // Lays premultiplied pixels over what is there.
  void DrawOver(GlTextureRef overlay, const gl::Rect& area);
  void Flash(const gl::Rect& area, float opacity);

 private:
  void DrawQuad(const gl::Rect& area);

  gl::Program blit_, flash_;
  gl::VertexArray quad_;
  gl::Buffer vertices_;
  GLint exact_nearest_ = -1, nearest_viewport_ = -1, colour_ = -1;
};
