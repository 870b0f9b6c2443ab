// A second 65816, written from the data sheet for the tests to compare with. It shares no table and
// no arithmetic with the interpreter: it decodes by the opcode's bit pattern and counts cycles by
// the data sheet's notes.
#pragma once

#include <cstdint>
#include <map>

// Every byte has a value of its own until it is written.
struct ModelMemory {
  uint32_t seed = 0;
  std::map<uint32_t, uint8_t> written;

  uint8_t Read(uint32_t address) const;
};

struct ModelRegisters {
  int a, x, y, s, d, pc, pb, db, p;
  bool e;
  bool operator==(const ModelRegisters&) const = default;
};

// Runs one instruction and returns its cycles. Decimal mode needs valid operands.
int ModelStep(ModelRegisters& registers, ModelMemory& memory);

struct ModelSum {
  int result;
  bool carry, overflow;
};
// With whole numbers. In decimal mode `overflow` is that of the sum before its top digit is
// adjusted.
ModelSum ModelAdd(int a, int b, bool carry, bool subtract, bool decimal, int bits);
