// Recognises the CX4's wireframe program and runs it natively, in no time at all.
//
// The job works on a copy of the chip, so one that is declined leaves nothing behind and the
// program is interpreted from its start.
#include <cinttypes>
#include <new>
#include <vector>

#include "coprocessors/cx4/cx4_internal.h"
#include "util/hash.h"

using namespace cx4;

namespace {

constexpr uint32_t kBase = 0x028000, kBank = 8, kFirstPage = 0x029000, kSecondPage = 0x029400;
// The digests cover just these leading bytes; what follows them in a page may differ without a
// decline.
constexpr size_t kFirstPageCode = 502, kSecondPageCode = 508;  // In bytes.

// The order is shared with the name tables and the counters, which are indexed by these values.
enum Decline { kProgramEntry, kProgramContent, kDeviceState, kInputBound, kAllocation, kDeclines };
constexpr const char* kCx4DeclineNames[kDeclines] = {
    "program-entry", "program-content", "device-state", "semantic-input-bound", "allocation"};
// No job runs as a shadow of the interpreter, but the report has a place for those that would.
constexpr const char* kCx4ShadowCancelNames[kDeclines] = {"reset", "restore", "cpu-stop", "destroy",
                                                          "replaced-stopped-job"};

// Totals for the process, not for one chip. Each offer ends either in `native` or in one of the
// declines.
struct {
  uint64_t offered, native, segments, pixels;
  std::array<uint64_t, kDeclines> declined;
} s_graphics;

#ifdef VELLAGRIM_CX4_DIGESTS
std::optional<Cx4ProgramDigests> s_digests = Cx4ProgramDigests{VELLAGRIM_CX4_DIGESTS};
#else
// Without digests no program is recognised, and jobs are interpreted until
// cx4_set_wireframe_digests supplies some.
std::optional<Cx4ProgramDigests> s_digests;
#endif

// An observer must not hear of the copy's writes until the job is certain.
struct WriteList {
  struct Entry {
    uint32_t instruction_address, value;
    uint16_t offset;
    uint8_t lane;
  };
  std::vector<Entry> entries;
  // Once set it stays set: a list with a gap must not be replayed, so the job is declined.
  bool failed = false;
};

void graphics_collect_write(void* context, uint32_t instruction_address, uint16_t offset,
                            uint8_t lane, uint32_t value) {
  WriteList& list = *static_cast<WriteList*>(context);
  try {
    list.entries.push_back({instruction_address, value, offset, lane});
  } catch (const std::bad_alloc&) {
    list.failed = true;
  }
}

// Returns false so that OfferNativeJob can decline in one statement. The message appears the first
// time for each reason; after that only the counter moves.
bool graphics_decline(const Cx4& chip, Decline reason) {
  if (s_graphics.declined[reason]++ == 0) {
    std::fprintf(stderr,
                 "[cx4] native graphics declined: %s (base=%06x PB=%04x PC=%02x); instruction "
                 "fallback counted\n",
                 kCx4DeclineNames[reason], chip.start.base, chip.start.pb, chip.start.pc);
  }
  return false;
}

// The native run starts from the program's first instruction with nothing else in progress, so
// pending transfers, locks or a moved PC rule it out. It also establishes that the current cache
// page holds the first page, on which the digest check relies.
bool IsUndisturbed(const Cx4& chip) {
  const Cx4Io& io = chip.io;
  const bool busy = io.lock || io.suspend_enable || io.dma_enable || io.bus.enable ||
                    io.bus.reading || io.bus.writing || io.bus.pending;
  return chip.data_rom_ready && !busy && !io.cache_lock[0] && !io.cache_lock[1] &&
         chip.regs.pb == kBank && chip.regs.pc == chip.start.pc && io.cache_base == kBase &&
         io.cache_address[io.cache_page] == kFirstPage;
}

Cx4Page SecondPage(const Cx4& chip) {
  const int other = chip.io.cache_page ^ 1;
  // The cached copy is preferred over the bus, as it is what the interpreter would execute.
  // Otherwise the page is built aside and the chip's cache stays untouched, in case the job is
  // declined.
  if (chip.io.cache_address[other] == kSecondPage) return chip.cache[other];
  Cx4Page page{};
  for (uint32_t i = 0; i < kPageBytes; ++i)
    SetByte(page[i / 2], i % 2, cx4_bus_read(chip, kSecondPage + i));
  return page;
}

bool IsWireframeProgram(const Cx4Page& first, const Cx4Page& second) {
  return s_digests && Fnv1a64(AsBytes(first.data(), kFirstPageCode)) == s_digests->first_page &&
         Fnv1a64(AsBytes(second.data(), kSecondPageCode)) == s_digests->second_page;
}

// Copies member by member, because the copy's observer and context must not replace the chip's:
// the context points at a list that dies with OfferNativeJob.
void Commit(Cx4& chip, const Cx4& copy, const WriteList& writes) {
  // Replayed on the real chip so that its observer hears each write in order. This disturbs
  // `regs.ram`, so it must come before the registers are copied. Without an observer the list is
  // empty.
  for (const WriteList::Entry& write : writes.entries) {
    chip.instruction_address = write.instruction_address;
    chip.regs.ram = write.value;
    insn_wrram(chip, write.lane, write.offset);
  }
  chip.cache = copy.cache;
  chip.data_ram = copy.data_ram;
  chip.regs = copy.regs;
  chip.io = copy.io;
  chip.stack = copy.stack;
  ++s_graphics.native;
  s_graphics.segments += chip.last_job_segments = copy.last_job_segments;
  s_graphics.pixels += chip.last_job_pixels = copy.last_job_pixels;
  // Follows the copying, which would otherwise overwrite the halted state. Clearing the owed
  // cycles then keeps the job free of charge.
  Halt(chip);
  chip.owed_cycles = 0;
}

void PrintCounts(std::FILE* out, std::span<const char* const> names,
                 const std::array<uint64_t, kDeclines>& counts) {
  for (size_t i = 0; i < names.size(); ++i)
    std::fprintf(out, "%s\"%s\":%" PRIu64, i ? "," : "", names[i], counts[i]);
}

}  // namespace

bool cx4::OfferNativeJob(Cx4& chip) {
  // Cleared before any check, so a declined start is interpreted without being offered again at
  // each instruction.
  chip.start.pending = 0;
  ++s_graphics.offered;
  // Entry 0 keeps the picture and entry 1 clears it first; no other entry is known.
  if (chip.start.base != kBase || chip.start.pb != kBank || chip.start.pc > 1)
    return graphics_decline(chip, kProgramEntry);
  // Comes before the content check, which hashes the current page as the first one.
  if (!IsUndisturbed(chip)) return graphics_decline(chip, kDeviceState);
  const int page = chip.io.cache_page;
  const Cx4Page second = SecondPage(chip);
  if (!IsWireframeProgram(chip.cache[page], second)) return graphics_decline(chip, kProgramContent);

  WriteList writes;
  Cx4 copy = chip;
  copy.observer = chip.observer ? graphics_collect_write : nullptr;
  copy.observer_context = &writes;
  // The copy gets the second page as if the program had loaded it, so a committed cache matches
  // its address.
  copy.cache[page ^ 1] = second;
  copy.io.cache_address[page ^ 1] = kSecondPage;
  // Fails when a fetch would touch the chip's own registers. By then the copy may be half drawn,
  // which does not matter, as it is dropped.
  if (!graphics_render(copy, chip.start.pc == 1)) return graphics_decline(chip, kInputBound);
  if (writes.failed) return graphics_decline(chip, kAllocation);
  Commit(chip, copy, writes);
  return true;
}

void cx4_set_wireframe_digests(std::optional<Cx4ProgramDigests> digests) { s_digests = digests; }

void cx4_report_services(std::FILE* out) {
  std::fprintf(out,
               "{\"korvane_cx4_services\":{\"provider\":\"native-wireframe\","
               "\"offered_jobs\":%" PRIu64 ",\"native_jobs\":%" PRIu64 ",\"segments\":%" PRIu64
               ",\"pixels\":%" PRIu64
               ",\"shadow_jobs\":0,\"shadow_equal\":0,\"shadow_mismatch\":0,\"shadow_pending\":0,"
               "\"shadow_cancelled\":0,\"cancelled_by_reason\":{",
               s_graphics.offered, s_graphics.native, s_graphics.segments, s_graphics.pixels);
  // The braces stand for counters that are all 0.
  PrintCounts(out, kCx4ShadowCancelNames, {});
  std::fputs("},\"declined\":{", out);
  PrintCounts(out, kCx4DeclineNames, s_graphics.declined);
  std::fputs("},\"unit\":\"whole semantic graphics jobs; never native ISA instructions\"}}\n", out);
}
