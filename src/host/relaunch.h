// Starting the program again once this run has shut down, with another image or a saved state.
#pragma once

#include <string>
#include <vector>

struct RelaunchRequest {
  std::string rom;
  std::string resume_state;  // empty: none
  bool to_launcher = false;
};

// Takes effect at shutdown; ending the run is up to the caller.
void RequestRelaunch(const RelaunchRequest& request);

// The last step of shutdown. False when a relaunch was requested and failed.
[[nodiscard]] bool RelaunchIfRequested();

// Starts another copy of this executable with these arguments.
[[nodiscard]] bool korvane_host_relaunch(const std::vector<std::string>& arguments);
