// The program's black box: the last 160 breadcrumbs, the fatal message if there was one, and a
// description of the computer. The post-mortem report has it write these into its document.
//
// Any thread may call these. host_report_breadcrumb() is declared with the core's other services.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "machine/console/host_services.h"
#include "platform/crash.h"

// A null argument keeps the default: "unknown", "dev".
void host_report_init(const char* game, const char* version);

void host_report_fatal(const char* message);
bool host_report_has_fatal();

// Writes its members into an open JSON object, each ending with a comma.
void host_report_dump_json(std::FILE* file);

// Each makes a time-stamped file in the working folder and gives its path.
std::optional<std::string> host_report_write_minidump(const platform::Fault* fault);
std::optional<std::string> host_report_preserve_crash_copy(const std::string& source);

// The present moment in UTC, by default as diagnostic file names carry it.
std::string UtcTimestamp(const char* format = "%Y%m%d_%H%M%S", const char* on_failure = "unknown");

// The crash drill: with KORVANE_CRASH_TEST set, the 120th call dies ("die") or faults (any other).
void host_report_crash_test_tick();
