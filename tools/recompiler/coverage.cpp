/*
 * Picks the rows out of coverage text by matching braces, without a full JSON parser, and adds the
 * usable ones to the set. ReadCoverage() checks the schema and finds each row, ReadRow() validates
 * it, and a row with a missing or malformed address, widths or emulation flag is dropped without
 * failing the whole read.
 */
#include "recompiler/coverage.h"

#include <algorithm>
#include <optional>

#include "execution/program/program_tables.h"
#include "util/text.h"

namespace {

// The value of a member of a flat JSON object, without its quotes; empty when there is none.
std::string_view Member(std::string_view object, std::string_view name) {
  // The quotes keep a name from matching inside a longer one.
  const std::string key = '"' + std::string(name) + '"';
  const size_t at = object.find(key);
  if (at == std::string_view::npos) return {};
  const std::string_view value = TrimLeft(object.substr(at + key.size()), " \t\r\n:");
  return Trim(value.substr(0, value.find_first_of(",}")), " \t\r\n\"");
}

std::optional<uint32_t> Address(std::string_view text) {
  const auto digits = SkipPrefix(text, "0x");
  const auto value = digits ? ParseInteger(*digits, 16) : std::nullopt;
  if (!value || *value < 0 || *value > 0xFFFFFF) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

void ReadRow(std::string_view row, Coverage& coverage) {
  const auto site = Address(Member(row, "site_pc24")), target = Address(Member(row, "target_pc24"));
  const auto mode = std::ranges::find(kModeNames, Member(row, "entry_mx"));
  if (!site || !target || mode == kModeNames.end() || Member(row, "emulation") != "0") return;
  // The position in kModeNames is the mode number itself, so that table's order matters.
  coverage.insert({*site, *target, static_cast<uint8_t>(mode - kModeNames.begin()),
                   Member(row, "site_kind") == "return_gap"});
}

}  // namespace

bool ReadCoverage(std::string_view text, Coverage& coverage) {
  const std::string_view schema = Member(text, "schema");
  if (schema != "korvane tier2 coverage v2" && schema != "korvane tier2 discovery v2") return false;
  // A row is an object with no object inside it.
  size_t open = std::string_view::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    // An inner brace replaces the outer one. In `{"rows":[{A},{B}]}` A and B are read, and the
    // last brace finds nothing open. A row cut short has no closing brace and is passed over.
    if (text[i] == '{') open = i;
    if (text[i] != '}' || open == std::string_view::npos) continue;
    ReadRow(text.substr(open, i + 1 - open), coverage);
    open = std::string_view::npos;
  }
  return true;
}
