// Stands in for librashader. Its "shader" copies the picture and paints the bottom-left corner in
// the red of the parameter RED; like the real one, it leaves the OpenGL state in disorder.
//
// A preset whose name has "unreadable", "broken" or "failing" in it fails at that stage. The
// records are declared here a second time, so that the program's are checked against something.
#define GL_GLEXT_PROTOTYPES
#include <SDL3/SDL_opengl.h>

#include <cstdint>
#include <cstring>

namespace {

struct Parameter {
  const char *name, *description;
  float initial, minimum, maximum, step;
};
struct ParameterList {
  const Parameter* entries;
  uint64_t count;
};
struct Image {
  uint32_t texture, format, width, height;
};
using Error = const char*;

constexpr Parameter kParameters[] = {{"OTHER", nullptr, 1, 0, 2, 1}, {"RED", "Red", 0, 0, 1, 0.2f}};
char s_path[1024];
float s_red = 0.2f;  // The preset's own value, in place of the shader's 0.
const void* (*s_loader)(const char*);

#define GL(name) reinterpret_cast<decltype(&gl##name)>(const_cast<void*>(s_loader("gl" #name)))

}  // namespace

extern "C" {

size_t libra_instance_abi_version() { return ABI_VERSION; }
size_t libra_instance_api_version() { return 7; }

int32_t libra_error_write(Error error, const char** text) {
  *text = error;
  return 0;
}

Error libra_preset_create(const char* path, void** preset) {
  if (strstr(path, "unreadable")) return "no such preset";
  *preset = strncpy(s_path, path, sizeof s_path - 1);
  return nullptr;
}

Error libra_preset_get_runtime_params(void**, ParameterList* list) {
  *list = {kParameters, 2};
  return nullptr;
}

Error libra_gl_filter_chain_create(void** preset, const void* (*loader)(const char*),
                                   const uint8_t* options, void** chain) {
  if (memcmp(options, "\5\0\0\0\0\0\0\0\x4A\1\0\0\1", 13) != 0) return "wrong chain options";
  if (strstr(s_path, "broken")) return "syntax error";
  s_loader = loader;
  *chain = *preset;
  *preset = nullptr;
  return nullptr;
}

Error libra_gl_filter_chain_get_param(void**, const char* name, float* value) {
  if (strcmp(name, "RED") != 0) return "not telling";
  *value = s_red;
  return nullptr;
}

Error libra_gl_filter_chain_set_param(void**, const char* name, float value) {
  if (strcmp(name, "RED") == 0) s_red = value;
  return nullptr;
}

Error libra_gl_filter_chain_frame(void**, size_t frame, Image in, Image out, const void*,
                                  const float*, const uint8_t* options) {
  if (options[0] != 5 || options[8] != (frame == 0)) return "wrong frame options";
  GLuint framebuffers[2];
  GL(GenFramebuffers)(2, framebuffers);
  GL(BindFramebuffer)(GL_READ_FRAMEBUFFER, framebuffers[0]);
  GL(BindFramebuffer)(GL_DRAW_FRAMEBUFFER, framebuffers[1]);
  GL(FramebufferTexture2D)(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, in.texture, 0);
  GL(FramebufferTexture2D)
  (GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, out.texture, 0);
  const auto blit = GL(BlitFramebuffer);
  blit(0, 0, in.width, in.height, 0, 0, out.width, out.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  GL(Enable)(GL_SCISSOR_TEST);
  GL(Scissor)(0, 0, 8, 8);
  GL(ClearColor)(s_red, 0, 0, 1);
  GL(Clear)(GL_COLOR_BUFFER_BIT);
  GL(DeleteFramebuffers)(2, framebuffers);
  GL(PixelStorei)(GL_UNPACK_ROW_LENGTH, 3);
  return frame == 1 && strstr(s_path, "failing") ? "out of memory" : nullptr;
}
}
