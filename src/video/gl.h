// OpenGL 3.3 core: its entry points as gl::Name(), and owners for its objects.
//
// Everything here needs a current context, and gl::Load() to have been called on it. Internal to
// video/.
#pragma once

#define GL_GLEXT_PROTOTYPES  // Only for their types: nothing links against OpenGL.
#include <SDL3/SDL_opengl.h>

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "video/renderer.h"

// A picture on the GPU that somebody else owns. Its first row is at texture coordinate 0.
struct GlTextureRef {
  GLuint name = 0;
  int width = 0;
  int height = 0;
};

// clang-format off
#define GL_ENTRY_POINTS(X)                                                                         \
  X(ActiveTexture) X(AttachShader) X(BindBuffer) X(BindFramebuffer) X(BindSampler) X(BindTexture)  \
  X(BindVertexArray) X(BlendFunc) X(BlitFramebuffer) X(BufferData) X(CheckFramebufferStatus)       \
  X(Clear) X(ClearColor) X(ColorMask) X(CompileShader) X(CreateProgram) X(CreateShader)            \
  X(DeleteBuffers) X(DeleteFramebuffers) X(DeleteProgram) X(DeleteQueries) X(DeleteShader)         \
  X(DeleteTextures) X(DeleteVertexArrays) X(Disable) X(DisableVertexAttribArray) X(DrawArrays)     \
  X(Enable) X(EnableVertexAttribArray) X(Finish) X(FramebufferTexture2D) X(GenBuffers)             \
  X(GenFramebuffers) X(GenQueries) X(GenTextures) X(GenVertexArrays) X(GenerateMipmap)             \
  X(GetAttribLocation) X(GetBooleanv) X(GetError) X(GetIntegerv) X(GetProgramInfoLog)              \
  X(GetProgramiv) X(GetQueryObjectui64v) X(GetQueryiv) X(GetShaderInfoLog) X(GetShaderiv)          \
  X(GetString) X(GetUniformLocation) X(IsEnabled) X(LinkProgram) X(PixelStorei) X(QueryCounter)    \
  X(ReadPixels) X(Scissor) X(ShaderSource) X(TexImage2D) X(TexImage3D) X(TexParameteri)            \
  X(TexSubImage2D) X(TexSubImage3D) X(Uniform1f) X(Uniform1i) X(Uniform2f) X(Uniform2i)            \
  X(Uniform4f) X(Uniform4i) X(UniformMatrix4fv) X(UseProgram) X(VertexAttribPointer) X(Viewport)
// clang-format on

namespace gl {

// Window rectangles in video/ are already turned to count rows from the bottom, as OpenGL does.
using Rect = ::Viewport;

#define GL_DECLARE(name) inline decltype(&::gl##name) name;
GL_ENTRY_POINTS(GL_DECLARE)
#undef GL_DECLARE

// False when the context is older than 3.3 or lacks an entry point.
[[nodiscard]] bool Load();
bool VersionAtLeast(int major, int minor);

GLint Integer(GLenum name);
const char* Text(GLenum name);  // Null when the driver has none.
// Discards the pending errors and counts them, up to 16.
unsigned ClearErrors();

// Owns one object of the kind that `Create` and `Delete` handle.
template <auto& Create, auto& Delete>
class Object {
 public:
  Object() { Create(1, &name_); }
  Object(Object&& other) noexcept : name_(std::exchange(other.name_, 0)) {}
  Object& operator=(Object&& other) noexcept {
    std::swap(name_, other.name_);
    return *this;
  }
  ~Object() { Delete(1, &name_); }

  operator GLuint() const { return name_; }

 private:
  GLuint name_ = 0;
};
using Buffer = Object<GenBuffers, DeleteBuffers>;
using Framebuffer = Object<GenFramebuffers, DeleteFramebuffers>;
using Query = Object<GenQueries, DeleteQueries>;
using TextureName = Object<GenTextures, DeleteTextures>;
using VertexArray = Object<GenVertexArrays, DeleteVertexArrays>;

// How texels are stored, and how they are laid out in memory.
struct TexelFormat {
  GLint storage;
  GLenum channels;
  GLenum type;
};
inline constexpr TexelFormat kArgb8888{GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV};

// Sets the filter and wrap mode of the bound 2D texture; `mipmaps` also builds those.
void SetSampling(GLint filter, GLint wrap = GL_CLAMP_TO_EDGE, bool mipmaps = false);

// A 2D texture whose storage is specified anew only when its size changes. It starts out with the
// nearest filter, clamped to its edge. Both calls leave it bound to the active unit.
class Texture {
 public:
  Texture() = default;
  explicit Texture(TexelFormat format) : format_(format) {}

  void Resize(int width, int height);
  void Upload(int width, int height, const void* texels);

  GlTextureRef ref() const { return {name_, width_, height_}; }

 private:
  TextureName name_;
  TexelFormat format_ = kArgb8888;
  int width_ = 0, height_ = 0;
};

void SetViewport(const Rect& area);
// Binds `framebuffer` to `target`, with `texture` as its colour. False when that is no use.
bool Attach(GLenum target, GLuint framebuffer, GLuint texture);

// Copies a whole picture into a texture, which takes its size. Changes both framebuffer bindings.
class TextureCopier {
 public:
  void Copy(GlTextureRef from, Texture& to, bool upside_down = false);

 private:
  Framebuffer read_, draw_;
};

// What the driver made of a source. It may have remarks on one that it accepts.
struct BuildResult {
  bool ok;
  std::string log;
};

class Program {
 public:
  Program() : name_(CreateProgram()) {}
  Program(Program&& other) noexcept : name_(std::exchange(other.name_, 0)) {}
  ~Program() { DeleteProgram(name_); }

  // Compiles a stage with `defines` after its #version line; a source without gets `version`.
  BuildResult AddStage(GLenum stage, std::string_view source, std::string_view defines = "",
                       std::string_view version = "#version 330\n");
  BuildResult Link();

  GLint Uniform(const std::string& name) const { return GetUniformLocation(name_, name.c_str()); }
  GLint Attribute(const std::string& name) const { return GetAttribLocation(name_, name.c_str()); }
  operator GLuint() const { return name_; }

 private:
  GLuint name_;
};

// Puts the context back as it was found. Unit 0 is active in between.
class StateGuard {
 public:
  static constexpr int kUnits = 9;

  StateGuard();
  StateGuard(const StateGuard&) = delete;
  ~StateGuard();

  GLuint draw_framebuffer() const { return draw_framebuffer_; }

 private:
  GLint draw_framebuffer_, read_framebuffer_, program_, vertex_array_, array_buffer_;
  GLint unpack_buffer_, unpack_alignment_, unpack_row_length_, active_unit_;
  std::array<GLint, kUnits> textures_, texture_arrays_;
  std::array<GLint, 4> viewport_, scissor_;
  std::array<GLboolean, 4> colour_mask_;
  std::array<bool, 5> enabled_;
};

// Turns off whatever would keep a fragment from reaching its target as it is.
void DisableFragmentOperations();

}  // namespace gl

// One of the shader switches: "1", "on" or "true"; "0", "off" or "false"; else `fallback`.
bool ShaderSwitch(const char* name, bool fallback);
