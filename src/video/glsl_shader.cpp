/*
 * Runs a shader preset on the GPU, pass by pass. CreateFromFile reads the preset, has AddPass
 * compile each pass and look up its uniforms and attributes, and then loads the lookup textures.
 * Render draws through DrawPasses, where the output of one pass becomes the input of the next,
 * then keeps a copy of the input if a pass reads earlier frames, and advances the frame count. The
 * lists of uniforms in a Pass run parallel to history_, luts_ and the earlier passes, so their
 * order must stay in step.
 */
#include "video/glsl_shader.h"

#include <algorithm>
#include <cstdio>

#include "util/text.h"
#include "video/png_reader.h"

namespace {

constexpr size_t kMaxHistory = 7;

// The unit square, then the same upside down. Every texture keeps the picture's first row at
// coordinate 0, so only the last pass, which draws into the window, takes the second.
constexpr float kQuad[2][8] = {{0, 0, 1, 0, 0, 1, 1, 1}, {0, 1, 1, 1, 0, 0, 1, 0}};
// Column by column, this maps x to 2x - 1 and y to 2y - 1, so (0, 0) goes to the corner (-1, -1)
// and (1, 1) stays where it is.
constexpr float kUnitSquareToClip[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};

GLint WrapMode(GlslWrap wrap) {
  // Indexed by GlslWrap, so it has to keep the order of that enum.
  constexpr GLint kModes[] = {GL_CLAMP_TO_BORDER, GL_CLAMP_TO_EDGE, GL_REPEAT};
  return kModes[static_cast<int>(wrap)];
}

GLint Filter(bool linear) { return linear ? GL_LINEAR : GL_NEAREST; }

gl::TexelFormat OutputFormat(const GlslPass& pass) {
  if (pass.srgb_framebuffer) return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
  return pass.float_framebuffer ? gl::TexelFormat{GL_RGBA32F, GL_RGBA, GL_FLOAT} : gl::kArgb8888;
}

// One axis of a pass's output. Source scaling of 256 by 2 gives 512, an absolute 640 gives 640,
// and half of a 1920 viewport 960. A last pass without a type ignores its factor and fills the
// viewport; an earlier one scales its input.
int OutputLength(GlslScale scale, int input, int viewport, bool last_pass, int limit) {
  if (scale.type == GlslScaleType::kUnset && last_pass) return viewport;
  const int unit = scale.type == GlslScaleType::kViewport   ? viewport
                   : scale.type == GlslScaleType::kAbsolute ? 1
                                                            : input;
  const float length = static_cast<float>(unit) * scale.factor;
  // The cap comes before the conversion, as a float too large for an int has no defined result.
  // Anything below 1, and NaN, gives 1.
  return length >= 1 ? static_cast<int>(std::min(length, static_cast<float>(limit))) : 1;
}

// Prints what the driver had to say about `step`.
bool Succeeded(const gl::BuildResult& result, const char* step, const GlslPass& pass) {
  if (!result.ok || !result.log.empty()) {
    fprintf(stderr, "%s %s shader in file '%s':\n%.255s\n", result.ok ? "While" : "Error", step,
            pass.path.c_str(), result.log.c_str());
  }
  return result.ok;
}

bool BuildProgram(gl::Program& program, const GlslPass& pass) {
  const auto compile = [&](GLenum stage, const char* name) {
    const std::string defines =
        Format("#define %s\n#define PARAMETER_UNIFORM\n", ToUpper(name).c_str());
    return Succeeded(program.AddStage(stage, pass.source, defines),
                     Format("compiling %s", name).c_str(), pass);
  };
  return compile(GL_VERTEX_SHADER, "vertex") && compile(GL_FRAGMENT_SHADER, "fragment") &&
         Succeeded(program.Link(), "linking", pass);
}

gl::Texture LoadLut(const GlslLut& lut) {
  gl::Texture texture({GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE});
  if (lut.path.empty()) return texture;
  if (const std::optional<RgbaImage> image = ReadPng(lut.path)) {
    texture.Upload(image->width, image->height, image->bytes.data());
    gl::SetSampling(Filter(lut.linear), WrapMode(lut.wrap), lut.mipmap);
  } else {
    fprintf(stderr, "Unable to read PNG '%s'\n", lut.path.c_str());
  }
  return texture;
}

// Feeds an attribute, if the program has it, from the bound buffer.
void PointAtQuad(GLint attribute, bool upside_down) {
  if (attribute < 0) return;
  // A byte offset into quad_, 32 for the second square, and not an address. The vertex array that
  // is bound records it along with the buffer.
  const size_t offset = upside_down ? sizeof kQuad[0] : 0;
  gl::VertexAttribPointer(attribute, 2, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<void*>(offset));
  gl::EnableVertexAttribArray(attribute);
}

// Where a program wants one texture and its size; -1 for what it does not use.
struct GlslTextureUniforms {
  GLint sampler = -1, input_size = -1, texture_size = -1;
};

// Hands out texture units in turn.
struct RenderCtx {
  int next_unit = 0;

  void Bind(const GlslTextureUniforms& uniforms, GlTextureRef texture) {
    // A history texture that no frame has reached yet has no size and is passed over. Beyond that
    // only the sampler needs a test, to save a unit; OpenGL ignores uniforms at -1.
    if (texture.width == 0) return;
    if (uniforms.sampler >= 0) {
      gl::ActiveTexture(GL_TEXTURE0 + next_unit);
      gl::BindTexture(GL_TEXTURE_2D, texture.name);
      gl::Uniform1i(uniforms.sampler, next_unit++);
    }
    for (const GLint size : {uniforms.input_size, uniforms.texture_size})
      gl::Uniform2f(size, static_cast<float>(texture.width), static_cast<float>(texture.height));
  }
};

}  // namespace

struct GlslShader::Pass {
  // Refers into preset_.passes, which therefore must not change once passes are added.
  const GlslPass& settings;
  gl::Texture output;
  gl::Program program;
  gl::Framebuffer framebuffer;
  gl::VertexArray vertices;

  GLint output_size = -1, frame_count = -1;
  GlslTextureUniforms input, source;
  std::array<GlslTextureUniforms, kMaxHistory> previous_frames;
  std::vector<GlslTextureUniforms> luts;
  // One of each for every earlier pass, which goes by its number and by how far back it lies.
  std::vector<GlslTextureUniforms> by_number, by_distance;
};

GlslShader::GlslShader(GlslPreset preset)
    : preset_(std::move(preset)), max_size_(gl::Integer(GL_MAX_TEXTURE_SIZE)) {
  gl::BindBuffer(GL_ARRAY_BUFFER, quad_);
  gl::BufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
}

GlslShader::~GlslShader() = default;

std::unique_ptr<GlslShader> GlslShader::CreateFromFile(const std::string& path) {
  std::optional<GlslPreset> preset = ReadGlslPreset(path);
  if (!preset) return nullptr;
  // Declared before the guard so that a failed build is destroyed after the old bindings are back.
  std::unique_ptr<GlslShader> shader;
  const gl::StateGuard guard;
  shader.reset(new GlslShader(std::move(*preset)));
  for (const GlslPass& pass : shader->preset_.passes)
    if (!shader->AddPass(pass)) return nullptr;
  for (const GlslLut& lut : shader->preset_.luts) shader->luts_.push_back(LoadLut(lut));
  return shader;
}

// Builds a pass, and sets all that will not change from frame to frame.
bool GlslShader::AddPass(const GlslPass& settings) {
  const size_t index = passes_.size();
  const bool last = index + 1 == preset_.passes.size();
  Pass& pass = passes_.emplace_back(Pass{settings, gl::Texture(OutputFormat(settings))});
  gl::Program& program = pass.program;
  if (!BuildProgram(program, settings)) return false;

  // Uniforms go to the program in use and stay with it, so these need setting once. Names it lacks
  // give -1 and are ignored.
  gl::UseProgram(program);
  gl::UniformMatrix4fv(program.Uniform("MVPMatrix"), 1, GL_FALSE, kUnitSquareToClip);
  gl::Uniform1i(program.Uniform("FrameDirection"), 1);
  for (const GlslParameter& parameter : preset_.parameters)
    gl::Uniform1f(program.Uniform(parameter.name), parameter.value);
  pass.output_size = program.Uniform("OutputSize");
  pass.frame_count = program.Uniform("FrameCount");

  gl::BindVertexArray(pass.vertices);
  PointAtQuad(program.Attribute("VertexCoord"), false);
  PointAtQuad(program.Attribute("LUTTexCoord"), last);
  const auto look_up = [&](const std::string& prefix) {
    PointAtQuad(program.Attribute(prefix + "TexCoord"), last);
    return GlslTextureUniforms{program.Uniform(prefix + "Texture"),
                               program.Uniform(prefix + "InputSize"),
                               program.Uniform(prefix + "TextureSize")};
  };
  pass.input = look_up("");
  pass.source = look_up("Orig");
  // Age 0 is "Prev", age 1 "Prev1", and so on up to "Prev6". The history grows to the oldest frame
  // that a pass samples: one that reads only Prev2Texture makes it three long.
  for (size_t age = 0; age < kMaxHistory; ++age) {
    pass.previous_frames[age] = look_up(age == 0 ? "Prev" : "Prev" + std::to_string(age));
    if (pass.previous_frames[age].sampler >= 0 && history_.size() <= age) history_.resize(age + 1);
  }
  for (const GlslLut& lut : preset_.luts) pass.luts.push_back({program.Uniform(lut.name)});
  // For the pass at index 3, the pass at index 0 is both Pass1 and PassPrev3, and the one at index
  // 2 is Pass3 and PassPrev1.
  for (size_t earlier = 0; earlier < index; ++earlier) {
    pass.by_number.push_back(look_up("Pass" + std::to_string(earlier + 1)));
    pass.by_distance.push_back(look_up("PassPrev" + std::to_string(index - earlier)));
  }
  return true;
}

void GlslShader::BindInputs(const Pass& pass, size_t index, GlTextureRef source,
                            GlTextureRef input) {
  RenderCtx units;
  units.Bind(pass.input, input);
  units.Bind(pass.source, source);
  for (size_t age = 0; age < history_.size(); ++age)
    units.Bind(pass.previous_frames[age], history_[age].ref());
  for (size_t i = 0; i < luts_.size(); ++i) {
    // One without an image is bound all the same, or its sampler would read the picture.
    units.Bind(pass.luts[i], {luts_[i].ref().name, 1, 1});
  }
  for (size_t earlier = 0; earlier < index; ++earlier) {
    units.Bind(pass.by_number[earlier], passes_[earlier].output.ref());
    units.Bind(pass.by_distance[earlier], passes_[earlier].output.ref());
  }
  gl::ActiveTexture(GL_TEXTURE0);
}

void GlslShader::DrawPasses(GlTextureRef source, const gl::Rect& area, bool linear) {
  const gl::StateGuard guard;
  GlTextureRef input = source;
  for (size_t index = 0; index < passes_.size(); ++index) {
    Pass& pass = passes_[index];
    const GlslPass& settings = pass.settings;
    const bool last = index + 1 == passes_.size();
    // For the last pass these only feed OutputSize, as it fills `area` whatever its scale.
    const int width = OutputLength(settings.scale_x, input.width, area.w, last, max_size_);
    const int height = OutputLength(settings.scale_y, input.height, area.h, last, max_size_);
    if (last) {
      gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, guard.draw_framebuffer());
      gl::SetViewport(area);
    } else {
      pass.output.Resize(width, height);
      gl::Attach(GL_DRAW_FRAMEBUFFER, pass.framebuffer, pass.output.ref().name);
      gl::Viewport(0, 0, width, height);
      if (settings.srgb_framebuffer) gl::Enable(GL_FRAMEBUFFER_SRGB);
    }

    // Filter and wrap mode belong to the texture, so the pass that takes it as input sets them,
    // and later passes that look back at it share them. Mipmaps are rebuilt for each frame's new
    // content. This must follow Resize() above, which binds the output to the same unit.
    gl::BindTexture(GL_TEXTURE_2D, input.name);
    gl::SetSampling(Filter(settings.linear.value_or(last && linear)), WrapMode(settings.wrap),
                    settings.mipmap_input);
    gl::UseProgram(pass.program);
    BindInputs(pass, index, source, input);
    const uint32_t modulus = settings.frame_count_modulus;
    gl::Uniform1i(pass.frame_count, modulus ? frame_count_ % modulus : frame_count_);
    gl::Uniform2f(pass.output_size, static_cast<float>(width), static_cast<float>(height));
    gl::BindVertexArray(pass.vertices);
    gl::DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gl::Disable(GL_FRAMEBUFFER_SRGB);
    input = pass.output.ref();
  }
}

// Earlier frames are sampled as the first pass samples the present one.
void GlslShader::Remember(GlTextureRef input) {
  const gl::StateGuard guard;
  // Brings the oldest copy to the front, to be overwritten in place: {a, b, c} becomes {c, a, b}.
  // The history must not be empty, which Render() checks.
  std::rotate(history_.begin(), history_.end() - 1, history_.end());
  copier_.Copy(input, history_.front());
  const GlslPass& first = preset_.passes.front();
  gl::SetSampling(Filter(first.linear.value_or(false)), WrapMode(first.wrap));
}

void GlslShader::Render(GlTextureRef input, const gl::Rect& area, bool linear) {
  // Drawing comes before Remember(), so that Prev is the frame before this one and not this one.
  // The first frame counts as 0.
  DrawPasses(input, area, linear);
  if (!history_.empty()) Remember(input);
  ++frame_count_;
}

int GlslShader::PassCount() const { return static_cast<int>(passes_.size()); }
