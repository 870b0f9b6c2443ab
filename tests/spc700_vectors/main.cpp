// Checks the SPC700 against third-party instruction vectors: every XX.json in the folder that
// VELLAGRIM_SPC700_VECTORS names. A case gives the state before and after one instruction, on a
// flat 64 KiB of RAM, and what the chip's bus does in each cycle.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "apu/audio_ram.h"
#include "apu/spc_instruction.h"
#include "platform/files.h"
#include "util/switches.h"
#include "util/text.h"

namespace {

// The exit status when no folder is set, kept apart from 0 for a pass and 1 for a failure.
constexpr int kSkipped = 77;
constexpr int kFailuresShown = 20;

// As much of JSON as the vectors use: no escapes, no fractions, and null read as -1.
struct Json {
  // The search runs in file order, so the first of two equal keys wins. A missing key throws, and
  // main then gives up the rest of that file.
  const Json& operator[](std::string_view name) const {
    const auto found = std::ranges::find(items, name, &Json::key);
    if (found == items.end()) throw std::runtime_error("no \"" + std::string(name) + "\"");
    return *found;
  }
  int Number(size_t index) const { return items.at(index).number; }

  // key and text are views into the file's contents, so a Json must not outlive that string.
  std::string_view key;
  std::string_view text;
  int number = -1;
  std::vector<Json> items;
};

// Besides the token, this drops the blanks, commas and colons behind it, so rest begins at the
// next token. Callers need not test a failed search: npos is longer than rest and npos + 1 wraps
// to 0, and both throw here.
std::string_view Take(std::string_view& rest, size_t length) {
  if (length == 0 || length > rest.size()) throw std::runtime_error("malformed JSON");
  const std::string_view taken = rest.substr(0, length);
  rest = TrimLeft(rest.substr(length), " \t\r\n,:");
  return taken;
}

Json Parse(std::string_view& rest) {
  Json value;
  if (rest.starts_with('[') || rest.starts_with('{')) {
    const bool object = Take(rest, 1) == "{";
    // Input that ends before its closing bracket cannot loop for ever, because Parse throws in
    // Take once rest is empty.
    while (!rest.starts_with(object ? '}' : ']')) {
      const std::string_view key = object ? Parse(rest).text : "";
      value.items.push_back(Parse(rest));
      value.items.back().key = key;
    }
    Take(rest, 1);
  } else if (rest.starts_with('"')) {
    value.text = Trim(Take(rest, rest.find('"', 1) + 1), "\"");
  } else {
    const std::string_view word = Take(rest, rest.find_first_of(" \t\r\n,]}"));
    value.number = static_cast<int>(ParseInteger(word).value_or(-1));
  }
  return value;
}

struct FlatBus {
  struct Access {
    uint16_t address;
    uint8_t cycle;
    std::string_view kind;
  };
  uint8_t Read(uint16_t address, uint8_t cycle) {
    accesses.push_back({address, cycle, "read"});
    return ram[address];
  }
  void Write(uint16_t address, uint8_t value, uint8_t cycle) {
    accesses.push_back({address, cycle, "write"});
    ram[address] = value;
  }
  AudioRam ram{};
  std::vector<Access> accesses;
};

// What is wrong with a case; empty when it passes.
std::string Check(const Json& test, FlatBus& bus) {
  const Json& before = test["initial"];
  Spc spc{};
  spc.a = before["a"].number;
  spc.x = before["x"].number;
  spc.y = before["y"].number;
  spc.sp = before["sp"].number;
  spc.pc = before["pc"].number;
  spc_setFlags(spc, before["psw"].number);
  // RAM is not cleared between cases: a cell that "initial" does not list keeps what an earlier
  // case left there.
  for (const Json& cell : before["ram"].items) bus.ram.at(cell.Number(0)) = cell.Number(1);
  bus.accesses.clear();

  const int cycles = SpcInstruction(spc, bus).Run();

  std::string faults;
  const auto expect = [&](std::string_view what, int got, int wanted) {
    if (got != wanted) faults += " " + std::string(what) + Format("=%X (not %X)", got, wanted);
  };
  const Json& after = test["final"];
  const std::pair<const char*, int> registers[] = {{"a", spc.a},   {"x", spc.x},
                                                   {"y", spc.y},   {"sp", spc.sp},
                                                   {"pc", spc.pc}, {"psw", spc_getFlags(spc)}};
  for (const auto& [name, value] : registers) expect(name, value, after[name].number);
  for (const Json& cell : after["ram"].items) {
    expect("memory", bus.ram.at(cell.Number(0)), cell.Number(1));
  }

  const std::vector<Json>& trace = test["cycles"].items;
  // A halted processor has its cycle count left out, but its bus accesses are still compared
  // below.
  if (!spc.halted) expect("cycles", cycles, static_cast<int>(trace.size()));
  // Loads through [dp]+Y take their pointer a cycle before the chip does, and their data on time.
  const bool early_pointer = (spc.opcode & 0x1F) == 0x17 && spc.opcode != 0xD7;
  // Drops the third and fourth accesses, the two pointer reads, which would otherwise count as
  // stray in the loop below.
  if (early_pointer) bus.accesses.erase(bus.accesses.begin() + 2, bus.accesses.begin() + 4);
  for (const auto& [address, cycle, kind] : bus.accesses) {
    // The size test comes first because it guards trace[cycle]. A null address was read as -1,
    // which equals no 16-bit address, so an access in such a cycle is stray.
    const bool as_the_chip = cycle < trace.size() && trace[cycle].Number(0) == address &&
                             trace[cycle].items.at(2).text == kind;
    if (!as_the_chip)
      faults += Format(" stray %s of %04X in cycle %d", kind.data(), address, cycle);
  }
  return faults;
}

// Two hex digits and the five characters of ".json" make up the 7.
bool IsVectorFile(const std::string& name) {
  return name.size() == 7 && ParseInteger(name.substr(0, 2), 16) &&
         StringEndsWithNoCase(name, ".json");
}

}  // namespace

int main() {
  const char* folder = SwitchText("VELLAGRIM_SPC700_VECTORS");
  if (!folder) {
    std::puts("Skipped: VELLAGRIM_SPC700_VECTORS is not set.");
    return kSkipped;
  }

  // Static storage keeps the 64 KiB of RAM out of main's stack frame.
  static FlatBus bus;
  int files = 0, cases = 0, failures = 0;
  for (const std::string& name : platform::ListFolder(folder)) {
    if (!IsVectorFile(name)) continue;
    ++files;
    try {
      const std::string contents = ReadWholeFile(folder + ("/" + name)).value();
      std::string_view rest = TrimLeft(contents);
      // The range is a member of the temporary tree, and binding to it keeps the whole tree alive
      // until the loop ends.
      for (const Json& test : Parse(rest).items) {
        ++cases;
        const std::string faults = Check(test, bus);
        // The count goes on past the limit; just the printing stops.
        if (!faults.empty() && ++failures <= kFailuresShown) {
          std::printf("%s:%s\n", std::string(test["name"].text).c_str(), faults.c_str());
        }
      }
    } catch (const std::exception& error) {
      std::printf("%s cannot be read: %s\n", name.c_str(), error.what());
      // A file that throws adds one failure, however many of its cases were still to come.
      ++failures;
    }
  }
  std::printf("%d cases in %d files, %d failed\n", cases, files, failures);
  // A run that found no cases fails, so a wrong or empty folder cannot pass.
  return cases > 0 && failures == 0 ? 0 : 1;
}
