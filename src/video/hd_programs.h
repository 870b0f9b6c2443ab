// The programs of high-resolution mode 7, built from shaders/hd_*.glsl. Each draws one triangle
// that covers the viewport.
#pragma once

#include <optional>

#include "video/gl.h"

// The texture unit of each sampler.
enum HdUnit {
  kHdNativeUnit,
  kHdObjectUnit,
  kHdPaletteUnit,
  kHdMetadataUnit,
  kHdPictureUnit,
  kHdTilemapUnit,
  kHdAffineUnit,
  kHdOverlayUnit,
  kHdCoordinateUnit,
};

enum class HdProgram {
  kRegister,      // Draws frames whose lines all have integer transforms.
  kAffineSingle,  // Draws any frame, given a coordinate plane from the CPU.
  kAffineDouble,  // Draws any frame, given one from kCoordinate. Both need OpenGL 4.0.
  kCoordinate,
  kDownsample,
};

// Nothing, after printing the driver's log, when it does not build. Leaves the program in use.
[[nodiscard]] std::optional<gl::Program> BuildHdProgram(HdProgram which);
