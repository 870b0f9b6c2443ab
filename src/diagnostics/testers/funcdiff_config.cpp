/*
 * Reads the function tester's switches into a FuncdiffConfig and derives each trial's entry state
 * and RAM contents from it. fd_config_parse walks a table of parsers, each of which fills its own
 * setting and returns an error text, and stops at the first error. The list parsers work by taking
 * pieces off the front of a string view. fd_make_input and fd_fill_ram each begin a new random
 * stream from seed, target, trial and purpose, so equal arguments give equal results in whatever
 * order trials run.
 */
#include "diagnostics/testers/funcdiff_config.h"

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "machine/bus/bus.h"
#include "util/switches.h"
#include "util/text.h"

namespace {

using Error = std::string;
constexpr std::string_view kSeparators = " ,;";

// Takes a hexadecimal number, with "$" or "0x" or bare, off the front of the text.
std::optional<uint32_t> TakeHex(std::string_view& text, uint32_t largest) {
  std::string_view digits = TrimLeft(text, " ");
  digits = SkipPrefix(digits, "$").value_or(StringStartsWithNoCase(digits, "0x").value_or(digits));
  uint32_t value = 0;
  const auto [stop, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  // Both overflow of 32 bits and a value above `largest` fail here, before `text` is changed, so
  // callers can still quote it in an error. On success the rest stays in `text`: "$7E:0100" gives
  // 7E and leaves ":0100".
  if (error != std::errc() || value > largest) return std::nullopt;
  text = digits.substr(stop - digits.data());
  return value;
}

bool TakeOneOf(std::string_view& text, std::string_view characters) {
  if (text.empty() || characters.find(text[0]) == text.npos) return false;
  text.remove_prefix(1);
  return true;
}

// Refuses anything left over but blanks: "12" is accepted and "12G" is not. Empty text gives
// nothing, as TakeHex finds no digit.
std::optional<uint32_t> WholeHex(std::string_view text, uint32_t largest) {
  const auto value = TakeHex(text, largest);
  return Trim(text).empty() ? value : std::nullopt;
}

bool NextItem(std::string_view& text) { return !(text = TrimLeft(text, kSeparators)).empty(); }

Error Near(const char* what, std::string_view text) {
  return Format("bad %s near '%s'", what, std::string(text).c_str());
}

Error ParseTargets(FuncdiffConfig& config, const char* value) {
  constexpr size_t kMostTargets = 64;
  for (std::string_view text = value; NextItem(text);) {
    // Kept for the error message, since `text` moves on as the parts are taken.
    const std::string_view item = text;
    auto address = TakeHex(text, kAddressMask);
    // A number of at most FF with a colon after it is a bank: "80:9A00" becomes $809A00. After a
    // larger number the colon stays behind and fails as the next item.
    if (address && *address <= 0xFF && TakeOneOf(text, ":")) {
      const auto offset = TakeHex(text, 0xFFFF);
      address = offset ? std::optional(*address << 16 | *offset) : std::nullopt;
    }
    if (!address) return Near("target address", item);
    if (config.targets.size() == kMostTargets) return Format("more than %zu targets", kMostTargets);
    config.targets.push_back(*address);
  }
  return config.targets.empty() ? "no target address" : "";
}

Error ParseTrials(FuncdiffConfig& config, const char* value) {
  // Text without a number gives 0, which the check below refuses.
  config.trials = std::atoi(value);
  return config.trials > 0 ? "" : Format("bad trial count '%s'", value);
}

Error ParseSeed(FuncdiffConfig& config, const char* value) {
  // Base 0 accepts prefixes: "0x10" is 16 and "010" is 8.
  config.seed = std::strtoull(value, nullptr, 0);
  return "";
}

Error ParseTrial(FuncdiffConfig& config, const char* value) {
  config.trial = std::atoi(value);
  return *config.trial >= 0 ? "" : Format("bad trial '%s'", value);
}

Error ParseRam(FuncdiffConfig& config, const char* value) {
  constexpr size_t kMostRanges = 16;
  const auto wram_offset = [](uint32_t address) {
    return bus_wram_offset(bank_of(address), offset_of(address));
  };
  for (std::string_view text = value; NextItem(text);) {
    const auto start = TakeHex(text, kAddressMask);
    if (!start) return Near("RAM range", text);
    // Without a second address the range is a single byte.
    auto end = TakeOneOf(text, ":-") ? TakeHex(text, kAddressMask) : start;
    if (!end) return "bad RAM range end";
    // An end without a bank takes the start's: "7E0100:01FF" ends at $7E01FF.
    if (*end <= 0xFFFF) *end |= *start & 0xFF0000;
    const int32_t lo = wram_offset(*start), hi = wram_offset(*end);
    // Offsets are negative outside work RAM, so `hi < lo` catches both a reversed range and an end
    // that lies elsewhere.
    if (lo < 0 || hi < lo) return Format("RAM range %06X:%06X is not a WRAM range", *start, *end);
    if (config.ram.size() == kMostRanges) return Format("more than %zu RAM ranges", kMostRanges);
    config.ram.push_back({static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)});
  }
  return "";
}

// The variants add up: "M0X1,M1X1" sets bits 1 and 3, a mask of 0x0A. "any" clears those named
// before it.
Error ParseWidths(FuncdiffConfig& config, const char* value) {
  for (std::string_view text = value; NextItem(text);) {
    const std::string token(text.substr(0, text.find_first_of(kSeparators)));
    text.remove_prefix(token.size());
    unsigned m = 0, x = 0;
    if (token == "any")
      config.mx_mask = 0;
    else if (std::sscanf(ToUpper(token).c_str(), "M%uX%u", &m, &x) != 2)
      return Format("bad M/X '%s' (e.g. M1X1)", token.c_str());
    else if (m > 1 || x > 1)
      return Format("bad M/X '%s'", token.c_str());
    else
      config.mx_mask |= 1 << (2 * m + x);
  }
  return "";
}

// "keep" changes nothing and relies on the mode still being its default. Bad text leaves a fixed 0
// behind, so the caller must treat false as an error.
bool ParseRegister(FuncdiffConfig::Register& choice, std::string_view text, uint32_t largest) {
  if (text == "random") choice.mode = choice.kRandom;
  if (text == "random" || text == "keep") return true;
  const auto value = WholeHex(text, largest);
  choice = {choice.kFixed, static_cast<uint16_t>(value.value_or(0))};
  return value.has_value();
}

Error ParseDataBank(FuncdiffConfig& config, const char* value) {
  if (const std::string_view text = value; text == "pb" || text == "target")
    config.db.mode = config.db.kTargetBank;
  else if (!ParseRegister(config.db, text, 0xFF))
    return Format("bad DB '%s' (keep, pb, random or a hex bank)", value);
  return "";
}

Error ParseDirectPage(FuncdiffConfig& config, const char* value) {
  if (ParseRegister(config.d, value, 0xFFFF)) return "";
  return Format("bad D '%s' (keep, random or a hex value)", value);
}

Error ParseFlags(FuncdiffConfig& config, const char* value) {
  // In the order of the bits in P, so a letter's position is its bit: "NC" gives 0x81. M and X are
  // refused because fd_make_input sets them from the chosen variant.
  constexpr std::string_view kNames = "CZIDXMVN";
  config.flag_mask = 0;
  for (const char letter : std::string_view(value)) {
    const size_t bit = kNames.find(ToUpper(letter));
    if (bit == kNames.npos || (1 << bit & (kFlagM | kFlagX)))
      return Format("bad flag '%c' (N V D I Z C)", letter);
    config.flag_mask |= 1 << bit;
  }
  return "";
}

Error ParseCall(FuncdiffConfig& config, const char* value) {
  const std::string_view text = value;
  if (text == "jsr") config.call = CallKind::kJsr;
  if (text == "jsl") config.call = CallKind::kJsl;
  // Still kDetect means that neither word matched, which leaves "auto" as the one valid text.
  if (config.call != CallKind::kDetect || text == "auto") return "";
  return Format("bad call '%s' (auto, jsr or jsl)", value);
}

Error ParseReturn(FuncdiffConfig& config, const char* value) {
  config.ret = WholeHex(value, kAddressMask);
  return config.ret ? "" : Format("bad return address '%s'", value);
}

Error ParsePrintLimit(FuncdiffConfig& config, const char* value) {
  config.max_print = std::atoi(value);
  return "";
}

// One row per switch, parsed in this order. `read` needs naming only where an empty value has a
// meaning of its own.
constexpr struct {
  const char* name;
  Error (*parse)(FuncdiffConfig& config, const char* value);
  const char* (*read)(const char* name) = SwitchText;
} kSwitches[] = {
    {"KORVANE_FUNCDIFF", ParseTargets},
    {"KORVANE_FUNCDIFF_TRIALS", ParseTrials},
    {"KORVANE_FUNCDIFF_SEED", ParseSeed},
    {"KORVANE_FUNCDIFF_TRIAL", ParseTrial},
    {"KORVANE_FUNCDIFF_RAM", ParseRam},
    {"KORVANE_FUNCDIFF_MX", ParseWidths},
    {"KORVANE_FUNCDIFF_DB", ParseDataBank},
    {"KORVANE_FUNCDIFF_DP", ParseDirectPage},
    {"KORVANE_FUNCDIFF_FLAGS", ParseFlags, SwitchValue},  // Empty means none.
    {"KORVANE_FUNCDIFF_CALL", ParseCall},
    {"KORVANE_FUNCDIFF_RET", ParseReturn},
    {"KORVANE_FUNCDIFF_MAX_PRINT", ParsePrintLimit},
};

// SplitMix64, from its second output on.
class RandomStream {
 public:
  enum Purpose : uint64_t { kEntryState = 1, kWorkRam = 2 };

  // The fields do not overlap for trials below 2^20: a 24-bit target shifted by 20 ends at bit 43
  // and the purpose starts at bit 56. Entry state and work RAM of one trial therefore start from
  // different states.
  RandomStream(uint64_t seed, uint64_t target, uint32_t trial, Purpose purpose)
      : state_((seed * 0xD1B54A32D192ED03 ^ ((target << 20 ^ trial) | purpose << 56)) + kGamma) {}

  uint64_t Next() {
    uint64_t z = state_ += kGamma;
    z = (z ^ z >> 30) * 0xBF58476D1CE4E5B9;
    z = (z ^ z >> 27) * 0x94D049BB133111EB;
    return z ^ z >> 31;
  }

  // One in four is a value at which arithmetic tends to go wrong.
  uint16_t NextRegister() {
    constexpr uint16_t kEdges[] = {0,      1,      0x7F,   0x80,   0xFF,   0x100, 0x7FFF,
                                   0x8000, 0x8001, 0xFF7F, 0xFF80, 0xFFFF, 0x99,  0x9999};
    // One output serves both the choice and the value, so each call moves the stream by exactly
    // one step. The low two bits choose, bits 32-47 are the random value, and the bits from 8 up
    // pick an edge.
    const uint64_t output = Next();
    return output & 3 ? static_cast<uint16_t>(output >> 32)
                      : kEdges[(output >> 8) % std::size(kEdges)];
  }

 private:
  static constexpr uint64_t kGamma = 0x9E3779B97F4A7C15;
  uint64_t state_;
};

}  // namespace

std::string fd_config_parse(FuncdiffConfig& config) {
  for (const auto& [name, parse, read] : kSwitches)
    if (const char* value = read(name))
      if (Error error = parse(config, value); !error.empty()) return error;
  return "";
}

std::optional<FuncdiffInput> fd_make_input(const FuncdiffConfig& config, uint32_t target, int trial,
                                           uint8_t compiled_mask, const CpuState& machine) {
  // A mask of zero allows all four variants; those that are not compiled are then taken out.
  unsigned variants = (config.mx_mask ? config.mx_mask : 0x0F) & compiled_mask;
  if (variants == 0) return std::nullopt;
  RandomStream random(config.seed, target, trial, RandomStream::kEntryState);
  // Each step drops the lowest set bit. With variants 1010 and a skip of 1, bit 1 goes and bit 3
  // remains, which is M1X1; shifted by 4, the 3 becomes $30 in P.
  for (uint64_t skip = random.Next() % std::popcount(variants); skip > 0; --skip)
    variants &= variants - 1;
  const int widths = std::countr_zero(variants) << 4;  // As M and X stand in P.

  // Braces evaluate from left to right, so the draws for A, X and Y keep a fixed order, on which
  // repeatable trials depend.
  FuncdiffInput input = {random.NextRegister(), random.NextRegister(), random.NextRegister()};
  const uint8_t flags = (random.Next() & config.flag_mask) | (machine.P & ~config.flag_mask);
  input.P = (flags & ~(kFlagM | kFlagX)) | widths;
  // With 8-bit index registers the processor holds their high bytes at zero, so a state with
  // anything there could not occur.
  if (input.x()) {
    input.X &= 0xFF;
    input.Y &= 0xFF;
  }

  // Drawn whatever the modes are: bit 0 decides alignment, bits 16-31 give D and bits 40-47 give
  // DB.
  const uint64_t output = random.Next();
  const auto choose = [target](FuncdiffConfig::Register choice, uint16_t kept, uint16_t drawn) {
    // Indexed by the mode, so the order must match the enum in FuncdiffConfig::Register.
    const uint16_t by_mode[] = {kept, choice.value, drawn, bank_of(target)};
    return by_mode[choice.mode];
  };
  // Half of the direct pages are aligned, which saves a cycle.
  input.D = choose(config.d, machine.D, output >> 16 & (output & 1 ? 0xFFFF : 0xFF00));
  input.DB = choose(config.db, machine.DB, output >> 40 & 0xFF);
  return input;
}

void fd_fill_ram(const FuncdiffConfig& config, uint32_t target, int trial,
                 std::span<uint8_t> wram) {
  // One stream runs through the ranges in the order given, so where two overlap the later one's
  // bytes stay. `wram` must reach past the highest `hi`.
  RandomStream random(config.seed, target, trial, RandomStream::kWorkRam);
  for (const auto& [lo, hi] : config.ram)
    for (uint8_t& byte : wram.subspan(lo, hi - lo + 1))
      byte = static_cast<uint8_t>(random.Next() >> 24);
}
