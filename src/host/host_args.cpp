/*
 * Reads the command line from one table, kOptions, which also yields the usage text. Each row's
 * `kind` says which HostArgs member to fill and how its value is read; --coverage-capture= is the
 * exception, matched by its prefix. korvane_host_args_parse() first lets ReadArguments() go
 * through the words, and only then settles conflicts, applies the data folder and makes paths
 * absolute. Words that were not recognised stay in the command line, so
 * korvane_host_args_reject_unknown() is of use after the parse, not before it.
 */
#include "host/host_args.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>
#include <variant>

#include "execution/coverage/coverage.h"
#include "host/directories.h"
#include "util/ini.h"
#include "util/text.h"

namespace {

constexpr int kHelpColumn = 24;
// Both limits hold for each side and are themselves allowed: 16x16384 passes, 15x1080 does not.
constexpr int kMinCaptureSize = 16;
constexpr int kMaxCaptureSize = 16384;
constexpr std::string_view kCoverageOption = "--coverage-capture=";

struct Flag {
  bool HostArgs::*field;
};
// A value kept as text and made absolute once parsing is over. `needs` ends the message for a
// missing value, as in "--rom requires a path".
struct Path {
  std::string HostArgs::*field;
  const char* needs = "a path";
};
// Takes what fits an int, negative numbers included; of these members only capture_every is raised
// to a minimum later.
struct FrameNumber {
  int HostArgs::*field;
};
struct CaptureSize {};
// For rows with an empty name, which exist for the usage text and are never selected by the
// parser.
struct OnlyDescribed {};

struct Option {
  // Compared with the whole argument. It has to be a literal, because ReadValue() prints
  // name.data() as a C string.
  std::string_view name;
  std::variant<OnlyDescribed, Flag, Path, FrameNumber, CaptureSize> kind;
  std::string_view usage = {};  // empty: another row describes it
  std::string_view help = {};
};

// Rows appear in the usage in this order. A new Path row needs no further code: the loop at the
// end of the parse finds it here and makes its member absolute.
constexpr Option kOptions[] = {
    {"", OnlyDescribed{}, "<rom>",
     "ROM to run. Optional: the launcher or a\ncached rom.cfg supplies one otherwise."},
    {"--rom", Path{&HostArgs::rom}, "--rom <path>",
     "the same thing under a flag, for callers\nthat build a command line programmatically."},
    {"--no-launcher", Flag{&HostArgs::no_launcher}, "--no-launcher",
     "boot straight into the game."},
    {"--launcher", Flag{&HostArgs::launcher}, "--launcher",
     "force the launcher even with a ROM given."},
    {"--config", Path{&HostArgs::config}, "--config <path>",
     "use this config.ini instead of anchoring to\nthe executable's directory."},
    {"--data-dir", Path{&HostArgs::data_dir}, "--data-dir <dir>",
     "keep config, keybinds, rom.cfg, saves, mod\nstate and logs here, not beside the\n"
     "executable (created if missing). Shipped\nfiles are still read beside it. For\n"
     "launchers that replace the install on update."},
    {"--expose-coverage-mod", Flag{&HostArgs::expose_coverage_mod}, "--expose-coverage-mod",
     "show the optional Coverage Capture mod."},
    {"", OnlyDescribed{}, "--coverage-capture=on|off", "override capture for this run."},
    {"--paused", Flag{&HostArgs::paused}, "--paused", "start paused."},
    {"--script", Path{&HostArgs::script}, "--script <path>", "run an input script."},
    {"--framedump", Path{&HostArgs::framedump}, "--framedump <dir>",
     "write frames to this directory."},
    {"--capture-out", Path{&HostArgs::capture_out, "a value"}, "--capture-out <dir>",
     "headless: write presented frames (PNG) here."},
    {"--capture-size", CaptureSize{}, "--capture-size WxH",
     "drawable size a window would have (default 1920x1080)."},
    {"--capture-from", FrameNumber{&HostArgs::capture_from},
     "--capture-from/--capture-to N, --capture-every K  ", "frame range."},
    {"--capture-to", FrameNumber{&HostArgs::capture_to}},
    {"--capture-every", FrameNumber{&HostArgs::capture_every}},
    {"--capture-wav", Path{&HostArgs::capture_wav, "a value"}, "--capture-wav <file>",
     "headless: mixed audio (16-bit stereo)."},
    {"--input-script", Path{&HostArgs::input_script, "a value"}, "--input-script <file>",
     "frame-indexed input: '<frame> [P:]BUTTONS'."},
    {"--exit-at-frame", FrameNumber{&HostArgs::exit_at_frame}, "--exit-at-frame N",
     "stop after N simulated frames."},
    {"--unpaced", Flag{&HostArgs::unpaced}, "--unpaced",
     "run as fast as the host allows: no real-time\npacing. For tests and gates; same results."},
    {"--load-state", Path{&HostArgs::load_state}, "--load-state <path>",
     "load this save state before the first frame (kept)."},
    {"--resume-state", Path{&HostArgs::resume_state}, "--resume-state <path>",
     "load this save state before the first frame,\n"
     "then delete it (the in-game launcher's restart)."},
    {"--help", Flag{&HostArgs::help}, "--help, -h", "this message."},
    {"-h", Flag{&HostArgs::help}},
};

const Option* FindOption(std::string_view argument) {
  const auto found = std::ranges::find(kOptions, argument, &Option::name);
  // Without the test for an empty argument, "" would match the first row, whose name is empty too.
  return argument.empty() || found == std::end(kOptions) ? nullptr : found;
}

// The result is false in every case, so that callers can return it directly. `command_line` must
// hold at least the program's name.
bool RefuseWithUsage(const CommandLine& command_line, const std::string& message) {
  fprintf(stderr, "%s\n\n", message.c_str());
  korvane_host_args_usage(command_line[0]);
  return false;
}

bool ReadCaptureSize(const std::string& value, HostArgs& args) {
  // Without an 'x' the cut falls at the end, the height becomes 0 and the size is refused.
  // "1920x1080" is cut at 4, giving 1920 and the text from index 5.
  const size_t cross = std::min(value.find('x'), value.size());
  const int64_t width = ParseInteger(value.substr(0, cross)).value_or(0);
  const int64_t height = cross < value.size() ? ParseInteger(&value[cross + 1]).value_or(0) : 0;
  if (std::min(width, height) < kMinCaptureSize || std::max(width, height) > kMaxCaptureSize) {
    fprintf(stderr, "--capture-size expects WxH, got '%s'\n", value.c_str());
    return false;
  }
  args.capture_width = static_cast<int>(width);
  args.capture_height = static_cast<int>(height);
  return true;
}

bool ReadValue(const Option& option, const std::string& value, HostArgs& args) {
  if (const auto* path = std::get_if<Path>(&option.kind)) {
    args.*path->field = value;
    return true;
  }
  if (std::holds_alternative<CaptureSize>(option.kind)) return ReadCaptureSize(value, args);
  // Only FrameNumber is left here: ReadArguments() deals with flags, and FindOption() never
  // returns a row that is only described. A new kind needs its own branch above, or std::get below
  // throws.
  const std::optional<int64_t> number = ParseInteger(value);
  if (!number || *number < INT_MIN || *number > INT_MAX) {
    fprintf(stderr, "%s expects a number, got '%s'\n", option.name.data(), value.c_str());
    return false;
  }
  args.*std::get<FrameNumber>(option.kind).field = static_cast<int>(*number);
  return true;
}

bool ReadCoverageCapture(std::string_view value, HostArgs& args) {
  if (value != "on" && value != "off") {
    fputs("--coverage-capture requires on or off\n", stderr);
    return false;
  }
  args.coverage_capture = value == "on";
  return true;
}

// Sorts each word into a member of `args`, `positional` or `rest`. An option's value is the next
// word, whatever it looks like, so one with a leading dash is accepted. When an option is
// repeated, the later value replaces the earlier.
bool ReadArguments(CommandLine& command_line, HostArgs& args, std::string& positional) {
  CommandLine rest = {command_line[0]};
  for (size_t i = 1; i < command_line.size(); ++i) {
    const std::string& argument = command_line[i];
    const Option* option = FindOption(argument);
    if (const auto value = SkipPrefix(argument, kCoverageOption)) {
      if (!ReadCoverageCapture(*value, args)) return false;
    } else if (!option) {
      // Only the first word without a dash is taken as the ROM. A second one joins the unknown
      // options in `rest`.
      const bool is_rom = positional.empty() && !argument.empty() && argument[0] != '-';
      (is_rom ? positional : rest.emplace_back()) = argument;
    } else if (const auto* flag = std::get_if<Flag>(&option->kind)) {
      args.*flag->field = true;
    } else if (++i == command_line.size()) {
      const auto* path = std::get_if<Path>(&option->kind);
      return RefuseWithUsage(command_line,
                             argument + " requires " + (path ? path->needs : "a value"));
    } else if (!ReadValue(*option, command_line[i], args)) {
      return false;
    }
  }
  // Replaced only after the loop, since `argument` refers into the old words. A failed parse
  // therefore leaves the caller's command line as it was.
  command_line = rest;
  return true;
}

bool ApplyDataDir(const std::string& folder) {
  if (korvane_set_data_dir(folder.c_str())) return true;
  fprintf(stderr, "--data-dir: cannot create or write to '%s'\n", folder.c_str());
  return false;
}

}  // namespace

bool korvane_host_args_parse(CommandLine& command_line, HostArgs& args) {
  args = {};
  // Everything below may rely on command_line[0], even when the caller passed nothing.
  if (command_line.empty()) command_line.emplace_back();
  std::string positional;
  if (!ReadArguments(command_line, args, positional)) return false;
  // Asking for help ends here, before conflicts are checked or a data folder is set; paths are
  // still as typed.
  if (args.help) return true;
  if (args.launcher && args.no_launcher)
    return RefuseWithUsage(command_line, "--launcher and --no-launcher are mutually exclusive");

  if (args.rom.empty()) {
    args.rom = positional;
  } else if (!positional.empty() && positional != args.rom) {
    fprintf(stderr, "note: --rom %s overrides the positional ROM %s\n", args.rom.c_str(),
            positional.c_str());
  }
  // Zero and negative steps become 1, which is every frame.
  args.capture_every = std::max(args.capture_every, 1);

  if (!args.data_dir.empty()) {
    if (!ApplyDataDir(args.data_dir)) return false;
    args.data_dir = korvane_data_dir();
  }
  // Relative paths are resolved now, while the working directory is still the caller's. One that
  // cannot be resolved stays as typed.
  for (const Option& option : kOptions) {
    if (const auto* path = std::get_if<Path>(&option.kind))
      args.*path->field = korvane_abspath(args.*path->field).value_or(args.*path->field);
  }
  // Still -1 here if the option was not given, as opposed to 0 for off.
  tier2_capture_configure(-1, args.coverage_capture);
  return true;
}

bool korvane_host_args_reject_unknown(const CommandLine& command_line) {
  for (size_t i = 1; i < command_line.size(); ++i) {
    // A lone "-" passes, as does a surplus word without a dash.
    if (command_line[i].size() > 1 && command_line[i][0] == '-')
      return RefuseWithUsage(command_line, "unknown option: " + command_line[i]);
  }
  return true;
}

bool korvane_host_args_apply_data_dir(const CommandLine& command_line) {
  // A --data-dir that ends the line has no value and is passed over here; the full parse reports
  // it.
  for (size_t i = 1; i + 1 < command_line.size(); ++i)
    if (command_line[i] == "--data-dir") return ApplyDataDir(command_line[i + 1]);
  return true;
}

void korvane_host_args_usage(std::string_view program, std::string_view extra) {
  std::string text =
      "usage: " + std::string(program.empty() ? "<game>" : program) + " [options] [<rom>]\n\n";
  for (const Option& option : kOptions) {
    if (option.usage.empty()) continue;
    std::string lead = "  " + std::string(option.usage) + " ";
    TextCursor help = option.help;
    while (const auto line = NextLine(help)) {
      // Pads to the help column but never cuts. "  --paused " grows from 11 characters to 24,
      // while the --coverage-capture row is already 28 long and its help simply starts later.
      lead.resize(std::max<size_t>(lead.size(), kHelpColumn), ' ');
      text += lead + std::string(*line) + "\n";
      // Further lines of the same help start from nothing and so become pure indentation.
      lead.clear();
    }
  }
  text += "\n" + std::string(extra);
  fputs(text.c_str(), stderr);
}
