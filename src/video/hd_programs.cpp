/*
 * Builds each GLSL program from a table row that names its fragment source and a mode, the mode
 * giving the GLSL version and the defines. hd_mode7 is listed three times, so a single source
 * yields the register, single-precision and double-precision variants. BuildHdProgram() compiles
 * the two stages, links them and then sets the sampler units once, since a program keeps them.
 */
#include "video/hd_programs.h"

#include <cstdio>

#include "video/shaders/sources.h"

namespace {

// In the order of HdUnit.
constexpr const char* kSamplers[] = {"native_plane", "object_plane",  "palette_plane",
                                     "metadata",     "picture",       "tilemaps",
                                     "affine_plane", "overlay_plane", "coordinate_plane"};
static_assert(std::size(kSamplers) == gl::StateGuard::kUnits);

// The name is used only in the link error, where both affine modes read the same.
struct Mode {
  const char* name;
  const char* version;
  const char* defines;
};
constexpr Mode kPlain{"register", "#version 330 core\n", ""};
constexpr Mode kSingle{"affine", "#version 330 core\n", "#define HD_AFFINE 1\n"};
constexpr Mode kDouble{"affine", "#version 400 core\n", "#define HD_AFFINE 1\n#define HD_FP64 1\n"};

// In the order of HdProgram.
constexpr struct {
  const char* source;
  Mode mode;
} kRecipes[] = {{shaders::hd_mode7, kPlain},
                {shaders::hd_mode7, kSingle},
                {shaders::hd_mode7, kDouble},
                {shaders::hd_coordinate, kDouble},
                {shaders::hd_downsample, kPlain}};

bool Compiled(const gl::BuildResult& result) {
  if (!result.ok) fprintf(stderr, "SNES HD GPU shader: %s\n", result.log.c_str());
  return result.ok;
}

}  // namespace

std::optional<gl::Program> BuildHdProgram(HdProgram which) {
  const auto& [body, mode] = kRecipes[static_cast<int>(which)];
  const std::string source = std::string(shaders::hd_common) + body;
  gl::Program program;
  if (!Compiled(program.AddStage(GL_VERTEX_SHADER, shaders::hd_triangle)) ||
      !Compiled(program.AddStage(GL_FRAGMENT_SHADER, source, mode.defines, mode.version)))
    return std::nullopt;
  if (const gl::BuildResult link = program.Link(); !link.ok) {
    fprintf(stderr, "SNES HD GPU %s program link: %s\n", mode.name, link.log.c_str());
    return std::nullopt;
  }
  // glUniform1i() writes to the program in use, so this comes first. Units follow the order of
  // kSamplers: native_plane gets 0, coordinate_plane 8.
  gl::UseProgram(program);
  for (int unit = 0; const char* sampler : kSamplers)
    gl::Uniform1i(program.Uniform(sampler), unit++);
  return program;
}
