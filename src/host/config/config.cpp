/*
 * Keeps the settings record and fills it in steps: the player's file with its includes,
 * config.local.ini over it, then the defaults that hang on the game's traits. ConfigSetTraits has
 * to come before LoadConfiguration, which consults them. What the reading found tells
 * ConfigWriteMigrations whether the file needs a rewrite.
 */
#include "host/config/config.h"

#include <algorithm>

#include "host/config/bindings.h"
#include "host/config/config_keys.h"
#include "machine/console/host_services.h"
#include "platform/files.h"

Config g_config;
bool g_config_dirty = false;
std::string g_active_config_file;

namespace {

constexpr char kLocalConfigFile[] = "config.local.ini";
// Bits 7 and 8 are 128 + 256, so the binding is 1384.
constexpr int kBothStickClicks = kChordBindingBase + (PadButtonBit(kPadL3) | PadButtonBit(kPadR3));

ConfigTraits s_traits;

}  // namespace

void ConfigSetTraits(const ConfigTraits& traits) {
  s_traits = traits;
  // A seat count out of range moves to the nearest bound, while a bad action count becomes 0.
  s_traits.pad_seats = std::clamp(traits.pad_seats, 2, kMaxSeats);
  if (traits.input_actions < 0 || traits.input_actions > kMaxInputActions)
    s_traits.input_actions = 0;
}

const ConfigTraits& ConfigGetTraits() { return s_traits; }

void LoadConfiguration(const std::string& path) {
  g_active_config_file = path;
  ParseConfigFile(path);
  // Comes before the local file is laid over, while the record holds just what the active file and
  // its includes gave.
  ConfigNoteIncludedValues();
  // Laid over the player's file for the run, and never written into it.
  if (platform::IsFile(kLocalConfigFile))
    ConfigOverrideForRun([](Config&) { ParseConfigFile(kLocalConfigFile); });

  // 0 counts as not chosen. A -1 from the file is not 0, so it keeps this default away.
  if (s_traits.state_menu_pad_binding && g_config.save_state_menu_pad == 0)
    g_config.save_state_menu_pad = kBothStickClicks;
  // The value alone cannot tell a named "off" from the initial false; the finding can.
  if (s_traits.widescreen && !g_config_findings.widescreen_named) g_config.widescreen = true;
}

void ConfigWriteMigrations() {
  const ConfigFindings& found = g_config_findings;
  if (found.volume_keys_migrated) {
    host_report_breadcrumb(
        "config: VolumeUp/VolumeDown moved from Shift+= / Shift+- to Keypad + / Keypad - "
        "(rewriting config.ini)");
  }
  if (found.rewind_key_migrated) {
    host_report_breadcrumb(
        "config: Rewind moved from F12 (Steam's screenshot key) to Backspace (rewriting "
        "config.ini)");
  }
  if (found.deadzone_migrated) {
    host_report_breadcrumb(
        "config: GamepadDeadzone moved from the former default 10000 (30%%) to %d (10%%) "
        "(rewriting config.ini)",
        kDefaultDeadzone);
  }
  // One write covers whichever of the three were found.
  if (found.volume_keys_migrated || found.rewind_key_migrated || found.deadzone_migrated)
    WriteConfigFile(g_active_config_file);
}

int ConfigPlayerDeadzone(unsigned seat) {
  // The range test must come first, as it guards the index. 0 is a seat's own value; a negative
  // one falls back to the shared dead zone.
  const bool own = seat < kMaxSeats && g_config.deadzone[seat] >= 0;
  return own ? g_config.deadzone[seat] : g_config.gamepad_deadzone;
}

bool ConfigHasPlayerSource(unsigned seat) {
  return seat < kMaxSeats && g_config_findings.source_named[seat];
}

std::string ConfigRendererName(const Config& config) {
  if (!config.renderer.empty()) return config.renderer;
  if (config.output_method == OutputMethod::kOpenGl) return "opengl";
  return config.output_method == OutputMethod::kSdlSoftware ? "software" : "auto";
}
