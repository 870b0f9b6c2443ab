/*
 * Looks up the OpenGL functions through SDL and builds helpers for textures, framebuffers and
 * shader programs on them. Load() fills in the function pointers, so it must succeed, with a
 * context current, before the other calls into OpenGL. Texture uploads, copies and viewport
 * changes leave the shared bindings and state altered. A StateGuard held around such work records
 * the state it knows of when it is made and puts it back when it goes.
 */
#include "video/gl.h"

#include <SDL3/SDL_video.h>

#include <chrono>
#include <cstdio>

#include "util/switches.h"
#include "util/text.h"

// The words must match exactly, in lower case. Any other text, like a missing or empty switch,
// gives `fallback`.
bool ShaderSwitch(const char* name, bool fallback) {
  const std::string_view value = TextOr(SwitchText(name), "");
  if (value == "1" || value == "on" || value == "true") return true;
  return fallback && value != "0" && value != "off" && value != "false";
}

namespace gl {
namespace {

// StateGuard saves and restores these by index, and DisableFragmentOperations() turns them off, so
// an operation added here is covered by both, given room in enabled_.
constexpr std::array<GLenum, 5> kFragmentOperations = {
    GL_SCISSOR_TEST, GL_BLEND, GL_FRAMEBUFFER_SRGB, GL_DEPTH_TEST, GL_CULL_FACE};

// A line that no earlier run had, so that the driver cannot answer from its cache of binaries.
const std::string& SnesShaderCacheBust() {
  // Made once per run, so the shaders of one run share the same line. It is empty unless the
  // switch is on.
  static const std::string line = []() -> std::string {
    if (!ShaderSwitch("KORVANE_SHADER_CACHE_BUST", false)) return "";
    const std::chrono::nanoseconds now = std::chrono::system_clock::now().time_since_epoch();
    return Format("#define KORVANE_CACHE_BUST_%llx_%lx\n",
                  static_cast<unsigned long long>(now.count() / std::nano::den),
                  static_cast<unsigned long>(now.count() % std::nano::den));
  }();
  return line;
}

// The shader and program queries have the same form, so the caller passes in the pair that suits
// the object. A log longer than the buffer is cut off.
BuildResult ResultOf(GLuint object, GLenum status, auto get_integer, auto get_log) {
  GLint ok = GL_FALSE;
  get_integer(object, status, &ok);
  char log[2048] = "";
  get_log(object, sizeof log, nullptr, log);
  return {ok == GL_TRUE, log};
}

}  // namespace

bool Load() {
  bool complete = true;
// Each name is looked up even after one has failed. The version check comes last and only when all
// were found, because it calls one of them.
#define GL_LOOK_UP(name)                                                      \
  name = reinterpret_cast<decltype(name)>(SDL_GL_GetProcAddress("gl" #name)); \
  complete = complete && name;
  GL_ENTRY_POINTS(GL_LOOK_UP)
#undef GL_LOOK_UP
  return complete && VersionAtLeast(3, 3);
}

// Pairs compare by major number first, so 4.1 satisfies 3.3. A missing text, or one that does not
// start with two numbers, as with OpenGL ES, counts as too old.
bool VersionAtLeast(int major, int minor) {
  std::pair version{0, 0};
  return sscanf(TextOr(Text(GL_VERSION), ""), "%d.%d", &version.first, &version.second) == 2 &&
         version >= std::pair{major, minor};
}

GLint Integer(GLenum name) {
  GLint value = 0;
  GetIntegerv(name, &value);
  return value;
}

const char* Text(GLenum name) { return reinterpret_cast<const char*>(GetString(name)); }

unsigned ClearErrors() {
  // The limit ends the loop when GetError keeps reporting an error, as it may without a working
  // context.
  unsigned count = 0;
  while (GetError() != GL_NO_ERROR && count < 16) ++count;
  return count;
}

void SetSampling(GLint filter, GLint wrap, bool mipmaps) {
  // Only shrinking can use mipmaps; the magnifying filter accepts just the plain values. The
  // levels are made from the texture's present content, so it has to be uploaded before this is
  // called with `mipmaps`.
  const GLint between_levels =
      filter == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
  TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? between_levels : filter);
  TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  if (mipmaps) GenerateMipmap(GL_TEXTURE_2D);
}

void Texture::Resize(int width, int height) {
  // Binds even when the size is unchanged, since Upload() relies on the texture being bound
  // afterwards.
  BindTexture(GL_TEXTURE_2D, name_);
  if (width == width_ && height == height_) return;
  // On first use only, so a filter chosen later survives a change of size. OpenGL's default filter
  // expects mipmaps, without which the texture could not be sampled.
  if (width_ == 0) SetSampling(GL_NEAREST);
  TexImage2D(GL_TEXTURE_2D, 0, format_.storage, width, height, 0, format_.channels, format_.type,
             nullptr);
  width_ = width;
  height_ = height;
}

// The texels are read under the current unpack alignment, row length and unpack buffer; with such
// a buffer bound, the pointer counts as an offset into it.
void Texture::Upload(int width, int height, const void* texels) {
  Resize(width, height);
  TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format_.channels, format_.type, texels);
}

void SetViewport(const Rect& area) { Viewport(area.x, area.y, area.w, area.h); }

bool Attach(GLenum target, GLuint framebuffer, GLuint texture) {
  BindFramebuffer(target, framebuffer);
  FramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  return CheckFramebufferStatus(target) == GL_FRAMEBUFFER_COMPLETE;
}

void TextureCopier::Copy(GlTextureRef from, Texture& to, bool upside_down) {
  to.Resize(from.width, from.height);
  Attach(GL_READ_FRAMEBUFFER, read_, from.name);
  Attach(GL_DRAW_FRAMEBUFFER, draw_, to.ref().name);
  // Swapping the target's first and last row mirrors the picture: at height 224 the rows go to 224
  // down to 0 instead of 0 up to 224.
  const int first = upside_down ? from.height : 0;
  BlitFramebuffer(0, 0, from.width, from.height, 0, first, from.width, from.height - first,
                  GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

BuildResult Program::AddStage(GLenum stage, std::string_view source, std::string_view defines,
                              std::string_view version) {
  // A version line has to come before the other text, so the source's own line is moved ahead of
  // the defines and replaces the `version` argument.
  if (source.starts_with("#version")) {
    version = source.substr(0, source.find('\n') + 1);
    source.remove_prefix(version.size());
  }
  const std::string text =
      std::string(version).append(defines).append(SnesShaderCacheBust()).append(source);
  const char* const start = text.c_str();

  const GLuint shader = CreateShader(stage);
  ShaderSource(shader, 1, &start, nullptr);
  CompileShader(shader);
  BuildResult result = ResultOf(shader, GL_COMPILE_STATUS, GetShaderiv, GetShaderInfoLog);
  if (result.ok) AttachShader(name_, shader);
  // An attached shader is only marked here and lives on until the program lets go of it; one that
  // failed to compile is freed at once.
  DeleteShader(shader);
  return result;
}

BuildResult Program::Link() {
  LinkProgram(name_);
  return ResultOf(name_, GL_LINK_STATUS, GetProgramiv, GetProgramInfoLog);
}

StateGuard::StateGuard()
    : draw_framebuffer_(Integer(GL_DRAW_FRAMEBUFFER_BINDING)),
      read_framebuffer_(Integer(GL_READ_FRAMEBUFFER_BINDING)),
      program_(Integer(GL_CURRENT_PROGRAM)),
      vertex_array_(Integer(GL_VERTEX_ARRAY_BINDING)),
      array_buffer_(Integer(GL_ARRAY_BUFFER_BINDING)),
      unpack_buffer_(Integer(GL_PIXEL_UNPACK_BUFFER_BINDING)),
      unpack_alignment_(Integer(GL_UNPACK_ALIGNMENT)),
      unpack_row_length_(Integer(GL_UNPACK_ROW_LENGTH)),
      active_unit_(Integer(GL_ACTIVE_TEXTURE)) {
  // Counts down so that unit 0 is the active one afterwards. The unit that was active before has
  // been read by then, in the initialisers.
  for (int unit = kUnits - 1; unit >= 0; --unit) {
    ActiveTexture(GL_TEXTURE0 + unit);
    textures_[unit] = Integer(GL_TEXTURE_BINDING_2D);
    texture_arrays_[unit] = Integer(GL_TEXTURE_BINDING_2D_ARRAY);
  }
  GetIntegerv(GL_VIEWPORT, viewport_.data());
  GetIntegerv(GL_SCISSOR_BOX, scissor_.data());
  GetBooleanv(GL_COLOR_WRITEMASK, colour_mask_.data());
  for (size_t i = 0; i < enabled_.size(); ++i) enabled_[i] = IsEnabled(kFragmentOperations[i]);
}

StateGuard::~StateGuard() {
  BindFramebuffer(GL_DRAW_FRAMEBUFFER, draw_framebuffer_);
  BindFramebuffer(GL_READ_FRAMEBUFFER, read_framebuffer_);
  UseProgram(program_);
  BindVertexArray(vertex_array_);
  BindBuffer(GL_ARRAY_BUFFER, array_buffer_);
  BindBuffer(GL_PIXEL_UNPACK_BUFFER, unpack_buffer_);
  PixelStorei(GL_UNPACK_ALIGNMENT, unpack_alignment_);
  PixelStorei(GL_UNPACK_ROW_LENGTH, unpack_row_length_);
  for (int unit = 0; unit < kUnits; ++unit) {
    ActiveTexture(GL_TEXTURE0 + unit);
    BindTexture(GL_TEXTURE_2D, textures_[unit]);
    BindTexture(GL_TEXTURE_2D_ARRAY, texture_arrays_[unit]);
  }
  // Has to follow the loop, which switches units itself.
  ActiveTexture(active_unit_);
  Viewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
  Scissor(scissor_[0], scissor_[1], scissor_[2], scissor_[3]);
  ColorMask(colour_mask_[0], colour_mask_[1], colour_mask_[2], colour_mask_[3]);
  for (size_t i = 0; i < enabled_.size(); ++i)
    (enabled_[i] ? Enable : Disable)(kFragmentOperations[i]);
}

// Clears what could clip, blend, convert or discard the pixels of a full draw, and opens the
// colour mask so that all four channels are written. A StateGuard made beforehand restores both.
void DisableFragmentOperations() {
  for (const GLenum operation : kFragmentOperations) Disable(operation);
  ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

}  // namespace gl
