// The constant tables that the recompiler writes beside its routines.
//
// A guest address is 24 bits. A mode is the register widths as m * 2 + x. An offset counts bytes
// into the cartridge image, without a copier header.
#pragma once

#include <array>
#include <cstdint>

#include "util/hash.h"

struct CpuState;

// The native form of the guest code at one entry point, for one mode. Returns a RecompResult.
using CompiledRoutine = uint32_t (*)(CpuState* cpu);

inline constexpr uint8_t kM0X0 = 0, kM0X1 = 1, kM1X0 = 2, kM1X1 = 3;
inline constexpr std::array<const char*, 4> kModeNames = {"M0X0", "M0X1", "M1X0", "M1X1"};

// Sorted by address, each address once.
struct DispatchEntry {
  uint32_t pc24;
  CompiledRoutine routines[4];  // By mode; null where none was compiled.
  uint8_t inline_arg_bytes;     // Data after a call to this address, which the callee skips.
};

// One row for each label of each routine, sorted by address and then mode. Routines overlap, so
// rows may share both.
struct AotResumeEntry {
  uint32_t pc24;
  uint8_t mode;
  CompiledRoutine routine;
};

// What a routine in work RAM was compiled from. Sorted by address.
struct RamRoutineGuard {
  uint32_t pc24;
  uint32_t length;
  uint32_t fnv;
};

// One instruction of a busy-wait loop.
struct IdleLoopStep {
  enum Flags : uint8_t {
    kDirectPageCycle = 0x01,  // One more cycle when the low byte of D is not zero.
    kPageCrossCycle = 0x02,   // One more when an 8-bit index carries out of the low byte.
    kIndexedX = 0x04,
    kIndexedY = 0x08,
    kClosingBranch = 0x10,
    kWatch = 0x20,  // The loop writes memory, and its steps list only the writes.
  };
  enum Kind : uint8_t {
    kDirect = 3,
    kDirectX,
    kDirectY,
    kAbsolute,
    kAbsoluteX,
    kAbsoluteY,
    kLong,
    kLongX,
    kNoMemory = 255,
  };

  uint8_t offset;  // From the loop's first byte.
  uint8_t opcode;
  uint8_t length;
  uint8_t cycles;
  uint8_t flags;
  uint8_t data_bytes;
  uint8_t kind;
  int32_t operand;
};

// Sorted by offset, then mode, then length.
struct IdleLoopEntry {
  uint32_t rom_offset;
  uint32_t fnv;  // Of the loop's bytes.
  uint32_t first_step;
  uint8_t mode;
  uint8_t length;
  uint8_t step_count;
};

struct IdleLoopTable {
  const IdleLoopEntry* entries;
  uint32_t count;
  const IdleLoopStep* steps;
};

struct ProgramModule {
  const char* id;
  const char* label;
  const DispatchEntry* dispatch;
  uint32_t dispatch_count;
  const RamRoutineGuard* guards;
  uint32_t guard_count;
  uint32_t image_size;
  Sha256Digest image_sha256;
  const char* program_digest;     // Names the generated code.
  const char* generation_digest;  // Names the inputs that it was generated from.
  const AotResumeEntry* resumes;
  uint32_t resume_count;
  const IdleLoopTable* idle_loops;
};

// Bytes of the image that compiled code was made from.
struct SourceSpan {
  uint32_t offset;
  uint32_t length;
  uint32_t hashed_length;  // Less than `length` when the image ended inside the span.
  Sha256Digest sha256;
};

// Whether the image was at least `offset` bytes long.
struct SourceBound {
  uint32_t offset;
  uint8_t present;
};

// Where a routine's instructions lie. For the reader only.
struct SourceInstruction {
  uint32_t offset;
  uint32_t length;
};

// A run of rows in one of the arrays of ProgramSources.
struct SourceRun {
  uint32_t first;
  uint32_t count;
};

// What one entry point in one mode rests on. Sorted by address and then mode.
struct SourceNode {
  enum Flags : uint8_t {
    kCompiled = 0x01,
    kWholeImage = 0x02,  // Any change to the image withdraws it.
  };
  static constexpr uint32_t kAnyImageSize = 0xFFFFFFFF;

  uint32_t pc24;
  SourceRun span_ids;
  SourceRun bounds;
  SourceRun dependencies;  // The nodes that it enters without asking the dispatch table.
  SourceRun instructions;
  uint32_t exact_image_size;
  uint8_t mode;
  uint8_t flags;
  const char* name;
  const char* note;  // Why it rests on the whole image.
  CompiledRoutine routine;
};

// What makes an image this program at all.
struct ProgramFacts {
  enum Mapping : uint32_t { kLoRom, kHiRom, kLargeLoRom, kSa1 };
  // From the header base: reset, native NMI and IRQ, emulation NMI and IRQ.
  static constexpr std::array<uint32_t, 5> kVectorOffsets = {28, 10, 14, 26, 30};

  uint32_t mapping;
  uint32_t image_size;
  std::array<uint16_t, 5> vectors;  // 0 for one that is $FFFF or beyond the image.

  uint32_t HeaderBase() const { return mapping == kHiRom ? 0xFFE0 : 0x7FE0; }
};

// The facts of an image, read as though it were at least `assumed_size` bytes long.
ProgramFacts DetectProgramFacts(ByteSpan image, uint64_t assumed_size = 0);

struct ProgramSources {
  const ProgramModule* module;
  const SourceNode* nodes;
  uint32_t node_count;
  const SourceSpan* spans;
  uint32_t span_count;
  const uint32_t* span_ids;
  const SourceBound* bounds;
  const uint32_t* dependencies;
  const SourceInstruction* instructions;
  const ProgramFacts* facts;  // Null when the metadata is incomplete.
  uint32_t image_size;
  Sha256Digest image_sha256;
  Sha256Digest program_digest;
};
