/*
 * Builds the table that ties each section and key name to a member of the settings record. A field
 * holds two closures, one that parses text into the member and one that spells the member as text,
 * and small builders such as Decimal, Named and Text make them for the usual kinds of value.
 * ConfigKeys joins the groups into one list. The closures refer to g_config itself, so they follow
 * its current values, but the marks that say what is written are worked out while the list is
 * built, from the traits and findings of that moment.
 */
#include "host/config/config_keys.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <span>

#include "host/config/bindings.h"
#include "util/text.h"

ConfigFindings g_config_findings;

namespace {

constexpr int kAxisMax = 32767;
constexpr int kFormerDefaultDeadzone = 10000;

// The number that the text starts with, or 0.
int LeadingNumber(std::string_view text) {
  // Text after the digits is ignored, and text without leading digits gives 0. strtoll stops at
  // its own limit on overflow, and the clamp then brings the value into an int's range.
  return static_cast<int>(std::clamp<long long>(
      std::strtoll(std::string(text).c_str(), nullptr, 10), INT_MIN, INT_MAX));
}

// The whole text as a number from `min` to `max`.
std::optional<int> ExactNumber(std::string_view text, int min, int max) {
  // Takes off one leading "+" before parsing. The range is tested on the 64-bit value, before
  // narrowing could change it.
  const std::optional<int64_t> number = ParseInteger(SkipPrefix(text, "+").value_or(text));
  if (!number || *number < min || *number > max) return std::nullopt;
  return static_cast<int>(*number);
}

// "5 ; jump" gives "5". Without a semicolon find returns npos, and substr keeps the whole text.
std::string_view WithoutRemark(std::string_view text) {
  return Trim(text.substr(0, text.find(';')), kBlanks);
}

// A field whose text `parse` turns into an optional value, and `spell` turns back.
template <typename T, typename Parse, typename Spell>
ConfigField Field(T& member, Parse parse, Spell spell) {
  // Both closures hold a reference to `member`, so it must outlive them; the members of the global
  // record do. Text that `parse` refuses leaves the member unchanged and makes the read return
  // false.
  return {[&member, parse](std::string_view text) {
            const auto value = parse(text);
            // The cast lets a parser that yields an int fill an enumeration or a bool.
            if (value) member = static_cast<T>(*value);
            return value.has_value();
          },
          [&member, spell] { return std::string(spell(member)); }};
}

template <typename T, typename Parse>
ConfigField Decimal(T& member, Parse parse) {
  // Going through int writes a bool as 0 or 1 and an enumeration as its number.
  return Field(member, parse, [](T value) { return std::to_string(static_cast<int>(value)); });
}

ConfigField Flag(bool& member) { return Decimal(member, ParseBool); }

// Reads the same words as Flag, but writes "true" or "false" instead of 1 or 0.
ConfigField WordFlag(bool& member) {
  return Field(member, ParseBool, [](bool value) { return value ? "true" : "false"; });
}

template <typename T>
ConfigField Number(T& member, int min = INT_MIN, int max = INT_MAX) {
  // Reads loosely, then checks the range: for a range of 0..65535, "44100 Hz" gives 44100 and
  // "70000" is refused, while a word counts as 0 and passes.
  return Decimal(member, [=](std::string_view text) {
    const int number = LeadingNumber(text);
    return number >= min && number <= max ? std::optional(number) : std::nullopt;
  });
}

// Keeps the low eight bits and refuses nothing: 256 becomes 0 and -1 becomes 255.
std::optional<int> ParseByte(std::string_view text) { return LeadingNumber(text) & 0xFF; }

ConfigField Factor(int& member, int max) {
  // Stricter than Number: the whole text must be a number from 1 to `max`. ExactNumber would let a
  // leading "+" through, hence the test before it.
  return Decimal(member, [=](std::string_view text) {
    return text.starts_with('+') ? std::nullopt : ExactNumber(text, 1, max);
  });
}

ConfigField Text(std::string& member, size_t size = SIZE_MAX) {
  // Text that is too long is cut rather than refused.
  return Field(
      member, [=](std::string_view text) { return std::optional(CutUtf8(text, size)); },
      [](const std::string& text) { return text; });
}

// The spellings of an enumeration's values. A value's first is the one written.
struct Spelling {
  std::string_view text;
  // Must equal the enumerator's number, since Field casts it straight to the enumeration.
  int value;
};
constexpr Spelling kAspects[] = {{"4:3", 0}, {"CRT", 0},          {"0", 0},
                                 {"8:7", 1}, {"SquarePixels", 1}, {"1", 1},
                                 {"1:1", 2}, {"SquareFrame", 2},  {"2", 2}};
// "timer" is read as kAuto and so comes back as "auto" on the next write.
constexpr Spelling kPacings[] = {{"auto", 0}, {"timer", 0}, {"0", 0}, {"lock", 1},
                                 {"1", 1},    {"vrr", 2},   {"2", 2}};
constexpr Spelling kOutputs[] = {{"SDL", 0}, {"SDL-Software", 1}, {"OpenGL", 2}};
constexpr Spelling kVSyncs[] = {{"0", 0}, {"1", 1}, {"adaptive", 2}, {"2", 2}};

template <typename Enum>
std::string_view Spell(std::span<const Spelling> spellings, Enum value) {
  // The search stops at the first entry with the value, which makes the order of the table matter.
  // A value that is not in the table is spelled as the first entry, so the table must not be
  // empty.
  const auto found = std::ranges::find(spellings, static_cast<int>(value), &Spelling::value);
  return (found == spellings.end() ? spellings[0] : *found).text;
}

std::optional<int> Unspell(std::span<const Spelling> spellings, std::string_view text) {
  for (const Spelling& spelling : spellings)
    if (StringEqualsNoCase(text, spelling.text)) return spelling.value;
  return std::nullopt;
}

using Fallback = std::optional<bool> (*)(std::string_view text);

// `otherwise` reads any text that is not among the spellings.
template <typename Enum>
ConfigField Named(Enum& member, std::span<const Spelling> spellings, Fallback otherwise = nullptr) {
  // The spellings are tried first, so VSync's "adaptive" and "2" give 2 before ParseBool sees the
  // text. A bool from `otherwise` becomes 0 or 1, the enumeration's first two values. The closures
  // keep only the span, so the table behind it must outlive them, as the constant ones here do.
  const auto parse = [=](std::string_view text) -> std::optional<int> {
    if (const std::optional<int> value = Unspell(spellings, text)) return value;
    return otherwise ? otherwise(text) : std::nullopt;
  };
  return Field(member, parse, [=](Enum value) { return Spell(spellings, value); });
}

// Also notes that a file named the key, whatever the value was.
ConfigField Noting(bool& named, ConfigField field) {
  // The capture copies the old reader before the assignment replaces it, so the new closure calls
  // the original and not itself.
  field.read = [&named, read = field.read](std::string_view text) {
    named = true;
    return read(text);
  };
  return field;
}

// A line that the writer rewrites, and the command maps read.
ConfigField Constant(const char* text) {
  // There is no reader here. The closure keeps the bare pointer, so `text` must last as long as
  // the field; string literals do.
  return {{}, [text] { return text; }};
}

// Accepts 0..511 and 513..517; 512 lies between the two ranges and is refused.
bool IsKeyBinding(int n) { return n == 0 || IsScancodeBinding(n) || IsMouseBinding(n); }
bool IsPadBinding(int n) {
  // Refuses the gaps between the ranges, 33..99 and 112..1000. 1000 itself would be a chord of no
  // buttons.
  return n == 0 || IsButtonBinding(n) || IsAxisBinding(n) || IsChordBinding(n);
}
// Also takes -1, which LoadConfiguration does not replace with the default chord because it is not
// 0.
bool IsMenuPadBinding(int n) { return n == -1 || IsPadBinding(n); }

ConfigField Binding(int& member, bool (*valid)(int)) {
  // The remark goes first, because ExactNumber accepts nothing after the number.
  return Decimal(member, [=](std::string_view text) {
    const std::optional<int> binding = ExactNumber(WithoutRemark(text), INT_MIN, INT_MAX);
    return binding && valid(*binding) ? binding : std::nullopt;
  });
}

// Sets the two members itself, since a Field fills just one. For "1280x720" the width's digits end
// at the "x" and the height starts after it. The numbers are read in base ten, so "0x0" is two
// zeros and not a hexadecimal number.
bool ReadWindowSize(std::string_view text) {
  if (StringEqualsNoCase(text, "Auto")) text = "0x0";
  g_config.window_width = LeadingNumber(text);
  const size_t cross = text.find('x');
  if (cross == text.npos) return false;
  g_config.window_height = LeadingNumber(text.substr(cross + 1));
  return true;
}

ConfigField WindowScale() {
  // 0 stands for "not given" in the record and is written as 3.
  return Field(g_config.window_scale, ParseByte,
               [](int scale) { return std::to_string(scale == 0 ? 3 : scale); });
}

ConfigField Output() {
  // An unknown word gives false, hence 0 and kSdl, so no text is refused.
  return Named(g_config.output_method, kOutputs,
               [](std::string_view) { return std::optional(false); });
}

// Writing "auto" for a renderer that was never named would overrule the player's OutputMethod.
ConfigField Renderer() {
  return {Text(g_config.renderer, 31).read, [] { return ConfigRendererName(g_config); }};
}

ConfigField Volume() {
  return Decimal(g_config.volume, [](std::string_view text) {
    // Out-of-range volumes are clamped, not refused: "150" gives 100.
    return std::optional(std::clamp(LeadingNumber(text), 0, 100));
  });
}

ConfigField GamepadDeadzone() {
  return Decimal(g_config.gamepad_deadzone, [](std::string_view text) {
    const int units = LeadingNumber(text);
    // Just the exact former default is replaced, with 3277; 10001 stays as the player's own
    // choice. The finding brings about the rewrite of the file.
    if (units != kFormerDefaultDeadzone) return std::optional(units);
    g_config_findings.deadzone_migrated = true;
    return std::optional(kDefaultDeadzone);
  });
}

// A percentage in the file, axis units in the record.
ConfigField SeatDeadzone(int seat) {
  const auto parse = [](std::string_view text) {
    // Reads up to the first blank, so "10 ; remark" is 10. The added 50 rounds to the nearest
    // unit: (10 * 32767 + 50) / 100 is 3277.
    const auto percent = ExactNumber(text.substr(0, text.find_first_of(kBlanks)), 0, 100);
    return percent ? std::optional((*percent * kAxisMax + 50) / 100) : std::nullopt;
  };
  return Field(g_config.deadzone[seat], parse, [seat](int) {
    // Ignores the member and asks for the dead zone in effect, so a seat at -1 is written with the
    // shared value. 3277 units give (327700 + 16383) / 32767 = 10 percent again.
    const int units = std::clamp(ConfigPlayerDeadzone(seat), 0, kAxisMax);
    return std::to_string((units * 100 + kAxisMax / 2) / kAxisMax);
  });
}

ConfigField SeatSource(int seat) {
  ConfigField field = Number(g_config.source[seat], 0, 2);
  field.read = [seat, read = field.read](std::string_view text) {
    // Unlike Noting, this sets the finding only after a valid value, so a refused line does not
    // count as naming the source.
    if (!read(text)) return false;
    g_config_findings.source_named[seat] = true;
    return true;
  };
  return field;
}

ConfigField SeatGuid(int seat) {
  const auto parse = [](std::string_view text) -> std::optional<std::string> {
    const std::string digits = ToLower(WithoutRemark(text));
    const bool hex = digits.find_first_not_of("0123456789abcdef") == digits.npos;
    // Empty text is valid and clears the device; otherwise exactly 32 digits are needed. Lowering
    // the case first lets upper-case digits pass too.
    if (!hex || (!digits.empty() && digits.size() != 32)) return std::nullopt;
    return digits;
  };
  return Field(g_config.guid[seat], parse, [](const std::string& guid) { return guid; });
}

constexpr Written kYes = Written::kYes;
Written If(bool condition) { return condition ? Written::kYes : Written::kNo; }

std::vector<ConfigKey> MainKeys() {
  // A reference, not a copy: the closures outlive this function and must reach the global record.
  Config& c = g_config;
  ConfigFindings& found = g_config_findings;
  // FramePacing's mark is settled here: it is written if a file named the key or the value is no
  // longer kAuto. Mode7Scale and Mode7Supersample use the strict Factor, most other numbers the
  // loose readers.
  return {
      {"Graphics", "Mode7Enabled", Flag(c.mode7_enabled), kYes},
      {"Graphics", "Mode7Scale", Factor(c.mode7_scale, 64), kYes},
      {"Graphics", "Mode7Supersample", Factor(c.mode7_supersample, 4), kYes},
      {"Graphics", "WindowScale", WindowScale(), kYes},
      {"Graphics", "Fullscreen", Decimal(c.fullscreen, ParseByte), kYes},
      {"Graphics", "DisplayAspect", Named(c.display_aspect, kAspects), kYes},
      {"Graphics", "OutputMethod", Output(), kYes},
      {"Graphics", "LinearFiltering", Flag(c.linear_filtering), kYes},
      {"Graphics", "BlurBorders", Flag(c.blur_borders), kYes},
      {"Graphics", "IntegerScaling", Flag(c.integer_scaling), kYes},
      {"Graphics", "Shader", Text(c.shader), kYes},
      {"Graphics", "Widescreen", Noting(found.widescreen_named, Flag(c.widescreen)), kYes},
      {"Graphics", "FrameBlend", Flag(c.frame_blend), kYes},
      {"Graphics", "VSync", Named(c.vsync, kVSyncs, ParseBool), kYes},
      {"Graphics", "FramePacing", Noting(found.frame_pacing_named, Named(c.frame_pacing, kPacings)),
       If(found.frame_pacing_named || c.frame_pacing != FramePacing::kAuto)},
      {"Graphics", "Renderer", Renderer(), kYes},
      {"Graphics", "WindowSize", {ReadWindowSize}},
      {"Graphics", "NewRenderer", Flag(c.new_renderer)},
      {"Graphics", "IgnoreAspectRatio", Flag(c.ignore_aspect_ratio)},
      {"Graphics", "NoSpriteLimits", Flag(c.no_sprite_limits)},
      {"Graphics", "ShaderWarmup", Flag(c.shader_warmup)},

      {"Sound", "EnableAudio", Flag(c.enable_audio), kYes},
      {"Sound", "AudioFreq", Number(c.audio_freq, 0, UINT16_MAX), kYes},
      {"Sound", "Volume", Volume(), kYes},
      {"Sound", "AudioSamples", Number(c.audio_samples, 0, UINT16_MAX)},
      {"Sound", "AudioChannels", Decimal(c.audio_channels, ParseByte)},

      {"GamepadMap", "EnableGamepad1", WordFlag(c.enable_gamepad[0]), kYes},
      {"GamepadMap", "EnableGamepad2", WordFlag(c.enable_gamepad[1]), kYes},
      {"GamepadMap", "GamepadDeadzone", GamepadDeadzone(), kYes},

      {"General", "SkipLauncher", Flag(c.skip_launcher), kYes},
      {"General", "DisplayPerfInTitle", Flag(c.display_perf_in_title), kYes},
      {"General", "RunAhead", Number(c.run_ahead), kYes},
      {"General", "Autosave", Number(c.autosave)},
      {"General", "RetroAchievements", Flag(c.retro_achievements)},
      {"General", "DisableFrameDelay", Flag(c.disable_frame_delay)},
      {"General", "ControllerThread", Flag(c.controller_thread)},
      {"General", "EnableReferenceOracle", Flag(c.enable_reference_oracle)},

      {"Netplay", "PlayerName", Text(c.player_name, 63), kYes},

      {"Diagnostics", "ExposeCoverageMod", Flag(c.expose_coverage_mod)},
      {"Diagnostics", "CoverageCapture", Decimal(c.coverage_capture, ParseBool)},

      {"Controller", "RewindGesture", Text(c.rewind_gesture, 63)},
      {"Controller", "LauncherGesture", Text(c.launcher_gesture, 63)},
      {"Controller", "SettingsGesture", Text(c.settings_gesture, 63)},
  };
}

void AddControllerKeys(std::vector<ConfigKey>& keys) {
  Config& c = g_config;
  const ConfigTraits& traits = ConfigGetTraits();
  keys.push_back({"Controller", "SourceP1", SeatSource(0), kYes});
  keys.push_back({"Controller", "SaveStateMenuPad",
                  Binding(c.save_state_menu_pad, IsMenuPadBinding),
                  If(traits.state_menu_pad_binding)});
  for (int i = 0; i < kMaxInputActions; ++i) {
    // Actions beyond the declared ones are still in the list and can be read; only their mark
    // differs.
    const Written declared = If(i < traits.input_actions);
    keys.push_back({"Controller", Format("Action%dKey", i + 1),
                    Binding(c.action_key[i], IsKeyBinding), declared});
    keys.push_back({"Controller", Format("Action%dPad", i + 1),
                    Binding(c.action_pad[i], IsPadBinding), declared});
  }
  keys.push_back({"Controller", "SourceP2", SeatSource(1), kYes});
  // The dead zones are marked for writing for all eight seats, the device ids just for the seats
  // that the game has.
  for (int i = 0; i < kMaxSeats; ++i)
    keys.push_back({"Controller", Format("DeadzoneP%d", i + 1), SeatDeadzone(i), kYes});
  for (int i = 0; i < kMaxSeats; ++i)
    keys.push_back({"Controller", Format("GuidP%d", i + 1), SeatGuid(i), If(i < traits.pad_seats)});
  // Starts at the third seat: the first two have their sources above and their EnableGamepad keys
  // in MainKeys.
  for (int i = 2; i < kMaxSeats; ++i) {
    const Written seated = If(i < traits.pad_seats);
    keys.push_back(
        {"GamepadMap", Format("EnableGamepad%d", i + 1), WordFlag(c.enable_gamepad[i]), seated});
    keys.push_back({"Controller", Format("SourceP%d", i + 1), SeatSource(i), seated});
  }
}

void AddRewindKeys(std::vector<ConfigKey>& keys) {
  // The three keys stay readable when the game does not offer these settings; the trait decides
  // only their mark.
  const Written offered = If(ConfigGetTraits().host_rewind_settings);
  keys.push_back({"Rewind", "Enabled", Flag(g_config.rewind_enabled), offered});
  keys.push_back({"Rewind", "Depth", Number(g_config.rewind_depth), offered});
  keys.push_back({"Rewind", "Interval", Number(g_config.rewind_interval), offered});
}

// What older versions wrote: still read where it means something, and replaced on the next write.
void AddOutdatedKeys(std::vector<ConfigKey>& keys) {
  Config& c = g_config;
  const Written volume_keys = If(g_config_findings.volume_keys_migrated);
  // Marked for writing only after a migration, so a Rewind key that the player chose is not
  // overwritten with Backspace.
  keys.push_back(
      {"KeyMap", "Rewind", Constant("Backspace"), If(g_config_findings.rewind_key_migrated)});
  keys.push_back({"KeyMap", "VolumeUp", Constant("Keypad +"), volume_keys});
  keys.push_back({"KeyMap", "VolumeDown", Constant("Keypad -"), volume_keys});

  constexpr Written kRemoved = Written::kRemoved;
  // The empty field reads nothing into the record.
  keys.push_back({"Sound", "Msu1Enabled", {}, kRemoved});
  keys.push_back({"Sound", "Msu1Dir", {}, kRemoved});
  // These old names fill the same members as their [Graphics] and [General] counterparts, so a
  // value from an old file carries over to the present key on a write.
  for (const std::string_view section : {"Video", "Emulation"}) {
    keys.push_back({section, "FrameBlend", Flag(c.frame_blend), kRemoved});
    keys.push_back({section, "Vsync", Named(c.vsync, kVSyncs, ParseBool), kRemoved});
    keys.push_back({section, "Renderer", Renderer(), kRemoved});
    keys.push_back({section, "LinearFilter", Flag(c.linear_filtering), kRemoved});
    keys.push_back({section, "RunAhead", Number(c.run_ahead), kRemoved});
  }
}

}  // namespace

std::vector<ConfigKey> ConfigKeys() {
  // Built afresh on each call. A list made before the file was read has marks that miss its
  // findings, so a writer needs a new one.
  std::vector<ConfigKey> keys = MainKeys();
  AddControllerKeys(keys);
  AddRewindKeys(keys);
  AddOutdatedKeys(keys);
  return keys;
}

std::optional<FramePacing> ParseFramePacing(std::string_view text) {
  // Takes the same spellings as the config key, in either case; unknown text gives nullopt instead
  // of a default.
  const std::optional<int> value = Unspell(kPacings, text);
  return value ? std::optional(static_cast<FramePacing>(*value)) : std::nullopt;
}

std::string_view FramePacingName(FramePacing pacing) { return Spell(kPacings, pacing); }

std::string_view SnesDisplayAspect_Name(DisplayAspect aspect) { return Spell(kAspects, aspect); }
