// The parameters of slang presets: their steps in the menu, and the file that keeps changed values.
//
// Nothing here knows OpenGL or the shader library.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

bool SnesSlang_IsPresetPath(std::string_view path);

enum class SlangStatus {
  kOk,
  kNotBuilt,
  kLibraryMissing,
  kLibraryVersion,
  kPresetUnreadable,
  kCompileFailed,
  kDrawFailed,
};
const char* SnesSlang_StatusText(SlangStatus status);

inline constexpr int kSlangMaxSteps = 100000;
inline constexpr size_t kSlangMaxName = 63;

struct SnesSlangParam {
  std::string name, description;
  float preset_value = 0;
  float min = 0, max = 0, step = 0;
  float value = 0;
};

// A parameter without a step or a range has only the index 0, which stands for its value.
int SnesSlangParam_ToIndex(const SnesSlangParam& param, float value);
float SnesSlangParam_FromIndex(const SnesSlangParam& param, int index);
// At most four decimals, and no needless ones.
std::string SnesSlangParam_FormatValue(float value);

struct SlangAssignment {
  std::string name;
  float value;

  friend bool operator==(const SlangAssignment&, const SlangAssignment&) = default;
};
// "name=value", separated by ";" or ",". Items that make no sense are left out.
std::vector<SlangAssignment> SnesSlang_ParseParamList(std::string_view text);

// The values that differ from their presets' own, in the order in which they first did.
class SnesSlangOverrides {
 public:
  // Takes in the text of a file, skipping its bad lines.
  void Parse(std::string_view text);
  std::string Write() const;

  std::optional<float> Get(std::string_view preset, std::string_view name) const;
  // Forgets a value that is back at the preset's. False when there is no room for it.
  [[nodiscard]] bool Set(std::string_view preset, std::string_view name, float value,
                         float preset_value);

 private:
  struct Entry {
    std::string preset, name;
    float value;
  };
  size_t Find(std::string_view preset, std::string_view name) const;
  bool Store(std::string_view preset, std::string_view name, float value);

  std::vector<Entry> entries_;
};
