/*
 * Writes two optional text logs of memory writes, both set up by switches on first use. The scope
 * log records the writes made between wlog_scope_enter() and wlog_scope_exit(), framed by the
 * registers at each end; the address watch records writes to one address range for as long as its
 * budget lasts. wlog_note_write_wanted() feeds both, while the wlog_addr_note functions feed only
 * the watch. g_wlog_writes_wanted tells whether either log has a use for writes, and is worked out
 * again on each scope change and each offered write.
 */
#include "machine/bus/write_log.h"

#include <cstdio>
#include <cstdlib>

#include "execution/bridge/bridge.h"
#include "execution/compiled/call_stack.h"
#include "execution/coverage/trace.h"
#include "machine/bus/bus.h"
#include "platform/files.h"
#include "util/switches.h"

// Until the switches have been read, every write is offered.
bool g_wlog_writes_wanted = true;

namespace {

constexpr int kHaltExitCode = 42;

// The files are never closed, since a write can come at any time up to the end of the process.
struct ScopeLog {
  std::FILE* file = nullptr;
  // Only scopes that wrote something use this up, since `calls` goes up when such a scope ends.
  int64_t max_calls = SwitchNumber("KORVANE_WLOG_MAXCALLS", 3);
  int calls = 0;

  bool open = false;
  bool wrote = false;
  char tag[80] = {};
  // The registers on entry, kept until the first write proves that the scope is worth a header.
  CpuState entry{};

  ScopeLog() {
    if (const char* path = SwitchText("KORVANE_WLOG"))
      file = platform::OpenFile(path, "w").release();
  }
};

struct AddressWatch {
  std::FILE* file = nullptr;
  unsigned lo = 0, hi = 0;
  // Each logged write takes one from this, and at 0 the watch falls silent, which bounds the size
  // of the file.
  int64_t notes_left = SwitchNumber("KORVANE_WLOG_ADDR_CAP", 2'000'000, 0);
  bool with_state = SwitchSet("KORVANE_WLOG_STATE");
  bool halts = false;
  unsigned halt_offset = 0, halt_min = 0;

  AddressWatch() {
    char path[512];
    const char* range = SwitchText("KORVANE_WLOG_ADDR");
    // Two hexadecimal addresses and a path: "200:2ff:out.txt" watches $0200 to $02FF. The path
    // runs to the end of the line, so it may contain colons and spaces. Unless all three parts are
    // found, the file stays null and the watch is off.
    if (!range || std::sscanf(range, "%x:%x:%511[^\n]", &lo, &hi, path) != 3) return;
    file = platform::OpenFile(path, "w").release();
    const char* halt = SwitchText("KORVANE_WLOG_ADDR_HALT");
    halts = halt && std::sscanf(halt, "%x:%x", &halt_offset, &halt_min) == 2;
  }
};

ScopeLog& Scope() {
  static ScopeLog scope;
  return scope;
}

AddressWatch& Watch() {
  static AddressWatch watch;
  return watch;
}

// The flag starts out true, so the first write gets through and brings the logs into being; this
// then turns the flag off if neither wants more.
void UpdateWritesWanted() { g_wlog_writes_wanted = Scope().open || Watch().file; }

const char* Routine() { return g_last_recomp_func ? g_last_recomp_func : "?"; }

void PrintRegisters(std::FILE* file, const CpuState& cpu) {
  std::fprintf(file, " A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X", cpu.A, cpu.X, cpu.Y, cpu.m, cpu.x,
               cpu.DB);
}

// The registers, and the direct-page variables that the game's routines pass arguments in.
void PrintState(std::FILE* file) {
  struct Variable {
    uint8_t offset, bytes;
  };
  constexpr Variable kVariables[] = {{0x34, 3}, {0x38, 2}, {0x3C, 2}, {0x3E, 2}, {0x42, 1},
                                     {0x46, 1}, {0x4A, 1}, {0x4E, 1}, {0x52, 1}, {0x53, 1},
                                     {0x54, 2}, {0x56, 1}, {0x57, 1}};
  const CpuState& cpu = g_cpu;
  std::fprintf(file, " A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X M=%u Xf=%u IPC=%06X", cpu.A,
               cpu.X, cpu.Y, cpu.S, cpu.D, cpu.DB, cpu.m, cpu.x, g_interp_wlog_pc24);
  for (const auto [offset, bytes] : kVariables) {
    std::fprintf(file, " p%02X=", offset);
    // Variables are stored low byte first, so counting down prints them as ordinary numbers: p34
    // shows the bytes at D+$36, D+$35 and D+$34.
    for (int i = bytes - 1; i >= 0; --i)
      std::fprintf(file, "%02X", cpu_peek8(0, offset_of(cpu.D + offset + i)));
  }
}

void HaltIfWanted(const AddressWatch& watch, int32_t wram_offset, uint16_t value, int size) {
  // A halt offset below the write wraps to a huge unsigned index and fails the size test. For a
  // word $1234 written at $0100 with the halt at $0101, the index is 1 and the byte compared is
  // $12.
  const unsigned index = watch.halt_offset - wram_offset;
  if (!watch.halts || wram_offset < 0 || index >= static_cast<unsigned>(size)) return;
  const unsigned byte = value >> 8 * index & 0xFF;
  if (byte < watch.halt_min) return;
  std::fprintf(stderr,
               "[wlog_addr] HALT: write of %02X to g_ram[%04X] at frame=%d func=%s IPC=%06X -- "
               "exiting for post-mortem\n",
               byte, watch.halt_offset, snes_frame_counter, Routine(), g_interp_wlog_pc24);
  interp_bridge_dump_recent(512, stderr);
  std::fflush(nullptr);
  std::exit(kHaltExitCode);
}

}  // namespace

bool wlog_configured() { return Scope().file || Watch().file; }

bool wlog_scope_available() { return Scope().file && Scope().calls < Scope().max_calls; }

// There is a single scope, so entering again before an exit replaces the tag and the saved
// registers. A tag longer than 79 characters is cut.
void wlog_scope_enter(const char* tag) {
  ScopeLog& scope = Scope();
  scope.open = wlog_scope_available();
  scope.wrote = false;
  scope.entry = g_cpu;
  std::snprintf(scope.tag, sizeof scope.tag, "%s", tag);
  UpdateWritesWanted();
}

void wlog_scope_exit() {
  ScopeLog& scope = Scope();
  // Taken before `open` is cleared, and `open` has to be cleared before the flag is worked out
  // again, or writes would still be wanted after the scope.
  const bool wrote = scope.open && scope.wrote;
  scope.open = false;
  UpdateWritesWanted();
  if (!wrote) return;
  // The count goes up only here, so the CALL and EXIT lines of one scope carry the same number.
  std::fprintf(scope.file, "# EXIT %d", scope.calls++);
  PrintRegisters(scope.file, g_cpu);
  std::fputc('\n', scope.file);
  std::fflush(scope.file);
}

void wlog_note_write_wanted(uint8_t bank, uint16_t addr, uint16_t value, int size) {
  UpdateWritesWanted();
  if (ScopeLog& scope = Scope(); scope.open) {
    // The header waits for the first write, so a scope that writes nothing leaves no trace in the
    // file. It shows the registers saved on entry, not the current ones.
    if (!scope.wrote) {
      std::fprintf(scope.file, "# CALL %d %s", scope.calls, scope.tag);
      PrintRegisters(scope.file, scope.entry);
      std::fprintf(scope.file, " PB=%02X\n", scope.entry.PB);
    }
    scope.wrote = true;
    std::fprintf(scope.file, "%02X:%04X=%0*X w%d\n", bank, addr, 2 * size, value, size);
  }
  wlog_addr_note_via(bank, addr, value, size, nullptr);
}

void wlog_addr_note_via(uint8_t bank, uint16_t addr, uint16_t value, int size, const char* via) {
  AddressWatch& watch = Watch();
  // Only the 16-bit address is compared, so the same offset matches in every bank.
  if (!watch.file || addr < watch.lo || addr > watch.hi || watch.notes_left <= 0) return;
  --watch.notes_left;
  std::fprintf(watch.file, "f%-6d %02X:%04X=%0*X w%d %s%s%s", snes_frame_counter, bank, addr,
               2 * size, value, size, Routine(), via ? " via=" : "", via ? via : "");
  if (watch.with_state) PrintState(watch.file);
  std::fputc('\n', watch.file);
  std::fflush(watch.file);  // Not unbuffered: on Windows that costs a system call for each letter.
  // Reached only by writes that were logged, so a halt needs the write to start within the watched
  // range and the budget not to be spent. The line is flushed by then.
  HaltIfWanted(watch, bus_wram_offset(bank, addr), value, size);
}

void wlog_addr_note_direct(uint32_t wram_offset, uint8_t value, const char* via) {
  // Turns the offset into a bank and address, so $11234 is shown as 7F:1234.
  wlog_addr_note_via(0x7E + bank_of(wram_offset), offset_of(wram_offset), value, 1, via);
}
