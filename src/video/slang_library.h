// librashader, which runs slang presets: its records and entry points, as of its C ABI 2 and API 5.
//
// The library is optional, so it is looked for at run time, once, and then stays loaded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "video/slang_params.h"

namespace libra {

inline constexpr size_t kAbiVersion = 2;
inline constexpr size_t kApiVersion = 5;

// Null for success.
using Error = struct OpaqueError*;
using Preset = struct OpaquePreset*;
using Chain = struct OpaqueChain*;
using GlLoader = const void* (*)(const char* name);

struct Parameter {
  const char* name;
  const char* description;
  float initial, minimum, maximum, step;
};

struct ParameterList {
  const Parameter* entries;
  uint64_t count;
};

struct ChainOptions {
  uint64_t api_version;
  uint16_t glsl_version;
  bool direct_state_access;
  bool force_no_mipmaps;
  bool disable_cache;
};
static_assert(sizeof(ChainOptions) == 16);

struct Image {
  uint32_t texture, format, width, height;
};

struct FrameOptions {
  uint64_t api_version;
  bool clear_history;
  int32_t direction;
  uint32_t rotation;
  uint32_t subframes, subframe;
  float aspect_ratio;  // 0: the picture's own
  float frames_per_second;
  uint32_t unused[2];
  float brightness;
  uint32_t more_unused[10];
};
static_assert(sizeof(FrameOptions) == 88 && offsetof(FrameOptions, brightness) == 44);

// An export of the library. One that it lacks does nothing and returns zero.
template <typename Signature>
struct Entry;
template <typename Result, typename... Arguments>
struct Entry<Result(Arguments...)> {
  Result (*function)(Arguments...) = nullptr;

  Result operator()(Arguments... arguments) const {
    return function ? function(arguments...) : Result{};
  }
};

// Each is exported as "libra_" and its name.
struct Library {
  SlangStatus status = SlangStatus::kLibraryMissing;

  Entry<size_t()> instance_abi_version, instance_api_version;
  Entry<int32_t(Error*)> error_free;
  Entry<int32_t(Error, char**)> error_write;
  Entry<int32_t(char**)> error_free_string;
  Entry<Error(const char*, Preset*)> preset_create;
  Entry<Error(Preset*)> preset_free;
  Entry<Error(const Preset*, ParameterList*)> preset_get_runtime_params;
  Entry<Error(ParameterList)> preset_free_runtime_params;
  // Takes the preset over, and nulls the handle if it does.
  Entry<Error(Preset*, GlLoader, const ChainOptions*, Chain*)> gl_filter_chain_create;
  Entry<Error(Chain*, size_t frame, Image input, Image output, const void* viewport,
              const float* matrix, const FrameOptions*)>
      gl_filter_chain_frame;
  Entry<Error(Chain*)> gl_filter_chain_free;
  Entry<Error(Chain*, const char*, float)> gl_filter_chain_set_param;
  Entry<Error(Chain*, const char*, float*)> gl_filter_chain_get_param;
};

// The first call searches: KORVANE_LIBRASHADER, beside the executable, the system's library path.
const Library& Get();

}  // namespace libra
