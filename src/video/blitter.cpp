/*
 * Draws textured or white rectangles with OpenGL by setting the viewport to the target area and
 * filling it with one quad. Build() must succeed first, as it links both programs, looks up their
 * uniforms and fills the vertex buffer. Draw() and Flash() then choose a program and its uniforms
 * and end in DrawQuad(), which leaves no program in use.
 */
#include "video/blitter.h"

#include <cstddef>
#include <cstdio>

#include "video/shaders/sources.h"

namespace {

struct Vertex {
  float position[3];
  float corner[2];
};
// In triangle strip order. The corner's second number is 0 at the top of the viewport, so the
// first row of the texture lands there.
constexpr Vertex kVertices[] = {
    {{-1, 1, 0}, {0, 0}}, {{-1, -1, 0}, {0, 1}}, {{1, 1, 0}, {1, 0}}, {{1, -1, 0}, {1, 1}}};

bool Succeeded(const gl::BuildResult& result) {
  if (!result.ok) printf("%.512s\n", result.log.c_str());
  return result.ok;
}

bool BuildProgram(gl::Program& program, const char* fragment_source) {
  return Succeeded(program.AddStage(GL_VERTEX_SHADER, shaders::quad)) &&
         Succeeded(program.AddStage(GL_FRAGMENT_SHADER, fragment_source)) &&
         Succeeded(program.Link());
}

void DescribeAttribute(GLuint index, GLint floats, size_t offset) {
  gl::VertexAttribPointer(index, floats, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offset));
  gl::EnableVertexAttribArray(index);
}

}  // namespace

bool Blitter::Build() {
  if (!BuildProgram(blit_, shaders::blit) || !BuildProgram(flash_, shaders::flash)) return false;
  exact_nearest_ = blit_.Uniform("exactNearest");
  nearest_viewport_ = blit_.Uniform("nearestViewport");
  colour_ = flash_.Uniform("color");

  // The vertex array remembers the buffer and layout of both attributes, so DrawQuad() binds
  // nothing else.
  gl::BindVertexArray(quad_);
  gl::BindBuffer(GL_ARRAY_BUFFER, vertices_);
  gl::BufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
  DescribeAttribute(0, 3, offsetof(Vertex, position));
  DescribeAttribute(1, 2, offsetof(Vertex, corner));
  return true;
}

void Blitter::Draw(GlTextureRef picture, const gl::Rect& area, Filter filter) {
  gl::BindTexture(GL_TEXTURE_2D, picture.name);
  // The filter is stored in the texture itself, so it is set on each draw and stays after it.
  gl::SetSampling(filter == Filter::kLinear ? GL_LINEAR : GL_NEAREST);
  gl::UseProgram(blit_);
  gl::Uniform1i(exact_nearest_, filter == Filter::kExactNearest);
  gl::Uniform4i(nearest_viewport_, area.x, area.y, area.w, area.h);
  DrawQuad(area);
}

void Blitter::DrawOver(GlTextureRef overlay, const gl::Rect& area) {
  gl::Enable(GL_BLEND);
  // The colours already contain their alpha, so they are added at full weight.
  gl::BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  Draw(overlay, area, Filter::kNearest);
  gl::Disable(GL_BLEND);
}

void Blitter::Flash(const gl::Rect& area, float opacity) {
  gl::Enable(GL_BLEND);
  gl::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl::UseProgram(flash_);
  // With an opacity of 0.25, the result is a quarter white and three quarters what was there.
  gl::Uniform4f(colour_, 1, 1, 1, opacity);
  DrawQuad(area);
  gl::Disable(GL_BLEND);
}

void Blitter::DrawQuad(const gl::Rect& area) {
  gl::SetViewport(area);
  gl::BindVertexArray(quad_);
  gl::DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gl::UseProgram(0);
}
