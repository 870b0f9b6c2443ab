// The command line. One table of options drives the parser and the usage text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Paths are absolute, because start-up changes the working directory; empty means not given.
struct HostArgs {
  std::string rom;
  std::string config;
  std::string data_dir;
  std::string script;
  std::string framedump;
  std::string load_state;
  std::string resume_state;
  bool paused = false;
  bool launcher = false;
  bool no_launcher = false;
  bool unpaced = false;

  std::string capture_out;
  std::string capture_wav;
  std::string input_script;
  int capture_width = 0;  // 0: the default size
  int capture_height = 0;
  int capture_from = -1;  // -1: from the start
  int capture_to = -1;    // -1: to the end
  int capture_every = 1;
  int exit_at_frame = -1;  // -1: none

  bool expose_coverage_mod = false;
  int coverage_capture = -1;  // -1 not given, 0 off, 1 on
  bool help = false;
};

// The program's name and its arguments.
using CommandLine = std::vector<std::string>;

// Fills `args`, applies --data-dir and --coverage-capture, and leaves in `command_line` the
// program's name and whatever it did not understand. False after printing an error.
[[nodiscard]] bool korvane_host_args_parse(CommandLine& command_line, HostArgs& args);

// Refuses, with the usage, the first argument that looks like an option.
[[nodiscard]] bool korvane_host_args_reject_unknown(const CommandLine& command_line);

// Applies the first --data-dir alone, ahead of parsing. False after printing an error.
[[nodiscard]] bool korvane_host_args_apply_data_dir(const CommandLine& command_line);

void korvane_host_args_usage(std::string_view program, std::string_view extra = {});
