// What the readers of pointers share: the code found so far, the questions that each asks of it,
// and the sources that each reads, a file each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "execution/interpreter/cpu_state.h"
#include "execution/program/program_tables.h"
#include "recompiler/pointers.h"

namespace pointer_reading {

// How far from a store of an address the store of its bank may be: in instructions of the same
// widths, or in bytes where the bank may be stored under other widths.
constexpr size_t kBankDistance = 6;
constexpr uint32_t kBankBytes = 18;

bool AlwaysJumps(const Instruction& instruction);

// The code found so far, one instruction per address and widths, in address order.
class Listing {
 public:
  Listing(const Program& program, ReturnWalks& walks);
  // The same with the doubtful code left out.
  Listing SureOnly() const;

  const std::vector<Instruction>& instructions() const { return instructions_; }
  const Program& program() const { return program_; }
  const Image& image() const { return image_; }
  ReturnWalks& walks() const { return walks_; }

  // Whether the bytes at pc24 are code that has been read, doubtful or not.
  bool Covers(uint32_t pc24) const {
    const std::optional<uint32_t> offset = image_.Offset(pc24);
    return offset && read_bytes_[*offset];
  }
  bool ReadsOffset(uint32_t offset) const { return read_bytes_[offset]; }
  // The same by code that is not doubtful, read in pc24's bank or the one that differs from it in
  // bit 23, which a routine of either bank serves: the ROM's other mirrors need routines of their
  // own.
  bool FirmlyCovers(uint32_t pc24) const { return covered_in_bank_[pc24 & ~kMirrorBit]; }
  // Whether such code has an instruction that begins at pc24, under any widths.
  bool FirmlyBegins(uint32_t pc24) const { return begins_in_bank_[pc24 & ~kMirrorBit]; }
  // Whether such code covers pc24 under each of the widths that its routine is read under. Where
  // only some of them cover it, the others part from it before, as code read under widths that it
  // was not written for runs on misaligned over whatever follows.
  bool CoversUnderEveryWidths(uint32_t pc24) const {
    return FirmlyCovers(pc24) && covered_under_every_widths_[pc24 & ~kMirrorBit];
  }
  // Whether such code covers pc24 under only some of them: read amiss, running on misaligned.
  bool CoversUnderSomeWidths(uint32_t pc24) const {
    return FirmlyCovers(pc24) && !CoversUnderEveryWidths(pc24);
  }
  // Whether the bytes at `offset` are code that the vectors, calls, jumps or pointers found lead
  // to under widths that they give it. A word in ROM may lead anywhere, and a guess of widths may
  // run on misaligned over a table: code read only so ends no table.
  bool CoversOffset(uint32_t offset) const { return covered_[offset]; }
  // Whether an instruction at pc24 has been read under these widths.
  bool Reads(Location at) const { return read_[ReadIndex(at)]; }
  // Whether code that has been read ends just before `offset` by a jump or a branch that always
  // goes elsewhere.
  bool JumpEndsBefore(uint32_t offset) const { return jump_ends_[offset]; }
  bool InCodeBank(uint32_t pc24) const { return banks_.contains(bank_of(pc24 & ~kMirrorBit)); }

 private:
  // What is covered under every widths depends on no doubtful code, so a listing without it takes
  // that from the whole one.
  Listing(const Program& program, ReturnWalks& walks, bool only_sure,
          std::vector<bool> covered_under_every_widths);
  // Where read_ keeps the instruction at `at` read under its widths, bit 23 clear.
  static uint32_t ReadIndex(Location at) { return (at.pc24 & ~kMirrorBit) << 2 | at.mode; }
  // Marks the bytes of a routine's block at `at` as read, and lists its instruction unless
  // one has been listed there under its widths already.
  void List(Location at, const Block& block);

  const Program& program_;
  ReturnWalks& walks_;
  const Image& image_;
  std::vector<Instruction> instructions_;
  std::vector<bool> read_;             // Of those instructions, in the low banks (ReadIndex()).
  std::vector<bool> read_bytes_;       // By image offset.
  std::vector<bool> covered_;          // The same, by code that is not doubtful.
  std::vector<bool> covered_in_bank_;  // The same by address, bit 23 clear.
  std::vector<bool> begins_in_bank_;   // Where those instructions begin, by address, bit 23 clear.
  std::vector<bool> jump_ends_;        // By the image offset just past the jump.
  std::vector<bool> covered_under_every_widths_;  // By address, bit 23 clear.
  std::set<uint8_t> banks_;                       // Low banks.
};

// As the routines found so far read it, where one returns past the data after its call.
bool DecodesUnderSomeWidths(const Listing& listing, uint32_t pc24);

bool IsLoad(const Instruction& instruction);
bool IsStore(const Instruction& instruction);
bool IsPush(const Instruction& instruction);
bool PushesAddress(const Instruction& instruction);

// The instruction read at `at`, if any.
const Instruction* ReadAt(const std::vector<Instruction>& listing, Location at);
// The same, or where the listing keeps the copy of the same bytes in the bank that differs from it
// in bit 23 instead, as it keeps one copy where code reads them in both.
const Instruction* ReadInEitherBank(const std::vector<Instruction>& listing, Location at);
// The instruction straight after `at` in the listing, if it has been read, in either bank.
const Instruction* After(const std::vector<Instruction>& listing, size_t at);
// The instruction that the one at `at` goes on with, past a BRA right after it, as code that picks
// one of two constants stores whichever it picked in one place; in either bank.
const Instruction* GoesOnWith(const std::vector<Instruction>& listing, size_t at);

// Where a byte that code pushes or stores comes from: a constant, or the byte of a table in ROM at
// `value` for its first entry, which an index register picks from.
struct PushedByte {
  uint32_t value;
  bool indexed;
  bool padded = false;  // Read by index as a word, the bank and a zero pad byte above it.
};

bool IsIndexed(const Instruction& instruction);
uint32_t IndexedBase(const Instruction& load);
// The same for a load that code read beside `other` goes on with, in `other`'s bank where the
// listing keeps the load in its copy of the bank that differs in bit 23.
uint32_t IndexedBaseBeside(const Instruction& load, const Instruction& other);

// Where `pc24` lies as the bank of `from` sees it: in that bank where it lies in the one that
// differs from it in bit 23, whose copy of the same bytes the listing may keep.
uint32_t SeenFrom(uint32_t from, uint32_t pc24);

// The instructions read under the same widths as the one at `at`, up to kBankDistance of them
// before it and after it, in address order: the listing holds the same bytes under other widths
// between them, and may keep the copy of the bank that differs in bit 23 for some of them.
std::vector<size_t> Nearby(const std::vector<Instruction>& listing, size_t at);

// The bank stored at `store`'s operand plus two near the load at `load`, before or after it, as
// `LDA #bank ; STA pointer+2` stores it beside an address: a constant, or the first entry of a
// table, of bytes with an 8-bit accumulator, as a long vector is built from a near word and a byte
// of a table of banks, or of words with a 16-bit one, as C code copies a far pointer of four bytes.
// With `same_widths`, it counts only the instructions read under the load's widths, as a bank
// stored after two halves lies further from the load of the first.
std::optional<PushedByte> BankBeside(const std::vector<Instruction>& listing, size_t load,
                                     const Instruction& store, bool same_widths = false);

// The indices in the listing of the instructions that run straight into the one at `at`, where they
// have been read: more than one where code read under other widths, or from the middle of an
// instruction, ends there too. With `calls`, a call to a known routine that returns there runs
// into it too.
std::vector<size_t> RunningInto(const std::vector<Instruction>& listing, size_t at,
                                bool calls = false);
// The nearest of them.
std::optional<size_t> Before(const std::vector<Instruction>& listing, size_t at,
                             bool calls = false);
std::optional<size_t> IndexAfter(const std::vector<Instruction>& listing, size_t at);

// Where the push that ends at `at` begins, and the constant that it pushes: a PEA, or a load of
// one into the accumulator and its PHA.
std::optional<std::pair<size_t, uint32_t>> PushedConstant(const std::vector<Instruction>& listing,
                                                          size_t at);
// The banks pushed just before or just after the push of an address that begins at `first` and
// ends at `last`, as a compiler pushes the bank of a long pointer beside its address in either
// order; before it, also with the widths changed between, as code with a 16-bit accumulator pushes
// a bank with an 8-bit one.
std::vector<uint32_t> BanksPushedBeside(const std::vector<Instruction>& listing, size_t first,
                                        size_t last, bool after = true);
// The banks that a long pointer pushed as an address may lie in: those pushed beside it, or else
// the bank of the code.
std::vector<uint32_t> PushedBanks(const std::vector<Instruction>& listing, size_t first,
                                  size_t last);

// Whether the accumulator and its width stay as they are over `instruction`, which goes straight
// on.
bool KeepsAccumulator(const Instruction& instruction);

// A field of a struct that code stores a constant in through a pointer on the direct page, as C
// code sets `p->update = f;` or a constructor fills a far pointer in a struct that it is handed a
// pointer to: the pointer's place, whether it is a long one, and the field's offset from it, a
// constant in Y or none.
struct PointedField {
  bool far;
  uint32_t pointer, offset;
};

// The field that the constant which the accumulator's load at `at` loads goes on into, past the
// loads of Y and the like, with Y loaded before the load or after it; none where Y holds no
// constant.
std::optional<PointedField> StoredInField(const std::vector<Instruction>& listing, size_t at);

// The constant that code close to the load at `at` stores `bytes` above (or below) the field that
// that load's constant goes into, through the same pointer, as the two words of a far pointer are
// stored in either order.
std::optional<uint32_t> StoredInFieldBeside(const std::vector<Instruction>& listing, size_t at,
                                            const PointedField& field, int32_t bytes);

// The registers that a run of code stores from, as the readers follow the runs that store
// addresses.
enum Register : uint8_t { kA, kX, kY, kNone };

// The register that code indexes a place by, or kNone.
Register IndexOf(AddrMode mode);
bool IsPlace(AddrMode mode);
// A place that code reaches through a pointer on the direct page, by a constant in Y.
bool ThroughPointer(AddrMode mode);

// What an instruction does in such a run: the register that it stores or changes, and whether it
// stores, changes memory, or leaves both alone; nothing where the run ends there.
struct RunStep {
  Register reg;
  enum { kStores, kChangesRegister, kChangesMemory, kKeeps } effect;
};
std::optional<RunStep> StepOf(const Instruction& instruction);

// The sources.

// pointed_addresses.cpp
void AddCodeAddresses(const Listing& listing, std::vector<PointedEntry>& entries);
void AddReturnTables(const Listing& listing, std::vector<PointedEntry>& entries);
// pointed_tables.cpp
void AddIndexedTables(const Listing& listing, std::vector<PointedEntry>& entries);
void AddPointedArrays(const Image& image, const Listing& listing,
                      std::vector<PointedEntry>& entries);
void AddCopiedPointers(const Image& image, const Listing& listing,
                       std::vector<PointedEntry>& entries);
// pointed_words.cpp
void AddRomWords(const Image& image, const Listing& listing, std::vector<PointedEntry>& entries);
void AddPointerRecords(const Image& image, const Listing& listing,
                       std::vector<PointedEntry>& entries);
// pointed_sums.cpp
void AddOffsetsAndJumpRuns(const Image& image, const Listing& listing,
                           std::vector<PointedEntry>& entries);

}  // namespace pointer_reading
