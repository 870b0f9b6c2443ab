/*
 * Starts this program again with arguments that carry the session over. A request is only stored
 * when it is made; RelaunchIfRequested() later ends the logging, builds the arguments and starts
 * the process. It also returns true when nothing was requested, so false means that a start
 * failed.
 */
#include "host/relaunch.h"

#include <cstdio>
#include <optional>

#include "host/config/config.h"
#include "host/directories.h"
#include "host/session_log.h"
#include "machine/console/host_services.h"
#include "platform/process.h"

namespace {

constexpr size_t kMaxCommandLine = 8191;

std::optional<RelaunchRequest> s_request;

std::vector<std::string> ArgumentsFor(const RelaunchRequest& request) {
  std::vector<std::string> arguments = {request.to_launcher ? "--launcher" : "--no-launcher"};
  // An empty value drops its option too, so no option is passed without a value.
  const auto add = [&arguments](const char* option, const std::string& value) {
    if (!value.empty()) arguments.insert(arguments.end(), {option, value});
  };
  add("--data-dir", korvane_data_dir() ? korvane_data_dir() : "");
  add("--config", g_active_config_file);
  add("--resume-state", request.resume_state);
  add("--rom", request.rom);
  return arguments;
}

}  // namespace

// A later request replaces an earlier one.
void RequestRelaunch(const RelaunchRequest& request) { s_request = request; }

bool RelaunchIfRequested() {
  if (!s_request) return true;
  SnesDesktopFinishLogging();  // The new process must inherit the real streams, not our pipes.
  const bool started = korvane_host_relaunch(ArgumentsFor(*s_request));
  host_report_breadcrumb("in-game launcher: %s",
                         started ? "restarted" : "restart FAILED; start the game again");
  return started;
}

bool korvane_host_relaunch(const std::vector<std::string>& arguments) {
  const std::optional<std::string> executable = korvane_exe_path();
  if (!executable) {
    fputs("[relaunch] cannot determine this executable's path\n", stderr);
    return false;
  }
  std::vector<std::string> command = {*executable};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::string line;
  // The quoted line, such as "a" "b", serves the length test and the error message; StartProcess()
  // gets the separate words.
  for (const std::string& word : command) line += (line.empty() ? "\"" : " \"") + word + "\"";
  // Nothing is printed here; RelaunchIfRequested() logs the failure when the call came from there.
  if (line.size() > kMaxCommandLine) return false;
  if (platform::StartProcess(command)) return true;
  fprintf(stderr, "[relaunch] CreateProcess failed (%u): %s\n", platform::LastSystemError(),
          line.c_str());
  return false;
}
