// Words and long words in ROM that point at code, and runs of records that hold them.
#include "recompiler/pointer_reading.h"

#include <algorithm>
#include <map>
#include <set>
#include <span>

namespace pointer_reading {

using enum Mnemonic;

namespace {

// Where routines begin under some widths, and the places in them that their jumps through tables
// lead to, by address with bit 23 clear, as a routine of either bank serves both.
std::vector<bool> RoutineStarts(const Listing& listing) {
  std::vector<bool> starts(kMirrorBit);
  for (const auto& [entry, routine] : listing.program().routines) {
    starts[entry.pc24 & ~kMirrorBit] = true;
    for (const auto& [jump, targets] : routine.jump_targets)
      for (const Location target : targets) starts[target.pc24 & ~kMirrorBit] = true;
  }
  return starts;
}

// Code that nobody calls directly mostly lies between routines that have been read: after a
// return, or after a jump or a branch that always goes elsewhere.
bool EndsBefore(const Image& image, const Listing& listing, uint32_t offset) {
  if (offset == 0) return false;
  const uint8_t before = image.bytes()[offset - 1];
  return before == 0x60 || before == 0x6B || before == 0x40 ||  // RTS, RTL, RTI
         listing.JumpEndsBefore(offset);
}

bool FollowsAnEnd(const Image& image, const Listing& listing, uint32_t pc24) {
  const std::optional<uint32_t> offset = image.Offset(pc24);
  return offset && EndsBefore(image, listing, *offset);
}

// Or after a table of the routines' addresses, as a game keeps its handlers' table just before
// the code that follows it: the last two words or long words before `pc24`, at `offset` in the
// image, lie in its half of a bank, no code read covers them but doubtful code or code that only
// some of its routine's widths read, either of which may have run on over a table, and they lead
// to routines, or are entries of a table for a return, addresses less one, marked in
// `return_entries` (where they lead may have been read as part of another routine).
bool FollowsATable(const Image& image, const Listing& listing,
                   const std::vector<bool>& routine_starts, const std::vector<bool>& return_entries,
                   uint32_t pc24, uint32_t offset) {
  const std::span<const uint8_t> bytes = image.bytes();
  // Code covers the table's byte at `at`, but for code that only some of its routine's widths read
  // there.
  const auto read_over = [&](uint32_t at) {
    return listing.CoversOffset(at) && !listing.CoversUnderSomeWidths(pc24 - (offset - at));
  };
  const auto entries_before = [&](uint32_t size, bool for_return) {
    if ((pc24 & 0x7FFF) < 2 * size) return false;
    for (uint32_t at = offset - 2 * size; at < offset; at += size) {
      const uint16_t word = LoadLe<uint16_t>(&bytes[at]);
      const uint32_t bank = size == 3 ? uint32_t{bytes[at + 2]} << 16 : pc24 & 0xFF0000;
      const bool leads =
          for_return ? return_entries[at] : routine_starts[(bank | word) & ~kMirrorBit];
      if (read_over(at) || read_over(at + size - 1) || !leads) return false;
    }
    return true;
  };
  return entries_before(2, false) || entries_before(3, false) || entries_before(2, true) ||
         entries_before(3, true);
}

// Where the tables that code reads its way through end: the image offsets just past the last of
// two entries or more of a table that a jump or a call through it by `(table,X)` is known to lead
// by, or of a table of words for a return, whose entries `return_entries` marks. Such bytes are
// data, however code read under widths that they were not written for runs over them and on past
// them.
std::vector<bool> PastReadTables(const Image& image, const Listing& listing,
                                 const std::vector<bool>& return_entries) {
  constexpr uint32_t kMostEntries = 256;
  std::vector<bool> past(image.bytes().size() + 1);
  for (const auto& [entry, routine] : listing.program().routines)
    for (const auto& [jump, targets] : routine.jump_targets) {
      const auto block = routine.blocks.find(jump);
      if (block == routine.blocks.end() ||
          block->second.instruction.form.mode != AddrMode::kAbsoluteIndirectX)
        continue;
      std::set<uint32_t> leads_to;
      for (const Location target : targets) leads_to.insert(target.pc24 & ~kMirrorBit);
      const uint32_t bank = jump.pc24 & 0xFF0000;
      uint32_t at = bank | block->second.instruction.operand, entries = 0;
      std::optional<uint32_t> end;
      for (; entries < kMostEntries; ++entries, at = advance_in_bank(at, 2)) {
        const std::optional<uint32_t> offset = image.Offset(at, 2);
        if (!offset ||
            !leads_to.contains((bank | LoadLe<uint16_t>(&image.bytes()[*offset])) & ~kMirrorBit))
          break;
        end = *offset + 2;
      }
      if (entries >= 2) past[*end] = true;
    }
  for (size_t at = 2; at + 2 < return_entries.size(); ++at)
    if (return_entries[at - 2] && return_entries[at] && !return_entries[at + 2])
      past[at + 2] = true;
  return past;
}

// Whether the bytes before `pc24`, at `offset` in the image, are a jump that always goes elsewhere,
// as a routine that no code read yet ends: JMP or JML into a bank that holds code, or JMP or JML
// through a pointer in low work RAM.
bool AfterUnreadJump(const Image& image, const Listing& listing, uint32_t pc24, uint32_t offset) {
  const std::span<const uint8_t> bytes = image.bytes();
  const auto leads_to_code = [&](uint32_t target) {
    return listing.InCodeBank(target) && image.Offset(target) && !image.Repeats(target);
  };
  if (offset >= 4 && bytes[offset - 4] == 0x5C)  // JML long
    return leads_to_code(uint32_t{bytes[offset - 1]} << 16 | LoadLe<uint16_t>(&bytes[offset - 3]));
  if (offset < 3) return false;
  const uint16_t operand = LoadLe<uint16_t>(&bytes[offset - 2]);
  switch (bytes[offset - 3]) {
    case 0x4C: return leads_to_code((pc24 & 0xFF0000) | operand);  // JMP a
    case 0x6C:                                                     // JMP (a)
    case 0x7C:                                                     // JMP (a,X)
    case 0xDC: return operand < 0x2000;                            // JML [a]
    default: return false;
  }
}

// Whether `pc24` begins a bank that holds code, where no code runs into it, and nothing read yet
// begins there: it is the bank's first byte, or the first of ROM where the bank shows none below.
bool BeginsUnreadCode(const Image& image, const Listing& listing, uint32_t pc24) {
  const std::optional<uint32_t> offset = image.Offset(pc24);
  if (!offset || !listing.InCodeBank(pc24) || listing.Covers(pc24)) return false;
  return (pc24 & 0xFFFF) == 0 || image.Offset(pc24 - 1) != std::optional<uint32_t>(*offset - 1);
}

// Where the strings that code reads by an index end: the image offsets just past the zero that
// ends each, as a routine written by hand keeps its text after its code, and the next routine
// follows the text.
constexpr uint32_t kLongestString = 256;  // Bytes.

std::vector<bool> PastStrings(const Image& image, const Listing& listing) {
  std::vector<bool> past(image.bytes().size() + 1);
  for (const Instruction& load : listing.instructions()) {
    if (load.form.mnemonic != kLda || !IsIndexed(load)) continue;
    const std::optional<uint32_t> start = image.Offset(IndexedBase(load));
    if (!start || listing.CoversOffset(*start)) continue;
    for (uint32_t at = *start; at < image.bytes().size() && at < *start + kLongestString; ++at)
      if (image.bytes()[at] == 0) {
        if (at > *start) past[at + 1] = true;
        break;
      }
  }
  return past;
}

// Whether the bytes before `offset` are the end of a text that no code read covers, as a routine
// keeps its text after its code where no code read yet reads it: a zero after at least
// kShortestText printable characters.
constexpr uint32_t kShortestText = 8;

bool AfterText(const Image& image, const Listing& listing, uint32_t offset) {
  if (offset <= kShortestText || image.bytes()[offset - 1] != 0) return false;
  for (uint32_t at = offset - 1 - kShortestText; at < offset - 1; ++at)
    if (image.bytes()[at] < 0x20 || image.bytes()[at] > 0x7E || listing.ReadsOffset(at))
      return false;
  return true;
}

// Whether the byte before `offset` is JSL or JML long, as where code that is copied to RAM to run
// there calls or jumps back into ROM: no routine of the ROM reads those bytes.
bool FollowsALongTransfer(const Image& image, uint32_t offset) {
  if (offset == 0) return false;
  const uint8_t before = image.bytes()[offset - 1];
  return before == 0x22 || before == 0x5C;  // JSL, JML
}

// The sizes of the records that AddPointerRecords() reads, in bytes.
constexpr uint32_t kSmallestRecord = 3, kLargestRecord = 16;

}  // namespace

// Words in the banks that hold code point into their own bank, as the code there sees it: where
// the bank $40 above sees the same bytes, as a HiROM board's whole bank sees its upper half, into
// that bank too, whose code may lie below $8000. A word may also be an address less one, pushed
// for an RTS to go to, as tables for such a dispatch hold them. Long words may lie anywhere, and
// the operand of a long call or jump may lead to code that follows no end, as may a long word to
// code that follows a table of routines or a string that code reads, as a script names the
// routines that it calls, also where code read under widths that it was not written for ran on
// over the table and the routine; but not where the ROM repeats the image, which only code that
// goes there says it does.
void AddRomWords(const Image& image, const Listing& listing, std::vector<PointedEntry>& entries) {
  const std::vector<bool> past_strings = PastStrings(image, listing);
  const std::vector<bool> routine_starts = RoutineStarts(listing);
  std::vector<bool> return_entries(image.bytes().size());
  for (const PointedEntry& entry : entries)
    if (entry.return_entry) return_entries[*entry.return_entry] = true;
  const std::vector<bool> past_read_tables = PastReadTables(image, listing, return_entries);
  // What leads to code that follows no end: the operand of a long call or jump, or a long word to
  // code that follows a table or a string; just past a table that code reads through, also where
  // code read already covers it.
  const auto add = [&](uint32_t target, bool far = false, uint32_t word_at = 0) {
    if (!listing.InCodeBank(target)) return;
    const std::optional<uint32_t> at = image.Offset(target);
    if (!at || image.Repeats(target)) return;
    if (EndsBefore(image, listing, *at) || (far && FollowsALongTransfer(image, word_at))) {
      if (!listing.Covers(target)) entries.push_back({target, EntrySource::kRomWord, {}});
      return;
    }
    const bool past_table = far && past_read_tables[*at];
    const bool past_data =
        far && (past_table || past_strings[*at] || AfterText(image, listing, *at) ||
                AfterUnreadJump(image, listing, target, *at) ||
                FollowsATable(image, listing, routine_starts, return_entries, target, *at));
    if (past_data && (past_table || !listing.CoversUnderEveryWidths(target)))
      entries.push_back({.pc24 = target,
                         .source = EntrySource::kRomWord,
                         .past_data = true,
                         .past_read_table = past_table});
  };
  for (const auto [at, offset, whole_bank] : image.Places()) {
    if (listing.ReadsOffset(offset)) continue;
    const uint16_t word = LoadLe<uint16_t>(&image.bytes()[offset]);
    const uint32_t near = (at & 0xFF0000) | word, far = image.bytes()[offset + 2] << 16 | word;
    const uint32_t whole = whole_bank ? near | 0x400000 : near;
    add(near);
    add(far, true, offset);
    if (whole != near) add(whole);
    add(advance_in_bank(near, 1));
    if (whole != near) add(advance_in_bank(whole, 1));
  }
}

// Records of a game's scenes or of its kinds of enemy hold long pointers to their handlers, one
// record after another, where a handler may follow a table or a string and lie in a bank that
// nothing else leads into. A long word into the ROM is taken wherever it lies in a run of three
// such long words a record's size apart, each of which leads to bytes that decode as a routine and
// one of which points just past an end or to the start of a bank that holds code (where code begins
// with no end before it) but nothing read yet. Pictures and tables hold many runs of long words
// into the ROM by chance, and some past a byte that reads as a return, but seldom three that
// decode.
void AddPointerRecords(const Image& image, const Listing& listing,
                       std::vector<PointedEntry>& entries) {
  const std::span<const uint8_t> bytes = image.bytes();
  if (bytes.size() < 3) return;
  const size_t words = bytes.size() - 2;
  const auto target_at = [&](size_t offset) {
    return uint32_t{bytes[offset + 2]} << 16 | LoadLe<uint16_t>(&bytes[offset]);
  };
  // By image offset: whether the long word there points into the ROM, and just past an end.
  std::vector<bool> into_rom(words), past_end(words);
  for (size_t offset = 0; offset < words; ++offset) {
    if (listing.ReadsOffset(static_cast<uint32_t>(offset))) continue;
    const uint32_t target = target_at(offset);
    into_rom[offset] = image.Offset(target).has_value() && !image.Repeats(target);
    past_end[offset] = into_rom[offset] && (FollowsAnEnd(image, listing, target) ||
                                            BeginsUnreadCode(image, listing, target));
  }
  std::map<uint32_t, bool> decodes;  // By target, under any widths.
  const auto leads_to_code = [&](size_t offset) {
    const uint32_t target = target_at(offset);
    const auto [known, added] = decodes.try_emplace(target);
    if (added) known->second = DecodesUnderSomeWidths(listing, target);
    return known->second;
  };
  const auto in_run = [&](size_t offset, size_t stride) {
    for (size_t first = offset >= 2 * stride ? offset - 2 * stride : offset % stride;
         first <= offset && first + 2 * stride < words; first += stride) {
      const size_t run[] = {first, first + stride, first + 2 * stride};
      if (std::ranges::all_of(run, [&](size_t at) { return into_rom[at]; }) &&
          std::ranges::any_of(run, [&](size_t at) { return past_end[at]; }) &&
          std::ranges::all_of(run, leads_to_code))
        return true;
    }
    return false;
  };
  for (size_t offset = 0; offset < words; ++offset) {
    if (!into_rom[offset]) continue;
    const uint32_t target = target_at(offset);
    if (listing.Covers(target)) continue;
    for (size_t stride = kSmallestRecord; stride <= kLargestRecord; ++stride) {
      if (!in_run(offset, stride)) continue;
      entries.push_back({target, EntrySource::kRomWord, {}});
      break;
    }
  }
}

}  // namespace pointer_reading
