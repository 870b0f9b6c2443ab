// A shader preset and, each after a form feed, two sources and slang parameters; or a lookup
// texture. What the graphics driver makes of a source is its own affair.
#include "fuzz/fuzzing.h"
#include "util/ini.h"
#include "video/glsl_preset.h"
#include "video/png_reader.h"
#include "video/slang_params.h"

namespace {

void ReadTexture(ByteSpan file) {
  constexpr size_t kWidthAt = 16, kHeightAt = 20;  // Big-endian.
  // A picture that is large in both directions is sound, but more than the fuzzer's memory.
  if (file.size() < kHeightAt + 4 || (file[kWidthAt + 2] && file[kHeightAt + 2])) return;
  WriteInput("lut.png", file);
  if (const std::optional<RgbaImage> image = ReadPng("lut.png"))
    Require(image->bytes.size() == size_t{4} * image->width * image->height, "a texture is whole");
}

void ReadSlangParameters(std::string_view text) {
  SnesSlangOverrides overrides;
  overrides.Parse(text);
  overrides.Parse(overrides.Write());
  const std::vector<SlangAssignment> list = SnesSlang_ParseParamList(text);
  if (list.size() < 4) return;
  const SnesSlangParam parameter{.min = list[0].value, .max = list[1].value, .step = list[2].value};
  const int index = SnesSlangParam_ToIndex(parameter, list[3].value);
  Require(index >= 0 && index <= kSlangMaxSteps, "a value lies on one of the steps");
  SnesSlangParam_FormatValue(SnesSlangParam_FromIndex(parameter, index));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TextCursor files = AsText({data, size});
  if (files->starts_with("\x89PNG")) return ReadTexture({data, size}), 0;
  for (const char* name : {"preset.glslp", "a.glsl", "b.glsl"})
    WriteInput(name, AsBytes(NextDelim(files, '\f').value_or("")));
  (void)ReadGlslPreset("preset.glslp");
  (void)ReadGlslPreset("a.glsl");
  ReadSlangParameters(files.value_or(""));
  return 0;
}
