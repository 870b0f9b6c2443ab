/*
 * Draws a sealed SNES frame at a multiple of its size with shader programs. SnesHdGpuRender picks
 * a target that fits the GPU and a byte budget, and has SnesHdGpuDrawLayers draw into it; called
 * alone, the latter draws into the framebuffer that is bound. A draw places pictures and object
 * maps in layer caches, uploads planes of pixel and line data, runs a program over one triangle
 * and, when supersampling, averages the result. The programs read what the uploads leave bound, so
 * that order is fixed. An OpenGL error marks the SnesHdGpu as failed, and later draws are refused.
 */
#include "video/hd_gpu.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <tuple>

#include "util/switches.h"
#include "util/text.h"
#include "video/hd_programs.h"
#include "video/hd_staging.h"
#include "video/layer_cache.h"

namespace {

constexpr int kMinTextureSize = 1024;
constexpr int kMaxPictureLayers = 256;
constexpr int kPictureWidth = 256, kPictureHeight = 128;  // VRAM, in words
constexpr int kTilemapWidth = 1024, kTilemapHeight = 512;

// Integer textures reach the shaders as stored. They can only be read unfiltered, so they depend
// on the nearest filter that gl::Texture starts with.
constexpr gl::TexelFormat kR8{GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE};
constexpr gl::TexelFormat kR16{GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT};
constexpr gl::TexelFormat kR32{GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT};
constexpr gl::TexelFormat kRgba16{GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT};
constexpr gl::TexelFormat kRgba32{GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT};
constexpr gl::TexelFormat kSignedRgba32{GL_RGBA32I, GL_RGBA_INTEGER, GL_INT};

struct Size {
  uint32_t width = 0, height = 0;

  uint64_t bytes() const { return uint64_t{4} * width * height; }
  bool Within(uint32_t limit) const {
    return width >= 1 && height >= 1 && width <= limit && height <= limit;
  }
  friend bool operator==(Size, Size) = default;
};

struct RenderTarget {
  gl::Texture texture;
  gl::Framebuffer framebuffer;

  // Uses the active texture unit.
  bool DrawInto(Size size) {
    texture.Resize(size.width, size.height);
    return gl::Attach(GL_DRAW_FRAMEBUFFER, framebuffer, texture.ref().name);
  }
};

// A frame's timestamps are read while later ones are drawn, so four sets take turns.
enum Timestamp { kBeforeUploads, kAfterUploads, kAfterDraw, kTimestamps };
constexpr int kTimerSlots = 4;

}  // namespace

struct SnesHdGpu {
  uint32_t max_size;
  // Has to stay above `pictures`, whose initialiser reads it.
  int picture_layers;
  std::optional<gl::Program> register_program, affine, coordinate, downsample;
  // The core profile refuses to draw without a vertex array, even where no attribute is read.
  gl::VertexArray no_vertices;

  HdStaging staging;
  std::vector<LayerImage> images;
  LayerCache pictures{kR16, kPictureWidth, kPictureHeight, picture_layers};
  LayerCache tilemaps{kR8, kTilemapWidth, kTilemapHeight, kHdMaxObjects};
  gl::Texture native{kR32}, overlay{kR32}, objects{kRgba16}, palettes{kR16};
  gl::Texture metadata{kSignedRgba32}, transforms{kRgba32};
  RenderTarget coordinates{gl::Texture(kSignedRgba32)}, samples, output;

  bool failed = false;
  std::tuple<Size, uint32_t, bool> last_announced;
  SnesHdGpuStats stats;
  std::array<std::array<gl::Query, kTimestamps>, kTimerSlots> timers;
  uint64_t frame_being_timed = 0;  // 0: none

  bool has_double_precision() const { return coordinate.has_value(); }
};

namespace {

// Does nothing for a slot that is filled, so a second call with another program serves as the
// fallback. One that failed to build is tried again on the next call.
void Build(std::optional<gl::Program>& slot, HdProgram which) {
  if (slot) return;
  if (std::optional<gl::Program> program = BuildHdProgram(which)) slot.emplace(std::move(*program));
}

// The double precision program needs the coordinate plane that its companion draws, so if either
// fails both are given up and the last line builds the single precision one. Otherwise that line
// finds the slot filled.
void BuildAffinePrograms(SnesHdGpu& gpu) {
  if (gl::VersionAtLeast(4, 0) && !SwitchOn("KORVANE_HD_NO_FP64")) {
    Build(gpu.affine, HdProgram::kAffineDouble);
    if (gpu.affine) Build(gpu.coordinate, HdProgram::kCoordinate);
    if (!gpu.coordinate) gpu.affine.reset();
  }
  Build(gpu.affine, HdProgram::kAffineSingle);
}

// Uploads then read tightly packed rows from client memory. With a buffer bound, the pointers
// would be offsets into it; with the default alignment of 4, a row of three one-byte texels would
// be taken as four bytes long.
void PrepareState(const SnesHdGpu& gpu) {
  gl::BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  gl::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl::PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  gl::BindVertexArray(gpu.no_vertices);
  gl::DisableFragmentOperations();
}

void DrawTriangle(Size size) {
  gl::Viewport(0, 0, size.width, size.height);
  gl::DrawArrays(GL_TRIANGLES, 0, 3);
}

void SelectUnit(HdUnit unit) { gl::ActiveTexture(GL_TEXTURE0 + unit); }

// --- Timing

void Stamp(SnesHdGpu& gpu, uint64_t frame, Timestamp which) {
  if (!gpu.stats.timing_available) return;
  gl::QueryCounter(gpu.timers[frame % kTimerSlots][which], GL_TIMESTAMP);
  // Marked only after the last stamp, so a draw that fails halfway is not read. Frame 5 uses set 5
  // % 4 = 1.
  if (which == kAfterDraw) gpu.frame_being_timed = frame;
}

// Timestamps are taken in order, so once the last is ready the earlier ones are too. Without
// `wait`, a frame that is not ready stays pending, and is given up when the next one is stamped;
// with it, reading blocks until the GPU gets there.
void CollectTimes(SnesHdGpu& gpu, bool wait) {
  if (gpu.frame_being_timed == 0) return;
  const auto read = [&](Timestamp which, GLenum what = GL_QUERY_RESULT) {
    GLuint64 value = 0;
    gl::GetQueryObjectui64v(gpu.timers[gpu.frame_being_timed % kTimerSlots][which], what, &value);
    return value;
  };
  if (!wait && !read(kAfterDraw, GL_QUERY_RESULT_AVAILABLE)) return;
  gpu.stats.upload_ns = read(kAfterUploads) - read(kBeforeUploads);
  gpu.stats.draw_ns = read(kAfterDraw) - read(kAfterUploads);
  gpu.stats.timed_frame = std::exchange(gpu.frame_being_timed, 0);
}

// --- Uploads

bool UploadImages(SnesHdGpu& gpu, const SnesHdFrame& frame, uint64_t* bytes) {
  gpu.images.clear();
  for (const auto& picture : std::span(frame.pictures).first(frame.picture_count)) {
    gpu.images.push_back({picture->hash, kPictureWidth, kPictureHeight,
                          AsBytes(picture->vram.data(), sizeof picture->vram)});
  }
  SelectUnit(kHdPictureUnit);
  if (!gpu.pictures.Place(gpu.images, bytes)) return false;

  gpu.images.clear();
  for (const auto& map : std::span(frame.objects).first(frame.object_count)) {
    // One byte a cell: a map with fewer cells than its size claims would be read past its end.
    if (map->cells.size() != uint64_t{map->width} * map->height) return false;
    gpu.images.push_back(
        {map->hash, static_cast<int>(map->width), static_cast<int>(map->height), map->cells});
  }
  SelectUnit(kHdTilemapUnit);
  return gpu.tilemaps.Place(gpu.images, bytes);
}

// Leaves every texture bound to its unit.
void UploadPlanes(SnesHdGpu& gpu, const HdDraw& draw, uint64_t* bytes) {
  const auto upload = [bytes](HdUnit unit, gl::Texture& texture, Size size, const auto& texels) {
    SelectUnit(unit);
    texture.Upload(size.width, size.height, texels.data());
    *bytes += std::span(texels).size_bytes();
  };
  HdStaging& staging = gpu.staging;
  // Needs the layers that UploadImages() has just assigned.
  staging.Fill(draw, gpu.pictures.layers(), gpu.tilemaps.layers());
  const Size pixels{draw.frame.width, draw.frame.lines};
  upload(kHdNativeUnit, gpu.native, pixels, staging.native);
  upload(kHdOverlayUnit, gpu.overlay, pixels, staging.overlay);
  upload(kHdObjectUnit, gpu.objects, pixels, staging.objects);
  upload(kHdPaletteUnit, gpu.palettes, {256, pixels.height}, staging.palettes);
  upload(kHdMetadataUnit, gpu.metadata, {6, pixels.height}, staging.metadata);

  // Double precision transforms go up as they are, and DrawCoordinatePlane() fills the plane
  // later. Single precision takes float transforms and a plane worked out on the CPU, in the same
  // texture and of the same size as the drawn one: a column more than the frame is wide, and a row
  // for each row of the output.
  if (gpu.has_double_precision() || !draw.HasAffineLines())
    return upload(kHdAffineUnit, gpu.transforms, {2, draw.height}, staging.transforms);
  staging.FillCpuPlanes(draw);
  upload(kHdAffineUnit, gpu.transforms, {2, draw.height}, staging.float_transforms);
  upload(kHdCoordinateUnit, gpu.coordinates.texture, {pixels.width + 1, draw.height},
         staging.coordinates);
}

// --- Drawing

void Use(const gl::Program& program, const HdDraw& draw) {
  // Uniforms belong to a program, so they are set after each switch. A 256 by 224 frame at scale 4
  // with 2 samples an axis has a draw.scale of 8 and requests 2048 by 1792, while output_size is
  // what the target really holds, samples included.
  gl::UseProgram(program);
  gl::Uniform2i(program.Uniform("requested"), draw.frame.width * draw.scale,
                draw.frame.lines * draw.scale);
  gl::Uniform2i(program.Uniform("output_size"), draw.width, draw.height);
  gl::Uniform1i(program.Uniform("scale"), draw.scale);
  gl::Uniform1i(program.Uniform("sampling"), draw.sampling);
}

bool DrawCoordinatePlane(SnesHdGpu& gpu, const HdDraw& draw) {
  const Size size{draw.frame.width + 1, draw.height};
  // Selected first because DrawInto() binds the texture to the active unit, where the affine
  // program then finds it.
  SelectUnit(kHdCoordinateUnit);
  if (!gpu.coordinates.DrawInto(size)) return false;
  Use(*gpu.coordinate, draw);
  DrawTriangle(size);
  return true;
}

bool HdDrawSamples(SnesHdGpu& gpu, const HdDraw& draw, GLuint framebuffer) {
  const bool affine = draw.HasAffineLines();
  // Checked before anything is uploaded; frames without affine lines still draw.
  if (affine && !gpu.affine) return false;
  const uint64_t frame_number = gpu.stats.frames + 1;
  uint64_t bytes = 0;

  Stamp(gpu, frame_number, kBeforeUploads);
  if (!UploadImages(gpu, draw.frame, &bytes)) return false;
  UploadPlanes(gpu, draw, &bytes);
  Stamp(gpu, frame_number, kAfterUploads);

  if (affine && gpu.has_double_precision() && !DrawCoordinatePlane(gpu, draw)) return false;
  gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  Use(affine ? *gpu.affine : *gpu.register_program, draw);
  DrawTriangle({draw.width, draw.height});
  gpu.stats.uploaded_bytes = bytes;
  return true;
}

// Draws larger, then averages into `framebuffer`.
bool DrawSupersampled(SnesHdGpu& gpu, const HdDraw& draw, GLuint framebuffer) {
  Build(gpu.downsample, HdProgram::kDownsample);
  if (!gpu.downsample || !gpu.samples.DrawInto({draw.width, draw.height}) ||
      !HdDrawSamples(gpu, draw, gpu.samples.framebuffer))
    return false;
  gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  gl::ActiveTexture(GL_TEXTURE0);
  gl::BindTexture(GL_TEXTURE_2D, gpu.samples.texture.ref().name);
  gl::UseProgram(*gpu.downsample);
  gl::Uniform1i(gpu.downsample->Uniform("samples"), draw.sampling);
  DrawTriangle({draw.width / draw.sampling, draw.height / draw.sampling});
  return true;
}

bool CanDraw(const SnesHdGpu* gpu, const SnesHdFrame* frame, uint32_t scale) {
  return gpu && !gpu->failed && frame && frame->sealed && !frame->failed && scale >= 1 &&
         scale <= kHdMaxScale;
}

// The largest of `size`, its half, its quarter... that fits with `sampling` samples an axis.
std::optional<Size> Fit(Size size, const SnesHdGpu& gpu, const SnesHdFrame& frame,
                        uint32_t sampling, uint64_t budget) {
  // Bytes in a row of the coordinate plane: 16 for each of width + 1 texels, or 4112 for a width
  // of 256.
  const uint64_t staging_per_row = 16 * frame.width + 16;
  // With 2 samples an axis, the sample texture is as large as 4 targets, and the target itself
  // makes 5.
  const uint64_t copies = sampling == 1 ? 1 : sampling * sampling + 1;
  // With a frame width of 256, no supersampling and a budget of 16 MiB, 2048 by 1792 needs
  // 14680064 + 7368704 bytes and is halved; 1024 by 896 needs 7354368 and stays. A side of zero
  // does not fit either and becomes 1.
  while (!size.Within(gpu.max_size / sampling) ||
         staging_per_row * sampling * size.height + size.bytes() * copies > budget) {
    if (size == Size{1, 1}) return std::nullopt;
    size = {std::max(size.width / 2, 1u), std::max(size.height / 2, 1u)};
  }
  return size;
}

}  // namespace

SnesHdGpu* SnesHdGpuCreate() {
  if (!gl::Load()) return nullptr;
  const int max_size = gl::Integer(GL_MAX_TEXTURE_SIZE);
  const int layers = std::min(gl::Integer(GL_MAX_ARRAY_TEXTURE_LAYERS), kMaxPictureLayers);
  // StateGuard touches kUnits units, and the tilemap cache has a layer for each of kHdMaxObjects.
  if (max_size < kMinTextureSize || layers < int{kHdMaxObjects} ||
      gl::Integer(GL_MAX_TEXTURE_IMAGE_UNITS) < gl::StateGuard::kUnits)
    return nullptr;

  gl::ClearErrors();
  const gl::StateGuard guard;
  gl::BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  std::unique_ptr<SnesHdGpu> gpu(new SnesHdGpu{static_cast<uint32_t>(max_size), layers});
  Build(gpu->register_program, HdProgram::kRegister);
  if (!gpu->register_program) return nullptr;
  BuildAffinePrograms(*gpu);

  GLint timer_bits = 0;
  gl::GetQueryiv(GL_TIMESTAMP, GL_QUERY_COUNTER_BITS, &timer_bits);
  gpu->stats.timing_available = timer_bits > 0;
  gpu->stats.array_bytes =
      layers * sizeof SnesHdPicture::vram + kHdMaxObjects * kTilemapWidth * kTilemapHeight;
  if (gl::ClearErrors() != 0) return nullptr;

  const char* precision = gpu->has_double_precision() ? "double" : "single + CPU plane";
  fprintf(stderr, "SNES HD GPU available: %s, max texture%u, source layers%u, affine %s\n",
          TextOr(gl::Text(GL_RENDERER), ""), max_size, layers, gpu->affine ? precision : "off");
  return gpu.release();
}

void SnesHdGpuDestroy(SnesHdGpu* gpu) { delete gpu; }

unsigned SnesHdGpuWarm(SnesHdGpu* gpu) {
  unsigned drawn = 0;
  {
    const gl::StateGuard guard;
    PrepareState(*gpu);
    Build(gpu->downsample, HdProgram::kDownsample);
    // A driver may compile a program anew for the formats of the textures that it meets.
    const auto bind = [](HdUnit unit, gl::Texture& texture) {
      SelectUnit(unit);
      texture.Resize(1, 1);
    };
    const auto warm = [&](const std::optional<gl::Program>& program, RenderTarget& target) {
      if (!program ||
          !gl::Attach(GL_DRAW_FRAMEBUFFER, target.framebuffer, target.texture.ref().name))
        return;
      gl::UseProgram(*program);
      DrawTriangle({1, 1});
      ++drawn;
    };
    gpu->output.texture.Resize(1, 1);
    bind(kHdNativeUnit, gpu->native);
    bind(kHdObjectUnit, gpu->objects);
    bind(kHdPaletteUnit, gpu->palettes);
    bind(kHdMetadataUnit, gpu->metadata);
    bind(kHdAffineUnit, gpu->transforms);
    bind(kHdOverlayUnit, gpu->overlay);
    bind(kHdCoordinateUnit, gpu->coordinates.texture);
    SelectUnit(kHdPictureUnit);
    gpu->pictures.Bind();
    SelectUnit(kHdTilemapUnit);
    gpu->tilemaps.Bind();
    warm(gpu->coordinate, gpu->coordinates);
    warm(gpu->register_program, gpu->output);
    warm(gpu->affine, gpu->output);
    // Takes the place of `native` on this unit, so it has to wait until the other programs have
    // drawn.
    bind(kHdNativeUnit, gpu->samples.texture);
    warm(gpu->downsample, gpu->output);
  }
  if (const unsigned errors = gl::ClearErrors())
    fprintf(stderr, "SNES HD GPU warm-up: %u GL error(s) cleared\n", errors);
  return drawn;
}

bool SnesHdGpuDrawLayers(SnesHdGpu* gpu, const SnesHdFrame* frame, uint32_t scale, uint32_t width,
                         uint32_t height, HdPlane native, HdPlane overlay) {
  if (!CanDraw(gpu, frame, scale)) return false;
  const uint32_t s = frame->sampling;
  const Size size{width, height};
  const auto too_narrow = [&](HdPlane p) { return p.pixels && p.pitch < 4 * frame->width; };
  if (!size.Within(gpu->max_size / s) || too_narrow(native) || too_narrow(overlay)) return false;

  gl::ClearErrors();  // Those that a shader preset has left are no reason to give up.
  const gl::StateGuard guard;
  PrepareState(*gpu);
  CollectTimes(*gpu, false);
  // From here on all sizes are in samples: 512 by 448 with 2 an axis is drawn as 1024 by 896. The
  // check above against max_size / s keeps these products within the texture limit.
  const HdDraw draw{*frame, scale * s, s, width * s, height * s, native, overlay};
  if (!(s == 1 ? HdDrawSamples : DrawSupersampled)(*gpu, draw, guard.draw_framebuffer()))
    return false;
  SnesHdGpuStats& stats = gpu->stats;
  // stats.frames has not moved since HdDrawSamples() stamped, so the number is the same.
  Stamp(*gpu, stats.frames + 1, kAfterDraw);
  if (const GLenum error = gl::GetError()) {
    fprintf(stderr, "SNES HD GPU error0x%x; native fallback\n", error);
    gpu->failed = true;
    return false;
  }

  ++stats.frames;
  stats.raster_width = frame->width * scale;
  stats.raster_height = frame->lines * scale;
  stats.target_width = width;
  stats.target_height = height;
  stats.target_bytes = size.bytes() * (s == 1 ? 1 : s * s + 1);
  return true;
}

// The texture in `result` stays the property of `gpu`, and the next call draws over it.
bool SnesHdGpuRender(SnesHdGpu* gpu, const SnesHdFrame* frame, uint32_t scale, int viewport_width,
                     int viewport_height, bool visible_samples, uint64_t byte_budget,
                     HdPlane native, HdPlane overlay, SnesHdGpuResult* result) {
  if (!CanDraw(gpu, frame, scale) || !result) return false;
  const Size raster{frame->width * scale, frame->lines * scale};
  const Size viewport{static_cast<uint32_t>(viewport_width),
                      static_cast<uint32_t>(viewport_height)};
  // A negative viewport turns into a huge one and a zero one does not fit; Fit() changes either,
  // so both are declined here. Supersampling may still halve a viewport that passes.
  if (visible_samples && Fit(viewport, *gpu, *frame, 1, byte_budget) != viewport) return false;
  const std::optional<Size> target =
      Fit(visible_samples ? viewport : raster, *gpu, *frame, frame->sampling, byte_budget);
  if (!target) return false;

  const gl::StateGuard guard;
  if (!gpu->output.DrawInto(*target) ||
      !SnesHdGpuDrawLayers(gpu, frame, scale, target->width, target->height, native, overlay))
    return false;

  const std::tuple mode{*target, scale, visible_samples};
  // Stores the new mode and compares the old one, so a line is printed only on a change, the first
  // draw included.
  if (std::exchange(gpu->last_announced, mode) != mode) {
    fprintf(stderr, "[snes-hd] mode=%s requested=%ux raster=%ux%u target=%ux%u bytes=%" PRIu64 "\n",
            visible_samples ? "visible-samples" : "full-target", scale, raster.width, raster.height,
            target->width, target->height, target->bytes());
  }
  *result = {gpu->output.texture.ref().name, target->width, target->height, visible_samples};
  return true;
}

bool SnesHdGpuReadStats(SnesHdGpu* gpu, bool wait, SnesHdGpuStats* stats) {
  if (!gpu || !stats) return false;
  // Blocks for the GPU when `wait` is set and a frame is pending.
  CollectTimes(*gpu, wait);
  *stats = gpu->stats;
  return true;
}
