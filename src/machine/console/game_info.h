// Everything the console needs to know about the game it runs, in one constant table.
//
// Hand it to RtlRegisterGame() once, before SnesInit(). Every slot may be left empty. A game that
// runs on the beam frame driver takes its frame, drawing and state slots from frame_driver.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct EnhancedFieldRequest;
struct SaveLoadStream;

struct RtlGameInfo {
  const char* id = nullptr;
  // Runs once the cartridge is loaded, before the first reset.
  void (*init)() = nullptr;
  // Runs one field of the guest. The result is ignored.
  int (*run_frame)() = nullptr;
  // Draws the last completed field.
  void (*draw_ppu_frame)() = nullptr;
  // An optional high-resolution renderer; true when it produced the field.
  bool (*enhanced_field)(EnhancedFieldRequest* request) = nullptr;
  // What the file names of save-state slots begin with.
  const char* save_prefix = nullptr;

  // The game's own block of a snapshot, which follows the machine stream.
  void (*state_save)(SaveLoadStream* stream) = nullptr;
  void (*state_load)(SaveLoadStream* stream, uint32_t version) = nullptr;
  // Runs when a load has wholly succeeded.
  void (*state_loaded)(uint32_t version) = nullptr;

  void (*unused_reset)() = nullptr;
  // The last step of a console reset.
  void (*session_reset)() = nullptr;
  uint32_t coverage_capture_default = 0;
  // Snapshots older than this are refused.
  uint32_t min_state_version = 0;

  // Data that only run-ahead's rollback needs. A bound of 0 says that the game cannot roll back
  // just now; a save that returns 0 has failed.
  size_t (*rollback_extra_bound)() = nullptr;
  size_t (*rollback_save)(std::span<uint8_t> out) = nullptr;
  bool (*rollback_load)(std::span<const uint8_t> data) = nullptr;

  // Up to 31 characters written into, and required from, the guard of every snapshot.
  const char* (*state_identity)() = nullptr;
  // Sees a snapshot's whole payload before anything is loaded; false refuses it.
  bool (*state_preflight)(std::span<const uint8_t> payload) = nullptr;
  // Asked before every save and load; false refuses it.
  bool (*state_gate)() = nullptr;

  // May rewrite the frame's input word; false skips the frame.
  bool (*input_filter)(uint32_t* input) = nullptr;
  // The last step of every frame, speculative ones included.
  void (*after_frame)() = nullptr;
  // 1: with extended frame timing a frame may be shorter than the nominal one.
  uint8_t timeline_mode = 0;
};

// The registered table, or null.
extern const RtlGameInfo* g_rtl_game_info;

// `info` must outlive the process's exit handlers.
void RtlRegisterGame(const RtlGameInfo* info);
// The registered table, or one with every slot empty.
const RtlGameInfo& rtl_game();
// The game's id, or "unknown".
const char* rtl_game_title();

// Further bytes that a rollback buffer must hold; null for none.
void RtlSetStateExtraBound(size_t (*bound)());
size_t rtl_state_extra_bound();

// Prints what each processor did, as JSON lines. Registration arranges it for the exit.
void rtl_report_execution_at_exit();
