/*
 * Turns parameter values into menu steps and back, reads and prints them as text, and keeps the
 * table of changed ones. Both index conversions rest on StepCount, so they agree on the last step.
 * Both text readers take numbers through ParseValue, and Parse and Set add entries through Store,
 * which enforces the limits.
 */
#include "video/slang_params.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "util/ini.h"
#include "util/text.h"

namespace {

constexpr size_t kMaxOverrides = 512;
constexpr size_t kMaxPresetKey = 255;
constexpr size_t kMaxValueText = 63;

// Rounds down into 0..limit, whatever a preset's figures have led to.
int BoundedFloor(double value, int limit) {
  // The comparison also sends NaN to 0, and the limit comes before the cast because converting a
  // double too large for int is undefined.
  return value >= 0 ? static_cast<int>(std::min<double>(value, limit)) : 0;
}

// The guard saves a last step that rounding puts just out of reach: for 0 to 1 by 0.1f the
// quotient is about 9.9999999, which would floor to 9 and not 10.
int StepCount(const SnesSlangParam& param) {
  if (!(param.step > 0 && param.min < param.max)) return 0;
  constexpr double kRoundingGuard = 0.0001;
  return BoundedFloor((double{param.max} - param.min) / param.step + kRoundingGuard,
                      kSlangMaxSteps);
}

std::optional<float> ParseValue(std::string_view text) {
  if (text.size() > kMaxValueText) return std::nullopt;
  const std::string number(TrimRight(text, " \t\r"));
  char* end = nullptr;
  const float value = std::strtof(number.c_str(), &end);
  // The whole text must be one finite number: "1.5x" leaves a character over and "1e99" overflows
  // to infinity, so both are refused. Empty text needs its own check, as strtof would return 0
  // with end on the terminator.
  if (number.empty() || *end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

bool SnesSlang_IsPresetPath(std::string_view path) {
  constexpr std::string_view kExt = ".slangp";
  return path.size() > kExt.size() && StringEndsWithNoCase(path, kExt);
}

const char* SnesSlang_StatusText(SlangStatus status) {
  switch (status) {
    case SlangStatus::kOk: return "SLANG: OK";
    case SlangStatus::kNotBuilt: return "SLANG: THIS BUILD HAS NO LIBRASHADER SUPPORT";
    case SlangStatus::kLibraryMissing: return "SLANG: LIBRASHADER NOT FOUND";
    case SlangStatus::kLibraryVersion: return "SLANG: LIBRASHADER VERSION NOT SUPPORTED";
    case SlangStatus::kPresetUnreadable: return "SLANG: PRESET COULD NOT BE READ";
    case SlangStatus::kCompileFailed: return "SLANG: PRESET FAILED TO COMPILE";
    case SlangStatus::kDrawFailed: return "SLANG: PRESET FAILED WHILE DRAWING";
  }
  return "SLANG: ERROR";
}

// Adding 0.5 before the floor picks the nearest step: from 0 by 0.1, a value of 0.26 gives 2.6,
// then 3.1, so index 3. Values outside the range land on the first or last step.
int SnesSlangParam_ToIndex(const SnesSlangParam& param, float value) {
  const int steps = StepCount(param);
  return steps == 0 ? 0 : BoundedFloor((double{value} - param.min) / param.step + 0.5, steps);
}

float SnesSlangParam_FromIndex(const SnesSlangParam& param, int index) {
  const int steps = StepCount(param);
  if (steps == 0) return param.value;
  const double value = param.min + double{param.step} * std::clamp(index, 0, steps);
  return static_cast<float>(std::min<double>(value, param.max));
}

std::string SnesSlangParam_FormatValue(float value) {
  std::string text = Format("%.4f", value);
  // Zeros are trimmed first, then the point, so 2.0000 becomes 2 and 0.5000 becomes 0.5. A tiny
  // negative value rounds to -0 and is shown as 0.
  if (text.find('.') != std::string::npos) text.resize(TrimRight(TrimRight(text, "0"), ".").size());
  return text == "-0" ? "0" : text;
}

std::vector<SlangAssignment> SnesSlang_ParseParamList(std::string_view text) {
  std::string list(text);
  std::ranges::replace(list, ',', ';');
  std::vector<SlangAssignment> assignments;
  TextCursor items = list;
  while (const std::optional<std::string_view> item = NextDelim(items, ';')) {
    const std::optional<KeyValue> entry = SplitKeyValue(*item);
    if (!entry) continue;
    const std::string_view name = Trim(entry->key);
    const std::optional<float> value = ParseValue(TrimLeft(entry->value));
    if (value && !name.empty() && name.size() <= kSlangMaxName)
      assignments.push_back({std::string(name), *value});
  }
  return assignments;
}

void SnesSlangOverrides::Parse(std::string_view text) {
  TextCursor lines = text;
  while (const std::optional<std::string_view> line = NextLine(lines)) {
    // With no tab at all, first + 1 wraps to 0 and the second search finds nothing either, so
    // testing second covers both.
    const size_t first = line->find('\t'), second = line->find('\t', first + 1);
    if (line->starts_with('#') || second == std::string_view::npos) continue;
    const std::string_view preset = line->substr(0, first);
    const std::string_view name = line->substr(first + 1, second - first - 1);
    const std::optional<float> value = ParseValue(line->substr(second + 1));
    // Refusals by Store are dropped here, and a repeated line replaces the earlier value in its
    // old place.
    if (value && !preset.empty() && !name.empty()) Store(preset, name, *value);
  }
}

std::string SnesSlangOverrides::Write() const {
  std::string text =
      "# Slang preset parameters (preset<TAB>parameter<TAB>value).\n"
      "# Written by the in-game settings; only values that differ from the preset's own.\n";
  for (const Entry& entry : entries_)
    text +=
        entry.preset + '\t' + entry.name + '\t' + SnesSlangParam_FormatValue(entry.value) + '\n';
  return text;
}

std::optional<float> SnesSlangOverrides::Get(std::string_view preset, std::string_view name) const {
  const size_t index = Find(preset, name);
  return index < entries_.size() ? std::optional(entries_[index].value) : std::nullopt;
}

bool SnesSlangOverrides::Set(std::string_view preset, std::string_view name, float value,
                             float preset_value) {
  // The +1 keeps the tolerance above zero for a preset value of 0; at 0.5 it comes to 0.0000015.
  const float tolerance = (std::abs(preset_value) + 1) * 1e-6f;
  if (std::abs(value - preset_value) > tolerance) return Store(preset, name, value);
  if (const size_t index = Find(preset, name); index < entries_.size())
    entries_.erase(entries_.begin() + index);
  return true;
}

// One past the last entry when there is no such.
size_t SnesSlangOverrides::Find(std::string_view preset, std::string_view name) const {
  const auto matches = [&](const Entry& e) { return e.preset == preset && e.name == name; };
  return std::ranges::find_if(entries_, matches) - entries_.begin();
}

bool SnesSlangOverrides::Store(std::string_view preset, std::string_view name, float value) {
  const size_t index = Find(preset, name);
  // A new entry gets the index entries_.size(), so a full table refuses it, while an entry already
  // there can still change.
  if (preset.size() > kMaxPresetKey || name.size() > kSlangMaxName || index == kMaxOverrides)
    return false;
  if (index == entries_.size()) entries_.push_back({std::string(preset), std::string(name)});
  entries_[index].value = value;
  return true;
}
