/*
 * Keeps one process-wide record of recent events behind a mutex and writes it out as JSON together
 * with facts about the computer. Breadcrumbs from the program enter a fixed ring and go to stderr
 * at once, so they can be read even if no report follows. When a report is made,
 * host_report_dump_json() adds the system, SDL, module and breadcrumb members to a document that
 * its caller has opened. The remaining functions put crash files under time-stamped names, or
 * provoke a crash on purpose to exercise that path.
 */
#include "diagnostics/host_report.h"

#include <SDL3/SDL_audio.h>
#include <SDL3/SDL_version.h>
#include <SDL3/SDL_video.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <mutex>
#include <utility>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/system_info.h"
#include "util/json.h"
#include "util/switches.h"
#include "util/text.h"

namespace {

struct HostReportBreadcrumb {
  uint32_t t_ms;
  std::string msg;
};

struct HostReport {
  std::recursive_mutex mutex;  // A thread may crash while it holds this, and then report.
  std::string game_name = "unknown";
  std::string build_version = "dev";
  std::array<HostReportBreadcrumb, 160> ring;
  // Counts the breadcrumbs ever stored and is not reduced to the ring's size: the slot is this
  // number modulo 160, and the report shows the full count so a reader can tell how many were
  // lost.
  uint32_t write_index = 0;
  int64_t base_ms = 0;
  // Empty until host_report_fatal() runs. A later fatal message replaces an earlier one.
  std::optional<std::string> fatal;
};

// Never destroyed: the report is written while the process exits.
HostReport& Report() {
  static HostReport& report = *new HostReport;
  return report;
}

// SDL 3 packs a version into one decimal number, so 3002010 comes out as "3.2.10".
std::string SdlVersionText(int version) {
  return Format("%d.%d.%d", SDL_VERSIONNUM_MAJOR(version), SDL_VERSIONNUM_MINOR(version),
                SDL_VERSIONNUM_MICRO(version));
}

void DumpSystem(std::FILE* file) {
  const platform::SystemInfo system = platform::QuerySystem();
  std::fprintf(file,
               "  \"build\": {\"game\": \"%s\", \"version\": \"%s\", \"pe_timestamp\": %u},\n",
               JsonEscape(Report().game_name, 127).c_str(),
               JsonEscape(Report().build_version, 127).c_str(), system.link_time);
  // The shifts divide by 1,048,576: a total of 8589934592 is written as 8192.
  std::fprintf(file,
               "  \"os\": {\"platform\": \"%s\", \"version\": \"%s\", \"arch\": %u, \"cpus\": %u, "
               "\"cpu_brand\": \"%s\", \"ram_total_mb\": %" PRIu64 ", \"ram_avail_mb\": %" PRIu64
               "},\n",
               system.platform, JsonEscape(system.version).c_str(), system.architecture,
               system.processors, JsonEscape(platform::ProcessorBrand(), 127).c_str(),
               system.total_memory >> 20, system.available_memory >> 20);
}

void DumpSdl(std::FILE* file) {
  // SDL gives null for a driver whose subsystem is not running, and a null must not reach "%s".
  // The lambda returns a string that lives until the end of the fprintf statement using it.
  const auto driver = [](const char* name) { return JsonEscape(name ? name : "(none)", 63); };
  // The first version is fixed by the headers at compile time, the second is asked of the library
  // in use. They can differ when SDL is a shared library.
  std::fprintf(file,
               "  \"sdl\": {\"compiled\": \"%s\", \"linked\": \"%s\", \"video_driver\": \"%s\", "
               "\"audio_driver\": \"%s\"},\n",
               SdlVersionText(SDL_VERSION).c_str(), SdlVersionText(SDL_GetVersion()).c_str(),
               driver(SDL_GetCurrentVideoDriver()).c_str(),
               driver(SDL_GetCurrentAudioDriver()).c_str());
}

void DumpModules(std::FILE* file) {
  std::fputs("  \"modules\": [", file);
  // std::exchange hands out the empty text for the first module and a comma from then on, so there
  // is no trailing comma, which JSON forbids.
  const char* separator = "";
  for (const platform::Module& module : platform::LoadedModules())
    std::fprintf(file, "%s\n    {\"base\": %" PRIu64 ", \"size\": %" PRIu64 ", \"path\": \"%s\"}",
                 std::exchange(separator, ","), module.base, module.size,
                 JsonEscape(module.path, 1023).c_str());
  std::fputs("\n  ],\n", file);
}

// Holds the mutex throughout, so the count, the ring and the fatal message belong to the same
// moment. The "fatal" member is left out when there is no message.
void DumpBreadcrumbs(std::FILE* file) {
  HostReport& report = Report();
  const std::lock_guard lock(report.mutex);
  std::fprintf(file, "  \"breadcrumbs\": {\"write_idx\": %u, \"events\": [", report.write_index);
  const uint32_t count = std::min<uint32_t>(report.write_index, report.ring.size());
  for (uint32_t i = 0; i < count; ++i) {
    // Runs from the oldest kept breadcrumb to the newest. With 200 written, count is 160, the
    // first slot is 200 - 160 = 40 and the last is 199 % 160 = 39. With 3 written, the slots are
    // 0, 1 and 2.
    const auto& crumb = report.ring[(report.write_index - count + i) % report.ring.size()];
    std::fprintf(file, "%s\n    {\"t_ms\": %u, \"msg\": \"%s\"}", i ? "," : "", crumb.t_ms,
                 JsonEscape(crumb.msg, 383).c_str());
  }
  std::fputs("\n  ]},\n", file);
  if (report.fatal)
    std::fprintf(file, "  \"fatal\": \"%s\",\n", JsonEscape(*report.fatal, 1023).c_str());
}

// Gives the milliseconds since the first breadcrumb.
uint32_t Remember(const std::string& text) {
  HostReport& report = Report();
  const std::lock_guard lock(report.mutex);
  const int64_t now_ms = platform::MonotonicNanoseconds() / 1'000'000;
  // The first breadcrumb sets the zero of the time scale, so its own time is 0.
  if (report.write_index == 0) report.base_ms = now_ms;
  const auto t_ms = static_cast<uint32_t>(now_ms - report.base_ms);
  // Once the ring is full this overwrites the oldest entry.
  report.ring[report.write_index++ % report.ring.size()] = {t_ms, text};
  return t_ms;
}

}  // namespace

void host_report_init(const char* game, const char* version) {
  HostReport& report = Report();
  if (game) report.game_name = CutUtf8(game, 63);
  if (version) report.build_version = CutUtf8(version, 63);
  // Comes after the assignments so that the first line of the log shows the names just stored.
  host_report_breadcrumb("host_report: %s %s", report.game_name.c_str(),
                         report.build_version.c_str());
}

void host_report_breadcrumb(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // The text is formatted before Remember() takes the mutex, so other threads don't wait for it.
  const std::string text(CutUtf8(FormatV(format, arguments), 191));
  va_end(arguments);
  const uint32_t t_ms = Remember(text);
  // The padding keeps the fraction right: 65042 ms prints as "+65.042s".
  std::fprintf(stderr, "[host +%u.%03us] %s\n", t_ms / 1000, t_ms % 1000, text.c_str());
  // Both streams are flushed so that this line and earlier ordinary output have left the process's
  // buffers if it crashes next.
  std::fflush(stdout);
  std::fflush(stderr);
}

void host_report_fatal(const char* message) {
  if (!message) message = "(null)";
  {
    // The inner block ends the lock before the breadcrumb is printed. Storing first means that
    // host_report_has_fatal() already answers true while the message is being logged, and that the
    // report keeps a longer text than the breadcrumb's 191.
    const std::lock_guard lock(Report().mutex);
    Report().fatal = CutUtf8(message, 511);
  }
  host_report_breadcrumb("FATAL: %s", message);
}

// True even for an empty message, since what counts is that one was set. The post-mortem report
// uses it to decide whether an ordinary exit deserves a preserved copy.
bool host_report_has_fatal() {
  const std::lock_guard lock(Report().mutex);
  return Report().fatal.has_value();
}

void host_report_dump_json(std::FILE* file) {
  DumpSystem(file);
  DumpSdl(file);
  DumpModules(file);
  DumpBreadcrumbs(file);
}

std::string UtcTimestamp(const char* format, const char* on_failure) {
  const std::tm now = platform::UtcTime(std::time(nullptr));
  char text[64];
  // A real date has a day from 1 to 31, so 0 is taken as a failed conversion. strftime() gives 0
  // when the result does not fit into the 64 bytes, which leads to `on_failure` as well; that must
  // therefore not be null.
  return now.tm_mday && std::strftime(text, sizeof text, format, &now) ? text : on_failure;
}

// "./<kind><time><extension>", or with "_2", "_3"... before the extension when a crash of the same
// second has taken that name, so that a second crash does not overwrite what the first left.
static std::string UnusedName(std::string_view kind, std::string_view extension) {
  constexpr int kMostTries = 100;
  // The time is taken once, so every candidate name shares it even if the second changes during
  // the search.
  const std::string stem = "./" + std::string(kind) + UtcTimestamp();
  std::string path = stem + std::string(extension);
  // The search is bounded: after "_99" is found taken, "_100" is returned without a look at
  // whether it exists.
  for (int n = 2; n <= kMostTries && platform::Exists(path); ++n)
    path = stem + "_" + std::to_string(n) + std::string(extension);
  return path;
}

std::optional<std::string> host_report_write_minidump(const platform::Fault* fault) {
  const std::string path = UnusedName("crash_minidump_", ".dmp");
  if (!platform::WriteMinidump(path, fault)) return std::nullopt;
  // Logged after the file is complete, so that a report written afterwards names the minidump
  // among its breadcrumbs.
  host_report_breadcrumb("minidump written: %s", path.c_str());
  return path;
}

// Reads the whole source into memory before it writes, and leaves the source in place. A failure
// to read or to write gives nullopt.
std::optional<std::string> host_report_preserve_crash_copy(const std::string& source) {
  const std::string path = UnusedName("crash_report_", ".json");
  const std::optional<ByteArray> report = ReadFileBytes(source);
  if (!report || !platform::WriteWholeFile(path, *report)) return std::nullopt;
  return path;
}

void host_report_crash_test_tick() {
  constexpr int kFiringTick = 120;
  // Read at the first call and kept, so a later change of the switch has no effect.
  static const char* const mode = SwitchText("KORVANE_CRASH_TEST");
  static int ticks = 0;
  // Without the switch the ticks are not even counted. With it, calls 1 to 119 return here.
  if (!mode || ++ticks < kFiringTick) return;
  host_report_breadcrumb("KORVANE_CRASH_TEST firing (mode=%s)", mode);
  if (std::string_view(mode) == "die") Die("KORVANE_CRASH_TEST=die drill");
  platform::RaiseAccessViolation();
}
