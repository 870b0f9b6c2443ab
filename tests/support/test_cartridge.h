// Small cartridges, assembled inside a test.
//
//   TestCartridge cart(R"(
//     reset: clc | xce | lda #$80 | sta $4200   ; '|' separates statements
//     loop:  wai | bra loop
//     nmi:   inc $10 | rti
//   )");
//   BootMachine(cart);
//
// Code starts at $00:8000. Numbers are hexadecimal, and their digits give their width: `#$12` and
// `#$0012`, `$12`, `$0012` and `$000012` all assemble differently. A label is two bytes wide, three
// for JSL and JML. `.org`, `.byte` and `.word` do what they usually do. The labels `reset`, `nmi`,
// `irq`, `brk` and `cop` become the vectors. A mistake throws, which fails the test.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "util/bytes.h"

// What goes into the header.
struct TestBoard {
  bool hirom = false;
  bool fast = false;
  uint8_t chipset = 0x02;   // ROM, RAM and a battery.
  uint8_t ram_size = 0x03;  // 1 KiB shifted left by this; 0 for none.
  uint32_t rom_size = 0x10000;
};

class TestCartridge {
 public:
  explicit TestCartridge(std::string_view source = "reset: sei | idle: bra idle",
                         TestBoard board = {});

  // The ROM byte at a guest address.
  uint8_t& at(uint32_t address);
  // The 24-bit address of a label.
  uint32_t label(const std::string& name) const { return labels_.at(name); }

  ByteArray image;

 private:
  struct Value {
    uint32_t number;
    int bytes;  // 0 for a label.
  };

  void WriteHeader();
  void Pass(std::string_view source);
  void Statement(std::string_view text);
  void Instruction(std::string_view name, std::string_view operand);
  Value Evaluate(std::string_view text) const;
  void Emit(uint32_t number, int bytes);

  TestBoard board_;
  std::map<std::string, uint32_t, std::less<>> labels_;
  uint32_t pc_ = 0;
  bool labels_known_ = false;
};
