#include "recompiler/pointers.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <tuple>
#include <utility>

#include "recompiler/pointer_reading.h"

using namespace pointer_reading;
using enum Mnemonic;

namespace {

// What the code in `listing` shows of where other code lies.
void AddShownEntries(const Image& image, const Listing& listing,
                     std::vector<PointedEntry>& entries) {
  AddCodeAddresses(listing, entries);
  AddReturnTables(listing, entries);
  AddIndexedTables(listing, entries);
  AddPointedArrays(image, listing, entries);
  AddOffsetsAndJumpRuns(image, listing, entries);
}

// A pointer may lead to where code read under other widths begins an instruction: a routine that a
// call or another pointer led to under those, or a neighbour read under widths that it was not
// written for, which ran on into a handler. Or it may lead inside such code, but not inside it
// under each of the widths that its routine is read with. There the entry stands for an entry
// under each of the widths of the jumps through pointers, which is read under those that the code
// there was read with.
std::vector<PointedEntry> ByWidthsWhereReadAmiss(const Listing& listing,
                                                 const std::vector<PointedEntry>& found,
                                                 const std::vector<uint8_t>& widths) {
  std::vector<PointedEntry> entries;
  for (const PointedEntry& entry : found) {
    const bool amiss =
        entry.source != EntrySource::kRomWord && !entry.mode &&
        (listing.FirmlyBegins(entry.pc24) || listing.CoversUnderSomeWidths(entry.pc24));
    if (!amiss) {
      entries.push_back(entry);
      continue;
    }
    for (const uint8_t mode : widths) {
      entries.push_back(entry);
      entries.back().mode = mode;
    }
  }
  return entries;
}

}  // namespace

std::vector<PointedEntry> PointedEntries(const Program& program, ReturnWalks& walks,
                                         const std::vector<uint8_t>& widths) {
  const Listing listing(program, walks);
  std::vector<PointedEntry> found;
  AddShownEntries(program.image, listing, found);
  // What only doubtful code shows is as blind as the words that led to that code. What the code
  // that is not doubtful shows is shown, also where doubtful code read beside it hides it, as a
  // guess read from inside a table may run on into the code before a return.
  const Listing sure_listing = listing.SureOnly();
  std::vector<PointedEntry> sure;
  AddShownEntries(program.image, sure_listing, sure);
  const auto key = [](const PointedEntry& entry) {
    return std::tuple{entry.pc24, entry.source, entry.mode.value_or(-1)};
  };
  std::set<std::tuple<uint32_t, EntrySource, int>> shown_by_sure, shown;
  for (const PointedEntry& entry : found) shown.insert(key(entry));
  for (const PointedEntry& entry : sure) {
    shown_by_sure.insert(key(entry));
    if (!shown.contains(key(entry))) found.push_back(entry);
  }
  AddRomWords(program.image, listing, found);
  AddPointerRecords(program.image, listing, found);
  for (PointedEntry& entry : found) entry.blind = !shown_by_sure.contains(key(entry));
  // The bytes that a block move copies are read as words, however sure the move is.
  AddCopiedPointers(program.image, listing, found);
  const std::vector<PointedEntry> by_widths = ByWidthsWhereReadAmiss(listing, found, widths);
  std::vector<PointedEntry> entries;
  std::set<std::pair<uint32_t, int>> seen;
  for (const PointedEntry& entry : by_widths) {
    if (!program.image.Offset(entry.pc24)) continue;
    // Code that has been read under some widths may still be entered under the widths given. What
    // a word in ROM led to may be data, and an entry of a table may still lead into it; what a long
    // word led to past data may lie where only a guess, or code that only some of its routine's
    // widths read, ran on over it, or past a table that code reads through, where any code did.
    // Other entries where code begins an instruction, or inside code that only some of its
    // routine's widths read, have been given widths.
    const bool covered = entry.source != EntrySource::kRomWord
                             ? listing.CoversUnderEveryWidths(entry.pc24)
                         : entry.past_read_table ? false
                         : entry.past_data       ? listing.CoversUnderEveryWidths(entry.pc24)
                                                 : listing.Covers(entry.pc24);
    const bool read = entry.mode ? listing.Reads({entry.pc24, *entry.mode}) : covered;
    if (read && entry.blind) continue;
    if (seen.insert({entry.pc24, entry.mode.value_or(-1)}).second) {
      entries.push_back(entry);
      entries.back().read = read;
      entries.back().read_doubtfully =
          read && entry.mode && !sure_listing.Reads({entry.pc24, *entry.mode});
    }
  }
  std::ranges::stable_sort(entries, {}, &PointedEntry::source);
  return entries;
}

std::vector<uint8_t> PointerWidths(const Program& program) {
  std::set<uint8_t> modes;
  for (const auto& [entry, routine] : program.routines) {
    for (auto at = routine.blocks.begin(); at != routine.blocks.end(); ++at) {
      const Instruction& instruction = at->second.instruction;
      const bool computed = instruction.form.computed_transfer();
      const bool returns = instruction.flow() == Flow::kReturn && instruction.form.mnemonic != kRti;
      if (computed || (returns && at != routine.blocks.begin() &&
                       PushesAddress(std::prev(at)->second.instruction)))
        modes.insert(instruction.at.mode);
    }
  }
  if (modes.empty()) return {kM0X0, kM0X1, kM1X0, kM1X1};
  return {modes.begin(), modes.end()};
}
