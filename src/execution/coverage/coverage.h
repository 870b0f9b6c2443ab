// Coverage capture: a record of where the compiled program falls short of the cartridge.
//
// While it is on, every transfer that reaches code without a routine becomes a row, every routine
// entered in work RAM a sample, and every interpreted instruction a cost. The manifest (JSON) is
// rewritten whole every five seconds and at exit; the journal (JSON lines) gains a line whenever a
// row is new or first sees an outcome. The recompiler reads manifests to find more code.
//
// Machine construction calls Tier2CoverageReset() and sets the identity; each frame ends with
// Tier2CoverageTick(). A failure is reported on standard error and never stops the game.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Settings, weakest first: the game's default or a mod's selection, the configuration, the
// environment, the command line. `config` and `launch` are 0, 1, or -1 when not given.
void tier2_capture_set_default_enabled(bool enabled);
void tier2_capture_set_selection(bool selected);
void tier2_capture_configure(int config, int launch);
[[nodiscard]] bool tier2_capture_enabled();
// What the settings came to when they were last computed.
extern bool g_tier2_capture_active;

// Called when capture is switched off.
void tier2_capture_set_checkpoint_hook(void (*hook)());
// Says why an address has no usable entry under some mode bits, in a text that lasts.
using EntryProbe = const char* (*)(uint32_t pc24, uint32_t mode);
void tier2_capture_set_entry_probe(EntryProbe probe);
const char* tier2_capture_entry_reason(uint32_t pc24, uint32_t mode);

// Starts a new capture, with files of its own.
void tier2_capture_set_identity(std::string_view rom_sha256, std::string_view module_id,
                                std::string_view program_digest, std::string_view mapper);
void tier2_capture_set_build_digest(std::string_view generation_digest);
[[nodiscard]] bool tier2_capture_has_identity();

// Empty when the capture has nowhere to go.
const std::string& tier2_capture_manifest_path(const char* title);
const std::string& tier2_capture_journal_path(const char* title);
void tier2_capture_flush();
void tier2_capture_close();
// Has the files named afresh, after a change to the switches that name them.
void tier2_capture_forget_paths();
[[nodiscard]] bool tier2_capture_journal_failed();

// A return gap is where a routine goes on after a call, a PLP or a stop under widths that it has no
// code for: the site is the call or the PLP when known, the target where it went on. An interrupt
// gap is a handler entered under widths that have no routine.
enum class SiteKind : uint8_t {
  kIndirectDispatch,
  kIndirectGoto,
  kBankMiss,
  kCallGap,
  kGotoGap,
  kReturnGap,
  kInterruptGap
};
enum class TransferOutcome : uint8_t { kBailed, kCompleted, kObserved, kYielded };

struct Transfer {
  uint32_t site;
  uint32_t target;
  uint8_t mode;  // cpu_mode_bits()
  SiteKind kind;
  bool operator==(const Transfer&) const = default;
};

// A transfer is about to run, and how it went.
void tier2_discover(const Transfer& transfer);
void tier2_record(const Transfer& transfer, TransferOutcome outcome);

// One interpreted instruction of the S-CPU (0) or the SA-1 (1); `widths` is m * 2 + x.
void tier2_capture_cpu_instruction(uint8_t processor, uint32_t pc24, uint8_t widths, bool emulation,
                                   uint32_t cycles);
inline void tier2_capture_instruction(uint32_t pc24, uint8_t widths, bool emulation,
                                      uint32_t cycles) {
  tier2_capture_cpu_instruction(0, pc24, widths, emulation, cycles);
}

void Tier2CoverageWriteManifest(const std::string& path, const char* title);
// At the capture's own path, once it has an identity.
void Tier2CoverageWriteDefaultManifest(const char* title);
// Flushes the journal once a second and writes a checkpoint every five.
void Tier2CoverageTick();
// Writes a last checkpoint and empties the tables.
void Tier2CoverageReset();
