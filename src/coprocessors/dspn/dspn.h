// The DSP-n: a uPD77C25 signal processor behind a data and a status register.
//
// The DSP-1 runs at command level: dsp1_protocol.cpp speaks its protocol and dsp1_commands.cpp
// does its sums. The DSP-2, -3 and -4 run the player's firmware image on processor.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "coprocessors/dspn/dsp1_commands.h"
#include "machine/cart/cart_chip.h"

// DspRegisters, DspFlags and Dsp1Protocol are blocks of a snapshot: keep their layout.
struct DspRegisters {
  std::array<uint16_t, 16> stack;
  uint16_t pc, rp, dp;
  uint8_t sp, sp_spare;
  uint16_t si, so, k, l, m, n, a, b, tr, trb, dr;
  // drc: the data register is a byte wide. drs: half of a word has been transferred.
  // rqm: the chip is waiting for the S-CPU.
  uint8_t p0, p1, ei, sic, soc, drc, dma, drs, usf0, usf1, rqm, siack, soack, spare;
};
static_assert(sizeof(DspRegisters) == 76);

struct DspFlags {
  uint8_t ov0, ov1, z, c, s0, s1;
};

enum class Dsp1Phase : uint8_t { kCommand, kParameters, kResults, kStopped };

struct Dsp1Protocol {
  Dsp1HleState camera;
  Dsp1Inputs input;
  Dsp1Outputs output;
  Dsp1Phase phase;
  uint8_t command;
  Dsp1Shape shape;
  uint8_t input_byte, output_byte, written_during_output, refused_command;
  uint32_t busy;  // DSP cycles until RQM.
  Dsp1Inputs camera_input;
  uint8_t spare[2];
  uint64_t last_access_clock;
  uint8_t accessed, tail_spare[7];
};
static_assert(sizeof(Dsp1Protocol) == 104);

struct Dsp1Access {
  uint64_t clock;
  uint8_t value, is_write, status, phase, command, input_byte, output_byte;
};

// For KORVANE_DSP1_TIMING_TRACE: a stage lasts from one transfer to the next request.
struct DspTrace {
  uint64_t stage_start;
  uint8_t command;
  uint16_t stage;
  std::array<uint16_t, 7> input;
  uint8_t inputs;
};

struct DspN {
  std::array<uint32_t, 2048> program_rom;
  std::array<uint16_t, 1024> data_rom;
  std::array<uint16_t, 256> data_ram;
  DspRegisters regs;
  std::array<DspFlags, 2> flags;  // Of A and of B.
  bool has_firmware, command_level, reported_missing_firmware;
  int variant;
  uint64_t last_master_clock;
  uint32_t clock_remainder;
  int64_t owed_cycles;
  uint64_t executed_cycles;
  DspTrace trace;
  std::array<Dsp1Access, 32> access_log;
  uint64_t accesses;
  Dsp1Protocol hle;
};

extern const CartChip kDspNChip;

// A DSP-1, until dsp1_load_variant_firmware() says otherwise.
DspN* dsp1_create();
// True when an image was loaded, which for the DSP-1 it never is. Looks in the working folder, and
// beside the cartridge's image when its path is known.
bool dsp1_load_variant_firmware(DspN* dsp, int variant, std::string_view image_path = {});
bool dsp1_load_firmware_file(DspN* dsp, const std::string& path);
void dsp1_reset(DspN* dsp);
void dsp1_sync(DspN* dsp, uint64_t master_clock);
// select: 0 is the data register, 1 the status register.
uint8_t dsp1_read(DspN* dsp, int select);
void dsp1_write(DspN* dsp, int select, uint8_t value);
void dsp1_saveload(DspN* dsp, SaveLoadStream* stream);
// The exit report's line on the commands refused in this process.
void dsp1_report_unsupported(std::FILE* out);

// processor.cpp
void dsp1_step(DspN* dsp);
uint16_t dsp1_status_word(const DspRegisters& regs);

// dsp1_protocol.cpp
uint8_t dsp1_hle_read(DspN* dsp);
void dsp1_hle_write(DspN* dsp, uint8_t value);
void dsp1_hle_elapse(DspN* dsp, uint64_t cycles);
