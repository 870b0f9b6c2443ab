/*
 * Turns a preset file, or a single shader source, into a GlslPreset. ReadGlslPreset runs its
 * stages in a fixed order: ParsePreset sizes the pass list and fills in passes, textures and
 * parameter values, ReadSources expands includes and collects parameter declarations, and last
 * come the texture paths and the clamping of values. The stages share only the GlslPreset that
 * they fill. Values from the preset have to be in place before the sources are read, because a
 * declaration there yields to them.
 */
#include "video/glsl_preset.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/files.h"
#include "util/ini.h"
#include "util/text.h"

namespace {

using Text = std::string_view;

constexpr int kMaxPasses = 20;
constexpr size_t kMaxLuts = 10;
constexpr int kMaxIncludeDepth = 16;

// Presets in the wild are lax, so a number ends where it stops making sense.
float ToFloat(Text text) { return std::strtof(std::string(text).c_str(), nullptr); }
// The copy supplies the terminating null that a view lacks. Text that starts with no number gives
// 0, and a value out of range the nearest limit, so "3x" is 3 and "x" is 0.
int64_t ToInteger(Text text) { return std::strtoll(std::string(text).c_str(), nullptr, 10); }
bool IsTrue(Text text) { return ParseBool(text).value_or(false); }

GlslScaleType ParseScaleType(Text text) {
  if (StringEqualsNoCase(text, "source")) return GlslScaleType::kSource;
  if (StringEqualsNoCase(text, "viewport")) return GlslScaleType::kViewport;
  return StringEqualsNoCase(text, "absolute") ? GlslScaleType::kAbsolute : GlslScaleType::kUnset;
}

// A core context has no plain "clamp"; its edge is the nearest thing.
GlslWrap ParseWrapMode(Text text) {
  if (StringEqualsNoCase(text, "repeat")) return GlslWrap::kRepeat;
  const bool edge = StringEqualsNoCase(text, "clamp_to_edge") || StringEqualsNoCase(text, "clamp");
  return edge ? GlslWrap::kClampToEdge : GlslWrap::kClampToBorder;
}

// Each is followed by the index of its pass.
constexpr struct {
  // Compared with the whole key up to its digits, so the order of the table is free. Entries may
  // write the same field, and then the later line of the preset wins: scale0 = 2 followed by
  // scale_x0 = 3 gives 3 by 2, the reverse order 2 by 2.
  Text prefix;
  void (*set)(GlslPass& pass, Text value);
} kPassKeys[] = {
    {"shader", [](GlslPass& p, Text v) { p.path = v; }},
    {"filter_linear", [](GlslPass& p, Text v) { p.linear = IsTrue(v); }},
    {"scale_type",
     [](GlslPass& p, Text v) { p.scale_x.type = p.scale_y.type = ParseScaleType(v); }},
    {"scale_type_x", [](GlslPass& p, Text v) { p.scale_x.type = ParseScaleType(v); }},
    {"scale_type_y", [](GlslPass& p, Text v) { p.scale_y.type = ParseScaleType(v); }},
    {"scale", [](GlslPass& p, Text v) { p.scale_x.factor = p.scale_y.factor = ToFloat(v); }},
    {"scale_x", [](GlslPass& p, Text v) { p.scale_x.factor = ToFloat(v); }},
    {"scale_y", [](GlslPass& p, Text v) { p.scale_y.factor = ToFloat(v); }},
    {"wrap_mode", [](GlslPass& p, Text v) { p.wrap = ParseWrapMode(v); }},
    {"mipmap_input", [](GlslPass& p, Text v) { p.mipmap_input = IsTrue(v); }},
    {"frame_count_mod", [](GlslPass& p, Text v) { p.frame_count_modulus = ToInteger(v); }},
    {"float_framebuffer", [](GlslPass& p, Text v) { p.float_framebuffer = IsTrue(v); }},
    {"srgb_framebuffer", [](GlslPass& p, Text v) { p.srgb_framebuffer = IsTrue(v); }},
    {"alias", [](GlslPass&, Text) {}},
};

// Each follows the name of its texture.
constexpr struct {
  Text suffix;
  void (*set)(GlslLut& lut, Text value);
} kLutKeys[] = {
    {"", [](GlslLut& lut, Text v) { lut.path = v; }},
    {"_wrap_mode", [](GlslLut& lut, Text v) { lut.wrap = ParseWrapMode(v); }},
    {"_mipmap", [](GlslLut& lut, Text v) { lut.mipmap = IsTrue(v); }},
    {"_linear", [](GlslLut& lut, Text v) { lut.linear = IsTrue(v); }},
};

// The pointer lasts until the next DeclareParameter(), which may move the vector's elements.
GlslParameter* FindParameter(GlslPreset& preset, Text name) {
  const auto found = std::ranges::find(preset.parameters, name, &GlslParameter::name);
  return found == preset.parameters.end() ? nullptr : &*found;
}

GlslParameter& DeclareParameter(GlslPreset& preset, Text name) {
  GlslParameter* const known = FindParameter(preset, name);
  return known ? *known : preset.parameters.emplace_back(GlslParameter{std::string(name)});
}

// Splits the key at its trailing digits: "scale_x1" becomes "scale_x" and pass 1. False hands the
// key on to the next parser, since the name of a texture or parameter may end in digits too.
bool ParsePassKey(GlslPreset& preset, const KeyValue& entry) {
  const size_t digits = entry.key.find_last_not_of("0123456789") + 1;
  const std::optional<int64_t> index = ParseInteger(entry.key.substr(digits));
  if (!index || *index >= std::ssize(preset.passes)) return false;
  for (const auto& [prefix, set] : kPassKeys) {
    if (entry.key.substr(0, digits) != prefix) continue;
    set(preset.passes[*index], entry.value);
    return true;
  }
  return false;
}

bool ParseListKey(GlslPreset& preset, const KeyValue& entry) {
  const bool textures = entry.key == "textures" && preset.luts.empty();
  if (!textures && entry.key != "parameters") return false;
  TextCursor names = entry.value;
  while (const std::optional<Text> name = NextDelim(names, ';')) {
    // Textures beyond kMaxLuts are dropped without a message, so their own keys find no entry
    // later.
    if (!textures)
      DeclareParameter(preset, *name);
    else if (preset.luts.size() < kMaxLuts)
      preset.luts.push_back({std::string(*name)});
  }
  return true;
}

bool ParseTextureKeyValue(GlslPreset& preset, const KeyValue& entry) {
  for (GlslLut& lut : preset.luts) {
    for (const auto& [suffix, set] : kLutKeys) {
      // SkipPrefix() gives nothing when the key does not start with the name, and nothing differs
      // from the empty suffix. With textures "LUT" and "LUT2", the key "LUT2" leaves "2" for the
      // first, which is no suffix, and so reaches the second.
      if (SkipPrefix(entry.key, lut.name) != suffix) continue;
      set(lut, entry.value);
      return true;
    }
  }
  return false;
}

bool ParseParameterKeyValue(GlslPreset& preset, const KeyValue& entry) {
  GlslParameter* const parameter = FindParameter(preset, entry.key);
  if (!parameter) return false;
  parameter->value = ToFloat(entry.value);
  parameter->set_by_preset = true;
  return true;
}

// Leaves the preset without passes when the text is none.
void ParsePreset(GlslPreset& preset, const char* path, TextCursor text) {
  for (int number = 1; const std::optional<Text> line = NextLineStripComments(text); ++number) {
    if (line->empty()) continue;
    std::optional<KeyValue> entry = SplitKeyValue(*line);
    if (!entry) {
      fprintf(stderr, "%s:%d: Expecting key=value\n", path, number);
      continue;
    }
    if (Text rest = entry->value; rest.starts_with('"'))
      entry->value = NextPossiblyQuotedString(rest);

    // The first pair has to be the pass count, as pass keys are checked against the size it sets.
    // Returning here leaves the list empty, which ReadGlslPreset() takes as failure. Later pairs
    // go to the first parser that accepts them, so a pass key wins over a parameter of the same
    // name.
    if (preset.passes.empty()) {
      const bool is_count = entry->key == "shaders";
      if (!is_count) fprintf(stderr, "%s:%d: Expecting 'shaders'\n", path, number);
      const int64_t count = ToInteger(entry->value);
      if (!is_count || count < 1 || count > kMaxPasses) return;
      preset.passes.resize(count);
    } else if (!ParsePassKey(preset, *entry) && !ParseListKey(preset, *entry) &&
               !ParseTextureKeyValue(preset, *entry) && !ParseParameterKeyValue(preset, *entry)) {
      fprintf(stderr, "%s:%d: Unknown key '%s'\n", path, number, std::string(entry->key).c_str());
    }
  }
}

// NAME "description" initial minimum maximum
void ParsePragmaParameter(GlslPreset& preset, Text rest) {
  const auto next = [&rest] { return NextPossiblyQuotedString(rest); };
  GlslParameter& parameter = DeclareParameter(preset, next());
  next();
  const float initial = ToFloat(next());
  // The preset has been parsed by now, and its value outranks the declared one. The bounds still
  // come from the source.
  if (!parameter.set_by_preset) parameter.value = initial;
  parameter.min = ToFloat(next());
  parameter.max = ToFloat(next());
}

void ReportUnreadable(const std::string& path) {
  fprintf(stderr, "Unable to read file '%s'\n", path.c_str());
}

// Appends to `source`. False only for includes without end: a missing file just adds nothing.
bool ReadShaderFile(GlslPreset& preset, const std::string& path, std::string& source, int depth) {
  // The file of a pass has depth 0, so 16 levels of includes below it are allowed. A file that
  // includes itself ends here.
  if (depth > kMaxIncludeDepth) {
    fprintf(stderr, "Includes nested too deeply in file '%s'\n", path.c_str());
    return false;
  }
  const std::optional<std::string> file = ReadWholeFile(path);
  if (!file) ReportUnreadable(path);
  // The file of the pass may be missing too; ReadSources() notices by the empty source.
  if (!file || file->empty()) return true;

  TextCursor text = *file;
  while (const std::optional<Text> raw_line = NextLine(text)) {
    const Text line = TrimRight(TrimLeft(*raw_line, kBlanks), "\r");
    // Includes are expanded by text alone, before any preprocessing, so one inside an #if that
    // does not hold is read all the same. Its path starts from the folder of the including file,
    // not from that of the preset.
    if (std::optional<Text> rest = SkipPrefix(line, "#include")) {
      const std::string included =
          ReplaceFilenameWithNewPath(path, NextPossiblyQuotedString(*rest));
      if (!ReadShaderFile(preset, included, source, depth + 1)) return false;
    } else if (const std::optional<Text> rest = SkipPrefix(line, "#pragma parameter")) {
      ParsePragmaParameter(preset, *rest);
    } else {
      source.append(line).push_back('\n');
    }
  }
  return true;
}

// Pass paths start from the folder of `base`.
bool ReadSources(GlslPreset& preset, const std::string& base) {
  for (int index = 0; GlslPass & pass : preset.passes) {
    if (pass.path.empty()) {
      fprintf(stderr, "shader%d attribute missing\n", index);
      return false;
    }
    if (!ReadShaderFile(preset, ReplaceFilenameWithNewPath(base, pass.path), pass.source, 0) ||
        pass.source.empty()) {
      fprintf(stderr, "Couldn't read shader in file '%s'\n", pass.path.c_str());
      return false;
    }
    ++index;
  }
  return true;
}

}  // namespace

std::string LocateShaderFile(const std::string& path) {
  if (!path.starts_with("assets/shaders/")) return path;
  const std::string shipped = platform::ExecutableFolder() + "/" + path;
  return platform::OpenFile(shipped, "r") ? shipped : path;
}

std::optional<GlslPreset> ReadGlslPreset(const std::string& given_path) {
  const std::string path = LocateShaderFile(given_path);
  const bool lone_source = path.ends_with(".glsl");
  GlslPreset preset;
  if (lone_source)
    preset.passes.push_back({path});
  else if (const std::optional<std::string> text = ReadWholeFile(path))
    ParsePreset(preset, path.c_str(), *text);
  if (preset.passes.empty()) {
    ReportUnreadable(path);
    return std::nullopt;
  }
  if (!ReadSources(preset, lone_source ? "" : path)) return std::nullopt;

  for (GlslLut& lut : preset.luts)
    if (!lut.path.empty()) lut.path = ReplaceFilenameWithNewPath(path, lut.path);
  // Only now are the bounds known. std::clamp would be undefined for a minimum above the maximum;
  // this gives one of the two: 5 between 10 and 3 becomes 10, and 12 becomes 3.
  for (GlslParameter& p : preset.parameters)
    p.value = p.value < p.min ? p.min : std::min(p.value, p.max);
  return preset;
}
