/*
 * Writes the JSON report on how the run ended and keeps extra files after a crash.
 * recomp_post_mortem_dump() is the way in: it makes the minidump if there was a crash, has
 * WriteReport() fill the report, and copies the finished file if the end was abnormal. The Dump
 * functions write consecutive members of one JSON object, so they depend on each other for the
 * commas. The thread stacks must come last, both because that member ends without a comma and
 * because collecting them is the riskiest step.
 */
#include "diagnostics/post_mortem.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <mutex>
#include <utility>

#include "diagnostics/host_report.h"
#include "diagnostics/ppudma_recorder.h"
#include "execution/compiled/call_stack.h"
#include "execution/compiled/dispatch.h"
#include "execution/coverage/execution_share.h"
#include "machine/beam/apu_clock.h"
#include "machine/console/runtime.h"
#include "machine/console/snes.h"
#include "platform/files.h"
#include "util/json.h"

namespace {

constexpr char kReportName[] = "last_run_report.json";

// The name may be null when no routine has been entered; `unset` then stands in for it.
std::string RoutineName(const char* name, const char* unset) {
  return JsonEscape(name ? name : unset, 255);
}

void DumpFault(std::FILE* file, const platform::Fault* fault) {
  if (!fault) {
    // The member is present without a fault too, as null, so its readers can rely on the key.
    std::fputs("  \"seh\": null,\n", file);
    return;
  }
  std::fprintf(file,
               "  \"seh\": {\n    \"code\": %u,\n    \"address\": %" PRIu64
               ",\n    \"last_recomp_func\": \"%s\"",
               fault->code, fault->address, RoutineName(g_last_recomp_func, "(none)").c_str());
  // `access` is null for a fault that carries no memory access; both members are then left out.
  if (fault->access)
    std::fprintf(file, ",\n    \"access\": \"%s\",\n    \"fault_addr\": %" PRIu64, fault->access,
                 fault->accessed_address);
  std::fputs("\n  },\n", file);
}

void DumpCpu(std::FILE* file) {
  // The two write indexes are constant zeros that keep the document's shape, like the "disabled"
  // members further down.
  std::fprintf(file,
               "  \"status\": {\n    \"frame\": %d,\n    \"main_cycles\": %" PRIu64
               ",\n    \"trace_write_idx\": 0,\n    \"dbpb_write_idx\": 0\n  },\n",
               snes_frame_counter, g_main_cpu_cycles_estimate);
  const CpuState& cpu = g_cpu;
  std::fprintf(file,
               "  \"cpu\": {\n    \"A\": %u, \"X\": %u, \"Y\": %u, \"S\": %u, \"D\": %u,\n"
               "    \"DB\": %u, \"PB\": %u, \"P\": %u,\n"
               "    \"m_flag\": %u, \"x_flag\": %u, \"emulation\": %u\n  },\n",
               cpu.A, cpu.X, cpu.Y, cpu.S, cpu.D, cpu.DB, cpu.PB, cpu.P, cpu.m, cpu.x, cpu.e);
}

void DumpWorkRam(std::FILE* file) {
  // Offsets count from the start of work RAM, which the console maps at 7E0000. The address 7F8000
  // is therefore offset 0x18000. The bytes are written as decimal numbers.
  constexpr struct {
    const char* key;
    uint32_t offset, size;
  } kProbes[] = {{"wram_0100", 0x0100, 16},  {"DP_0080", 0x0080, 32},   {"DP_low_0000", 0x0000, 32},
                 {"wram_009E", 0x009E, 12},  {"wram_14C8", 0x14C8, 12}, {"wram_1925", 0x1925, 32},
                 {"wram_7F8000", 0x18000, 4}};
  std::fputs("  \"wram\": {\n", file);
  const char* separator = "";
  for (const auto& probe : kProbes) {
    std::fprintf(file, "%s    \"%s\": [", std::exchange(separator, ",\n"), probe.key);
    for (uint32_t i = 0; i < probe.size; ++i)
      std::fprintf(file, "%s%u", i ? "," : "", g_ram[probe.offset + i]);
    std::fputc(']', file);
  }
  std::fputs("\n  },\n", file);
}

void DumpRecompStack(std::FILE* file) {
  std::fprintf(file,
               "  \"recomp_stack\": {\n    \"top\": %d,\n    \"last_func\": \"%s\",\n"
               "    \"frames\": [",
               g_recomp_stack_top, RoutineName(g_last_recomp_func, "(none)").c_str());
  const char* separator = "";
  // Lists the innermost routine first: a top of 3 within the limit gives levels 2, 1 and 0. The
  // top can exceed the number of stored levels, so it is clamped before it indexes the array,
  // while the "top" member shows the unclamped value. A top of 0 gives an empty list.
  for (int level = std::min(g_recomp_stack_top, kRecompStackLevels) - 1; level >= 0; --level)
    std::fprintf(file, "%s\"%s\"", std::exchange(separator, ","),
                 RoutineName(g_recomp_stack[level].name, "?").c_str());
  std::fputs("]\n  },\n", file);
}

// The "disabled" members keep the document's shape for the tools that read it.
void DumpExecution(std::FILE* file) {
  // These calls must each leave a comma behind them, because the next member follows directly.
  RecompStackBalDumpJson(file);
  CpuUnresolvedAbandonDumpJson(file);
  CpuDispatchLogDumpJson(file);
  ppudma_dump_json(file);
  InterpExecutionShareDumpJson(file);
  for (const char* key : {"trace_recent", "dbpb_recent", "scoped_tripwire", "px_tripwire"})
    std::fprintf(file, "  \"%s\": {\"disabled\": true},\n", key);
}

void DumpThread(std::FILE* file, const platform::ThreadStack& thread) {
  std::fprintf(file,
               "    {\"tid\":%u,\"name\":\"%s\",\"rip\":%" PRIu64 ",\"rsp\":%" PRIu64
               ",\"rbp\":%" PRIu64 ",\"frames\":[",
               thread.id, JsonEscape(thread.name, 127).c_str(), thread.rip, thread.rsp, thread.rbp);
  for (size_t i = 0; i < thread.frames.size(); ++i) {
    // Each address is resolved just before it is written, and the raw "pc" is kept beside the name
    // for frames that have no symbol.
    const platform::Symbol symbol = platform::Symbolize(thread.frames[i]);
    std::fprintf(file,
                 "%s{\"i\":%zu,\"pc\":%" PRIu64 ",\"name\":\"%s\",\"file\":\"%s\",\"line\":%u}",
                 i ? "," : "", i, thread.frames[i], JsonEscape(symbol.name, 255).c_str(),
                 JsonEscape(symbol.file, 511).c_str(), symbol.line);
  }
  std::fputs("]}", file);
}

void dump_all_threads_json(std::FILE* file, const platform::Fault* fault) {
  std::fflush(file);  // Walking a broken stack may be the end of us.
  const auto threads = platform::CaptureThreadStacks(fault);
  if (!threads) {
    // This branch still completes the object: an empty list, the reason, and no comma after the
    // last member.
    std::fputs("  \"threads\": [],\n  \"threads_error\": \"snapshot_failed\"\n", file);
    return;
  }
  std::fputs("  \"threads\": [\n", file);
  const char* separator = "";
  for (const platform::ThreadStack& thread : *threads) {
    std::fputs(std::exchange(separator, ",\n"), file);
    DumpThread(file, thread);
  }
  std::fputs("\n  ]\n", file);
}

bool WriteReport(std::string_view reason, const platform::Fault* fault) {
  platform::File report = platform::CreateFileAfresh(kReportName);
  std::FILE* const file = report.get();
  if (!file) return false;
  std::fprintf(file, "{\n  \"reason\": \"%s\",\n  \"timestamp\": \"%s\",\n",
               JsonEscape(reason, 127).c_str(), UtcTimestamp("%Y-%m-%dT%H:%M:%SZ", "?").c_str());
  // Expects the object to be open already and leaves a comma behind, which is why "reason" and
  // "timestamp" are written first and more members must follow.
  host_report_dump_json(file);
  DumpFault(file, fault);
  DumpCpu(file);
  DumpWorkRam(file);
  DumpRecompStack(file);
  DumpExecution(file);
  dump_all_threads_json(file, fault);
  std::fputs("}\n", file);
  // The report counts as written only if closing succeeds too, as buffered output can still fail
  // at that point.
  return platform::Close(std::move(report));
}

}  // namespace

void recomp_post_mortem_dump(const char* reason, const platform::Fault* fault) {
  // Recursive, so that a thread which crashes while it writes a report can enter again instead of
  // waiting for itself. Other threads wait their turn, since they would write the same file.
  static std::recursive_mutex& mutex = *new std::recursive_mutex;  // Outlives static destructors.
  const std::lock_guard lock(mutex);
  const std::string_view why = reason ? reason : "unknown";
  const bool crashed = why == "seh" || why == "signal";
  // Done before the report so that the minidump's breadcrumb gets into it, and so that the
  // minidump exists even if the report cannot be written. A failure here does not stop the report.
  if (crashed) host_report_write_minidump(fault);
  if (!WriteReport(why, fault)) {
    std::fprintf(stderr, "[post_mortem] cannot write %s: %s\n", kReportName, std::strerror(errno));
    return;
  }
  // An ordinary exit leaves just the report. An exit after a fatal message goes on to the copy,
  // though it made no minidump.
  if (!crashed && !host_report_has_fatal()) return;
  // The report is closed by now, so the copy holds the whole of it.
  if (const auto copy = host_report_preserve_crash_copy(kReportName))
    std::fprintf(stderr, "[post_mortem] crash report preserved: %s\n", copy->c_str());
}
