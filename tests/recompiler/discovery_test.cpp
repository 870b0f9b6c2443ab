#include "recompiler/discovery.h"

#include <gmock/gmock.h>

#include <random>
#include <tuple>

#include "recompiler/generated_files.h"
#include "recompiler/idle_loops.h"
#include "recompiler/lowering.h"
#include "support/test_cartridge.h"
#include "util/text.h"

namespace {

using testing::ElementsAre;
using testing::FieldsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// A cartridge, and what the recompiler finds in it.
struct Found {
  explicit Found(const std::string& source, TestBoard board = {}, const Coverage& coverage = {})
      : cart("reset: clc | xce | rep #$30 | " + source, board),
        image(Image::FromFile(cart.image).value()),
        program(Discover(image, sites, coverage)) {}

  // The widths for which there is a routine at a label.
  std::vector<int> Variants(const std::string& label, uint32_t bank = 0) const {
    std::vector<int> modes;
    for (uint8_t mode = 0; mode < 4; ++mode)
      if (program.Find({bank << 16 | cart.label(label), mode})) modes.push_back(mode);
    return modes;
  }

  // The routine at a label under the widths given, or null.
  const Routine* At(const std::string& label, uint8_t mode) const {
    return program.Find({cart.label(label), mode});
  }

  // The widths under which the routine that the reset vector starts goes on at a label.
  std::vector<int> ResetWidthsAt(const std::string& label) const {
    const Routine* reset = program.Find({cart.label("reset"), kM1X1});
    std::vector<int> modes;
    for (uint8_t mode = 0; mode < 4; ++mode)
      if (reset && reset->blocks.contains({cart.label(label), mode})) modes.push_back(mode);
    return modes;
  }

  TestCartridge cart;
  Image image;
  Sites sites;
  Program program;
};

TEST(Discovery, FollowsWidthsThroughSavedFlagsCalleesAndRecursion) {
  const Found found(R"(
              php | sep #$30 | jsr inner | plp | jsr restored
              jsr narrows | jsr narrowed
              rep #$30 | jsr either | jsr both | stp
    narrows:  beq out | jsr narrows
    out:      jml far
    far:      sep #$20 | rts
    either:   beq inner | sep #$10 | rts
    inner:    rts
    restored: rts
    narrowed: rts
    both:     rts
  )");
  EXPECT_THAT(found.Variants("inner"), ElementsAre(kM1X1));
  EXPECT_THAT(found.Variants("restored"), ElementsAre(kM0X0));
  EXPECT_THAT(found.Variants("narrowed"), ElementsAre(kM1X0));
  EXPECT_THAT(found.Variants("both"), ElementsAre(kM0X0, kM0X1));
}

TEST(Discovery, GoesOnAfterACalleeThatReturnsThroughItsOwnCallee) {
  const Found found(
      "jsr outer | jsr later | stp | outer: jsr inner | brk #$00 | inner: plx | rts | later: rts");
  EXPECT_THAT(found.Variants("later"), ElementsAre(kM0X0));
}

// Callees that take their arguments from the bytes after the call: the caller goes on after them,
// also where the callee loops or saves its flags first, and they are not read as code. One that
// returns in the usual way, or that may, leaves its caller where it was. One that returns past as
// much as it read leaves it past the string's terminator.
TEST(Discovery, GoesOnAfterTheDataThatACalleeReturnsPast) {
  const Found found(R"(
               jsl long | .word $0000 | after_long: jsr pulls | .byte $00, $00, $00
    after_pulls: jsr framed | .word $0000 | after_framed: jsr branches
    after_branches: jsr looped | .byte $00, $00, $00 | after_looped: jsr string
    .byte $41, $42, $43, $00 | after_string: inc $12 | bra after_string
    long:      lda $01,s | clc | adc #$0002 | sta $01,s | rtl
    pulls:     plx | inx | inx | inx | phx | rts
    framed:    phd | pha | tsc | tcd | lda $05 | clc | adc #$0002 | sta $05 | pla | pld | rts
    branches:  plx | beq plain | inx | inx
    plain:     phx | rts
    looped:    php | ldx #$0004 | again: dex | bne again | lda $02,s | clc | adc #$0003
               sta $02,s | plp | rts
    string:    pla | sta $10 | ldy #$0001 | next: lda ($10),y | beq end | iny | bra next
    end:       tya | clc | adc $10 | pha | rts
  )");
  for (const char* label : {"after_long", "after_pulls", "after_framed", "after_branches",
                            "after_looped", "after_string"}) {
    SCOPED_TRACE(label);
    EXPECT_THAT(found.ResetWidthsAt(label), ElementsAre(kM0X0));
  }
  const auto callee = [&](const char* label) {
    return found.program.Find({found.cart.label(label), kM0X0});
  };
  EXPECT_EQ(callee("branches")->past.bytes, 0);
  EXPECT_FALSE(callee("branches")->past.varies);
  EXPECT_EQ(callee("looped")->past.bytes, 3);
  EXPECT_TRUE(callee("string")->past.varies);
}

// A dispatcher that saves its caller's flags, widens to read the table after its call and takes the
// flags back before it drops its return address and jumps: the handlers in the table are entered
// under the caller's widths, not under those that the table was read with. The second lies after
// data and begins with a call to a helper that takes the bytes after it, a zero among them, which
// are no code.
TEST(Discovery, FindsTheHandlersOfATableAfterACallUnderTheWidthsThatItsDispatcherTakesBack) {
  const Found found(R"(
              sep #$20 | lda $10 | jsr dispatch | .word first, second
    dispatch: php | rep #$30 | and #$0001 | asl | sec | adc $02,s | sta $14 | sep #$20 | phk | pla
              sta $16 | rep #$20 | lda [$14] | sta $18 | plp | pla | pla | jmp ($0018)
    first:    inx | rts | .byte $00, $FF
    second:   jsr args | .byte $00, $00 | iny | rts
    args:     plx | inx | inx | phx | rts
  )");
  EXPECT_THAT(found.Variants("first"), ElementsAre(kM1X0));
  EXPECT_THAT(found.Variants("second"), ElementsAre(kM1X0));
}

// A dispatcher that triples the index picks from long words after its call, though read as near
// words the same bytes lead to more code in the caller's bank, which they were never meant to.
TEST(Discovery, ReadsTheTableAfterACallInEntriesOfTheSizeThatItsDispatcherScalesTheIndexTo) {
  const Found found(R"(
              sep #$20 | lda $10 | jsl dispatch | .word far_a | .byte $81 | .word far_b
              .byte $81, $00, $00, $00
    dispatch: php | rep #$30 | and #$0001 | sta $14 | asl | adc $14 | sec | adc $02,s | sta $14
              sep #$20 | lda $04,s | sta $16 | rep #$20 | lda [$14] | sta $18 | inc $14 | inc $14
              sep #$20 | lda [$14] | sta $1A | plp | pla | pla | pla | jml [$0018]
    .org $9000 | inx | rtl | .org $C081 | iny | rtl | .org $81A0 | dex | rtl
    .org $819000 | far_a: inx | rtl | .org $81A0C0 | far_b: iny | rtl
  )");
  EXPECT_THAT(found.Variants("far_a"), ElementsAre(kM1X0));
  EXPECT_THAT(found.Variants("far_b"), ElementsAre(kM1X0));
}

// Callees that call others on their way to the data: a call to a routine that returns as usual
// is stepped over, by JSR or JSL, with its widths restored and what it may write forgotten; one to
// the callee itself, or to a routine that writes where the return address was kept, is not.
TEST(Discovery, StepsOverTheCallsOfACalleeThatReturnsPastData) {
  const Found found(R"(
               jsr near | .byte $00, $00 | after_near: jsr far | .byte $00, $00
    after_far: jsr itself | jsr clobbers | jsr on_stack | stp
    near:      pla | sta $10 | jsr keeps | lda $10 | clc | adc #$0002 | pha | rts
    keeps:     phx | ldx #$0001 | stx $20 | plx | rts
    far:       jsl elsewhere | lda $01,s | clc | adc #$0002 | sta $01,s | rts
    elsewhere: php | sep #$30 | pea $2100 | pld | sta $18 | plp | rtl
    itself:    beq base | jsr itself
    base:      lda $01,s | clc | adc #$0002 | sta $01,s | rts
    clobbers:  pla | sta $10 | jsr writes | lda $10 | clc | adc #$0002 | pha | rts
    writes:    stz $10 | rts
    on_stack:  jsr writes_stack | lda $01,s | clc | adc #$0002 | sta $01,s | rts
    writes_stack: lda #$0000 | sta $03,s | rts
  )");
  for (const char* label : {"after_near", "after_far"}) {
    SCOPED_TRACE(label);
    EXPECT_THAT(found.ResetWidthsAt(label), ElementsAre(kM0X0));
  }
  for (const auto& [label, past] : std::initializer_list<std::pair<const char*, int>>{
           {"near", 2}, {"far", 2}, {"itself", 0}, {"clobbers", 0}, {"on_stack", 0}}) {
    SCOPED_TRACE(label);
    const Routine* callee = found.program.Find({found.cart.label(label), kM0X0});
    ASSERT_NE(callee, nullptr);
    EXPECT_EQ(callee->past.bytes, past);
    EXPECT_FALSE(callee->past.varies);
  }
}

TEST(Discovery, ReadsAJumpTableUpToTheCodeThatItLeadsTo) {
  const Found found(R"(
           jsr (table,x) | stp
    table: .word one | .word $0000 | .word two
    one:   .word three | rts
    two:   rts
    .org $90EA
    three: rts
  )");
  EXPECT_THAT(found.Variants("one"), ElementsAre(kM0X0));
  EXPECT_THAT(found.Variants("two"), ElementsAre(kM0X0));
  EXPECT_THAT(found.Variants("three"), IsEmpty());
}

// The index masked and doubled into X just before the jump keeps it to as many words: the word
// after them is not the table's, though it leads to code. With an 8-bit accumulator and 16-bit
// indexes, TAX takes the byte above the mask too, which keeps nothing.
TEST(Discovery, ReadsNoMoreOfAJumpTableThanTheMaskBeforeItLets) {
  const std::pair<const char*, bool> kCases[] = {
      {"lda $10 | and #$0001 | asl | tax | sep #$20 | jsr (table,x)", false},
      {"sep #$20 | lda $10 | and #$01 | asl | tax | jsr (table,x)", true},
  };
  for (const auto& [jump, beyond] : kCases) {
    SCOPED_TRACE(jump);
    const Found found(std::string(jump) +
                      " | stp | table: .word one, two, three | one: rts | two: rts | .byte $EA | "
                      "three: inx | rts");
    EXPECT_THAT(found.Variants("one"), testing::Not(IsEmpty()));
    EXPECT_THAT(found.Variants("two"), testing::Not(IsEmpty()));
    EXPECT_EQ(found.Variants("three").empty(), !beyond);
  }
}

// A dispatcher that begins with a jump through a table, which its callers mask the index for: the
// words past what the masks let are read as a guess, compiled in case, as they may be the code
// that follows the table, where another table may lie; where a caller does not mask, they are not.
TEST(Discovery, ReadsAsAGuessTheWordsOfATablePastWhatTheCallersOfItsDispatcherMask) {
  const std::tuple<const char*, uint8_t, bool> kCallers[] = {
      {"lda $10 | and #$0001 | asl | tax | jsr go", kM0X0, true},
      {"lda $10 | and #$0001 | asl | tax | sep #$20 | jsr go", kM1X0, true},
      {"lda $10 | asl | tax | jsr go", kM0X0, false},
  };
  for (const auto& [callers, mode, guessed] : kCallers) {
    SCOPED_TRACE(callers);
    const Found found(std::string(callers) +
                      " | stp | go: jmp (table,x) | table: .word one, two, three | one: rts | "
                      "two: rts | .byte $EA | three: inx | rts");
    const Routine* go = found.program.Find({found.cart.label("go"), mode});
    ASSERT_NE(go, nullptr);
    for (const char* handler : {"one", "two", "three"})
      ASSERT_TRUE(go->blocks.contains({found.cart.label(handler), mode})) << handler;
    EXPECT_FALSE(go->blocks.at({found.cart.label("two"), mode}).doubtful);
    EXPECT_EQ(go->blocks.at({found.cart.label("three"), mode}).doubtful, guessed);
  }
}

TEST(Discovery, DoesNotCopyAJumpTargetIntoEveryRoutine) {
  const Found found(R"(
    jsr one | jsr two | jsr three | jsr four | jsr lone | stp
    one: jmp shared | two: jmp shared | three: brl shared | four: jmp shared
    lone: jmp private
    shared: rts
    private: rts
  )");
  EXPECT_THAT(found.Variants("shared"), ElementsAre(kM0X0));
  EXPECT_THAT(found.Variants("private"), IsEmpty());
}

// The fourth routine to jump to the tail makes it a routine of its own, entered with 8-bit widths;
// its PLP restores what each of them pushed, so the last caller also goes on under 16-bit widths.
TEST(Discovery, FollowsTheWidthsThatEachCallerPushedThroughASharedExit) {
  const Found found(R"(
            jsl one | jsl two | jsl three | jsl four
    back:   inx | rts
    one:    php | sep #$30 | jmp exit
    two:    php | sep #$30 | jmp exit
    three:  php | sep #$30 | jmp exit
    four:   php | sep #$30 | jmp exit
    exit:   jsl helper | plp | rtl
    helper: rtl
  )");
  ASSERT_THAT(found.Variants("exit"), ElementsAre(kM1X1));
  EXPECT_THAT(found.ResetWidthsAt("back"), testing::Contains(kM0X0));
}

TEST(Discovery, GoesOnUnderEveryWidthAfterACalleeWithUnknownWidths) {
  const std::pair<const char*, std::vector<int>> kCallees[] = {
      {"jsl $7E2000", {kM0X0, kM0X1, kM1X0, kM1X1}},  // Code in work RAM.
      {"jsr vague", {kM0X0, kM0X1, kM1X0, kM1X1}},    // A jump through a pointer in RAM.
      {"jsr plain", {kM0X0}},
  };
  for (const auto& [call, widths] : kCallees) {
    SCOPED_TRACE(call);
    const Found found(std::string(call) + R"( | after: inx | rts
                                             vague: jmp ($0200)
                                             plain: rts)");
    EXPECT_THAT(found.ResetWidthsAt("after"), testing::ElementsAreArray(widths));
  }
}

// Flags pulled after a switch to another stack were pushed by whatever ran on it, under any widths:
// a task's, where the switch goes on in it. On the same stack they are those pushed.
TEST(Discovery, GoesOnUnderEveryWidthAfterFlagsPulledFromAnotherStack) {
  const std::pair<const char*, std::vector<int>> kSwitches[] = {
      {"php | lda $10 | tcs | plp", {kM0X0, kM0X1, kM1X0, kM1X1}},
      {"php | ldx $10 | txs | plp", {kM0X0, kM0X1, kM1X0, kM1X1}},
      {"php | lda $10 | plp", {kM0X0}},
  };
  for (const auto& [switches, widths] : kSwitches) {
    SCOPED_TRACE(switches);
    const Found found(std::string(switches) + " | after: inx | rtl");
    EXPECT_THAT(found.ResetWidthsAt("after"), testing::ElementsAreArray(widths));
  }
}

// No instruction names `found`; something that points at it does. Code that a pointer leads to is
// compiled under the widths of the computed jumps and of the returns to pushed addresses, or under
// each that decodes when there are none.
TEST(Discovery, FindsWhatPointersLeadTo) {
  struct Case {
    const char* source;
    EntrySource from;
    std::vector<int> widths;
    size_t more = 0;  // Entries of that source elsewhere than at `found`.
  };
  const Case kCases[] = {
      {"lda #found | sta $10 | lda #$0000 | sta $12 | jml [$0010]",
       EntrySource::kStoredAddress,
       {kM0X0}},
      {"lda #found | sta $10 | rts", EntrySource::kStoredAddress, {kM0X0, kM0X1, kM1X0, kM1X1}},
      // A long vector set a byte at a time leads there under the widths of the jump through it,
      // not of every computed jump.
      {"sep #$20 | lda #$00 | sta $12 | lda #$90 | sta $11 | lda #$01 | sta $10 | jsr go | "
       "rep #$20 | jmp ($0030) | go: jml [$0010]",
       EntrySource::kStoredAddress,
       {kM1X0}},
      // A near vector set a byte at a time, another variable stored just above it: no bank.
      {"sep #$20 | lda #$01 | sta $10 | lda #$90 | sta $11 | lda #$64 | sta $12 | jsr go | "
       "rep #$20 | jml [$0030] | go: jmp ($0010)",
       EntrySource::kStoredAddress,
       {kM1X0}},
      // A jump written into work RAM a byte at a time, as a game leads an interrupt vector there:
      // a JML, its operand's bank the fourth byte, or a JMP, which runs in bank 0 there.
      {"sep #$20 | lda #$5C | sta $0360 | lda #$01 | sta $0361 | lda #$90 | sta $0362 | "
       "lda #$00 | sta $0363 | rts",
       EntrySource::kStoredAddress,
       {kM0X0, kM0X1, kM1X0, kM1X1}},
      {"sep #$20 | lda #$4C | sta $0364 | lda #$01 | sta $0365 | lda #$90 | sta $0366 | rts",
       EntrySource::kStoredAddress,
       {kM0X0, kM0X1, kM1X0, kM1X1}},
      // The pushed address itself may be a function's, passed as an argument: the RTL before
      // `found` becomes a routine under each width too.
      {"pea $9000 | jmp work | work: rts", EntrySource::kPushedAddress, {kM0X0}, 4},
      {"lda $A000 | rts | .org $A000 | .word found",
       EntrySource::kRomWord,
       {kM0X0, kM0X1, kM1X0, kM1X1}},
      {"jsr ($A000,x) | rts | .org $A000 | .word found", EntrySource::kRomTable, {kM0X0}},
      // An address less one, from a table for an RTS to go to.
      {"lda $A000,x | pha | rts | .org $A000 | .word $9000", EntrySource::kRomTable, {kM0X0}},
  };
  for (const auto& [source, from, widths, more] : kCases) {
    SCOPED_TRACE(source);
    const Found found(std::string(source) + " | .org $9000 | rtl | found: inx | rtl");
    EXPECT_THAT(found.Variants("found"), testing::ElementsAreArray(widths));
    EXPECT_EQ(found.program.entries[static_cast<size_t>(from)], widths.size() + more);
  }
}

// Code that pushes its flags, then an address to come back to, and calls out through a pushed
// address and an RTL: where it comes back, it first pulls its flags, and goes on under the widths
// that they hold, not those under which the address was pushed.
TEST(Discovery, GoesOnWhereAPushedAddressReturnsUnderTheFlagsPushedBeforeIt) {
  const Found found(
      "sep #$30 | php | rep #$10 | phk | pea before | jml far | .org $9000 | far: inx | rtl | "
      "before: .byte $FF | back: plp | after: ldx #$12 | ldy #$34 | rtl");
  const Routine* back = found.program.Find({found.cart.label("back"), kM1X0});
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->blocks.contains({found.cart.label("after"), kM1X1}));
}

// A routine that calls out by pushing the address to come back to and then the one to go to, and
// returns to its caller from where it comes back, under the widths that it pulls there: its caller
// goes on under those, not under the widths of the return that went out.
TEST(Discovery, GoesOnAfterACallOutThroughPushedAddressesUnderTheWidthsThatTheCalleeReturnsWith) {
  const Found found(
      "sep #$30 | jsr calls | after: ldx #$12 | stp | .org $9000 | calls: php | rep #$10 | phk | "
      "pea $900B | phk | pea $900D | rtl | back: plp | rts | far: inx | rtl");
  EXPECT_THAT(found.ResetWidthsAt("after"), testing::Contains(kM1X1));
}

// Code that calls out pushes where to come back to, after PHK, then the bank and the address to go
// to: the bank pushed after the address to come back to is not its own, and the address is no
// argument, so nothing is read at its offset in the bank called; nor is the address to go to read
// in the bank of the code, as the RTL takes the bank pushed before it, also where the code is
// called with a 16-bit accumulator too, whose load of the bank then runs over its push.
TEST(Discovery, TakesNoBankPushedAfterAnAddressToComeBackTo) {
  for (const char* callers :
       {"sep #$20 | jsr calls", "sep #$20 | jsr calls | rep #$20 | jsr calls"}) {
    SCOPED_TRACE(callers);
    const Found found(std::string(callers) +
                      " | stp | .org $9000 | calls: phk | pea $900A | lda #$01 | pha | pea $90FF | "
                      "rtl | back: rts | .org $90FF | .byte $A9 | twin: inx | rtl | .org $019100 | "
                      "far: inx | rtl | .org $01900A | decoy: inx | after_decoy: inx | rtl");
    EXPECT_THAT(found.Variants("far", 0x01), ElementsAre(kM1X0));
    EXPECT_THAT(found.Variants("twin", 0x00), IsEmpty());
    EXPECT_THAT(found.Variants("decoy", 0x01), IsEmpty());
    EXPECT_THAT(found.Variants("after_decoy", 0x01), IsEmpty());
  }
}

// C code hands a far function pointer over on the stack as two pushes, its bank and its address,
// in either order, by PEA or by a load and PHA, and stores one as two words: the address leads to
// the function, in the bank beside it, and the bank is no address, however well the bytes at it
// decode in the bank of the code. An address pushed for a call is no place to come back to either,
// so nothing is read one past it.
TEST(Discovery, TakesNoAddressFromTheBankOfAFarPointerPushedOrStored) {
  const std::string kPointers[] = {
      "pea $00C0 | pea far | jsl keep | pla | pla",
      "pea far | pea $00C0 | jsl keep | pla | pla",
      "lda #$00C0 | pha | lda #far | pha | jsl keep | pla | pla",
      "lda #far | sta $20 | lda #$00C0 | sta $22 | jml [$0020]",
      "lda #$00C0 | sta $22 | lda #far | sta $20 | jml [$0020]",
  };
  for (const std::string& pointer : kPointers) {
    SCOPED_TRACE(pointer);
    const Found found("jml $C09000 | .org $C09000 | " + pointer +
                          " | stp | keep: rtl | .org $C000C0 | bank: inx | after_bank: inx | rtl | "
                          ".org $C0B000 | far: iny | after_far: iny | rtl",
                      {.hirom = true});
    EXPECT_THAT(found.Variants("far", 0xC0), testing::Not(IsEmpty()));
    EXPECT_THAT(found.Variants("bank", 0xC0), IsEmpty());
    EXPECT_THAT(found.Variants("after_bank", 0xC0), IsEmpty());
    EXPECT_THAT(found.Variants("after_far", 0xC0), IsEmpty());
  }
}

// A game keeps its near vector just below its long one and sets both from immediates: the long
// vector's address, low in a HiROM bank, looks like a bank stored above the near vector's, but a
// near vector has no bank beside it. The long vector leads to its routine, and the near one into
// the bank of the code.
TEST(Discovery, TakesNoBankFromAboveANearVector) {
  const Found found(
      "jml $C09000 | .org $C09000 | lda #near | sta $0E | lda #$00C0 | sta $12 | lda #found | "
      "sta $10 | bcc go_near | jml [$0010] | go_near: jmp ($000E) | near: rtl | .org $C000C1 | "
      "found: inx | rtl",
      {.hirom = true});
  EXPECT_THAT(found.Variants("found", 0xC0), ElementsAre(kM0X0));
  EXPECT_THAT(found.Variants("near", 0xC1), IsEmpty());
}

// A function pointer that travels in registers, its address in A and its bank in X, as a C compiler
// hands one to a setter, past other loads or moves of the bank from Y to X, or returns one from a
// case of a switch: `found`, in a bank of its own and after data, gets a routine under the widths
// of the jump through the slot that keeps it. The same pointer kept where code reads data through
// leads nowhere.
TEST(Discovery, FindsFunctionsWhosePointersTravelInRegisters) {
  const std::string keep = " | stp | keep: sta $10 | stx $12 | ";
  const std::pair<std::string, std::vector<int>> kCases[] = {
      {"lda #found | ldx #$0001 | jsl keep" + keep + "jml [$0010]", {kM0X0}},
      {"ldx #$0001 | lda #found | ldy #$0004 | jsl keep" + keep + "jml [$0010]", {kM0X0}},
      {"lda #found | ldy #$0001 | tyx | jsl keep" + keep + "jml [$0010]", {kM0X0}},
      {"jsl pick | sta $10 | stx $12 | jml [$0010] | pick: cpy #$0000 | beq other | "
       "lda #found | ldx #$0001 | bra done | other: lda #$0000 | tax | done: rtl",
       {kM0X0}},
      {"lda #found | ldx #$0001 | jsl keep" + keep + "lda [$10] | rtl | jml [$0020]", {}},
  };
  for (const auto& [source, widths] : kCases) {
    SCOPED_TRACE(source);
    const Found found(source + " | .org $019000 | .byte $FF | found: inx | rtl");
    EXPECT_THAT(found.Variants("found", 0x01), testing::ElementsAreArray(widths));
  }
}

// A far pointer that C code stores in a field of a struct through a pointer on the direct page, as
// `p->update = found;` does, a word at a time with the field's offset in Y: near or far, Y loaded
// before the address or after it, the bank's word first or last. `found` lies in the bank stored
// in the word above, not in the code's, nor in the one that the offset in Y would name.
TEST(Discovery, TakesTheBankOfAFunctionPointerStoredThroughAPointer) {
  const char* kStores[] = {
      "lda #found | sta ($20) | lda #$0001 | ldy #$0002 | sta ($20),y",
      "ldy #$0000 | lda #found | sta [$20],y | lda #$0001 | ldy #$0002 | sta [$20],y",
      "lda #$0001 | ldy #$0002 | sta [$20],y | lda #found | ldy #$0000 | sta [$20],y",
      // Read in bank $80, and from the store of the bank on also in bank 0, by a call into the
      // middle, whose copy of those bytes the listing keeps, with other code listed between.
      "jsr tail | jsl other | jml $809000 | .org $9000 | lda #found | ldy #$0000 | sta ($20),y | "
      "tail: lda #$0001 | ldy #$0002 | sta ($20),y | rts | .org $018000 | other: inx | inx | "
      "inx | inx | inx | inx | rtl",
  };
  for (const char* store : kStores) {
    SCOPED_TRACE(store);
    const Found found("lda #$0200 | sta $20 | stz $22 | " + std::string(store) +
                      " | stp | .org $019000 | .byte $FF | found: inx | rtl");
    // Under each widths, as no call or jump says which.
    EXPECT_THAT(found.Variants("found", 0x01), ElementsAre(kM0X0, kM0X1, kM1X0, kM1X1));
  }
}

// A far pointer stored as two words by code read in bank $80, whose copy of the same bytes the
// listing keeps in bank 0 from where a call into the middle reads them: the bank stored beside the
// address is still the pointer's, also past a BRA, as code that picks one of two functions stores
// whichever it picked in one place.
TEST(Discovery, TakesTheBankStoredBesideAnAddressInCodeReadInBothBanksOfTheSameBytes) {
  const char* kStores[] = {
      "jsr tail | jml $809000 | .org $9000 | lda #found | sta $10 | tail: lda #$0001 | sta $12",
      "jsr store | jml $809000 | .org $9000 | lda #found | bra store | .byte $FF | "
      "store: sta $10 | lda #$0001 | sta $12",
  };
  for (const char* store : kStores) {
    SCOPED_TRACE(store);
    const Found found(std::string(store) +
                      " | jml [$0010] | .org $019000 | .byte $FF | found: inx | rtl");
    EXPECT_THAT(found.Variants("found", 0x01), ElementsAre(kM0X0));
  }
}

// A table of words that code copies by an index to a near vector and calls through, a byte stored
// two above the vector after that call, as code then sets a long vector beside the near one: that
// byte is no bank of the table's entries, which lead into the code's own bank, under the widths of
// the jump through the vector.
TEST(Discovery, TakesNoBankFromAByteStoredAfterTheCallThroughTheVector) {
  const Found found(
      "ldx #$0000 | lda $A000,x | sta $10 | jsr go | sep #$20 | lda #$05 | sta $12 | stp | "
      "go: jmp ($0010) | .org $A000 | .word found | .org $9000 | .byte $EA | found: inx | rts");
  EXPECT_THAT(found.Variants("found"), ElementsAre(kM0X0));
}

// A long word in ROM, as an event script names a routine that it calls, leads to `found`, which
// follows no end that code read: it follows a table of two routines' addresses, or of the cases
// that a routine's jump through it or its return leads to, a string that a routine reads by an
// index, as code written by hand keeps its data just before the next routine, or that no code read
// reads yet, or a routine that nothing read leads to, which ends by a jump through a vector; also
// where a guess has read on over `found`'s first byte, or over the table too.
TEST(Discovery, FindsWhatALongWordLeadsToAfterATableOrAString) {
  // And the widths that it is found under, among others, which are those of the jumps through a
  // pointer where code has any.
  const std::pair<const char*, int> kBefore[] = {
      {"jsl first | jsl second | lda $A000 | stp | .org $019000 | .word first, second", kM0X0},
      {"jsl reader | lda $A000 | stp | .org $019000 | reader: ldx #$0000 | lda $9007,x | rtl | "
       ".byte $41, $42, $00",
       kM0X0},
      {"jsl first | lda $A000 | stp | .org $019000 | .byte $E8, $DC, $10, $00", kM0X0},
      {"jsl first | lda $A000 | stp | .org $019000 | .byte $54, $48, $45, $20, $4B, $49, $4E, "
       "$47, $00",
       kM0X0},
      {"jsl switch | lda $A000 | stp | .org $018800 | switch: ldx #$0000 | jmp ($9000,x) | "
       "one: rtl | two: rtl | .org $019000 | .word one, two",
       kM0X0},
      // The same, where code that a call leads into the table's last byte runs on over `found`.
      {"jsl switch | jsl $019003 | lda $A000 | stp | .org $01A900 | switch: ldx #$0000 | "
       "jmp ($9000,x) | one: rtl | two: rtl | .org $019000 | .word one, two",
       kM0X0},
      // And where the table is one of routines that code calls through.
      {"jsl switch | jsl $019003 | lda $A000 | stp | .org $01A900 | switch: ldx #$0000 | "
       "jsr ($9000,x) | rtl | one: rts | two: rts | .org $019000 | .word one, two",
       kM0X0},
      // A table for a return, whose words are `first` and `second` less one.
      {"jsl pick | lda $A000 | stp | .org $018800 | pick: ldx #$0000 | lda $9000,x | pha | "
       "rts | .org $019000 | .word $9005, $9006",
       kM0X0},
      // A string that a routine which only a word in ROM leads to reads, and into which another
      // such word leads a guess, whose last instruction, read under widths that the string was not
      // written for, runs on over `found`'s first byte.
      {"jsl first | stp | .org $01A000 | .word reader, $9008 | .org $01E800 | rts | .org $019000 | "
       "rtl | reader: ldx #$0000 | lda $9008,x | rtl | .byte $85, $85, $85, $85, $20, $00",
       kM0X0},
      // The table after a call to a dispatcher, whose entries do not decode under the widths that
      // it is called with here: the bytes after the call, read as code under those widths, run
      // on to `found`, but only as a guess, as the dispatcher never returns there.
      {"jsl $01A9A9 | sep #$20 | jsl caller | stp | .org $018800 | dispatch: php | rep #$30 | "
       "and #$0001 | sta $14 | asl | adc $14 | sec | adc $02,s | sta $14 | sep #$20 | lda $04,s | "
       "sta $16 | rep #$20 | lda [$14] | sta $18 | inc $14 | inc $14 | sep #$20 | lda [$14] | "
       "sta $1A | plp | pla | pla | pla | jml [$0018] | .org $01A9A9 | lda #$0000 | rtl | "
       ".org $019000 | caller: jsl dispatch | .word $A9A9, $A981, $81A9",
       kM1X0},
  };
  for (const auto& [before, widths] : kBefore) {
    SCOPED_TRACE(before);
    const Found found(std::string(before) +
                      " | found: inx | rtl | first: rtl | second: rtl | .org $A000 | .word found | "
                      ".byte $01");
    EXPECT_THAT(found.Variants("found", 0x01), testing::Contains(widths));
  }
}

// Code that pushes a bank and an address for an RTL, read in bank $80 where only a long word in ROM
// leads to it, while routines of bank 0 entered inside its load of the bank read its push of the
// address and its RTL there, under the same widths: the listing keeps the push of the bank in its
// copy of bank $80 and the push of the address in bank 0's, and the two are still one dispatch.
// And code in bank $80 that loads an address and pushes it with its own bank by PHK, whose PHK,
// push and return a call in bank 0 reads too: the listing keeps those in bank 0's copy, and the
// return still goes into bank $80.
TEST(Discovery, FindsWhereAReturnLeadsWhereItsPushesLieInBothBanksOfTheSameBytes) {
  const std::tuple<const char*, uint32_t, std::vector<int>> kReturns[] = {
      {"sep #$30 | jsl $009002 | rep #$10 | jsl $009002 | stp | .org $9000 | rtl | lda #$81 | "
       "pha | pea $9100 | rtl | .org $019100 | .byte $EA | found: inx | rtl | .org $01A000 | "
       ".word $9001 | .byte $80",
       0x81,
       {kM1X0, kM1X1}},
      {"jsr tail | jml $809000 | .org $9000 | lda #$9100 | tail: phk | pha | rtl | .org $9100 | "
       ".byte $FF | found: inx | rtl",
       0x80,
       {kM0X0}},
  };
  for (const auto& [source, bank, widths] : kReturns) {
    SCOPED_TRACE(source);
    const Found found(source);
    EXPECT_THAT(found.Variants("found", bank), testing::ElementsAreArray(widths));
  }
}

// Tables of handlers that code read in bank $80 goes through, while a call in bank 0 reads the rest
// of that code, whose copy the listing keeps: a table of words for an RTS, whose push and return
// lie in bank 0's copy, which returns into bank $80 all the same; a base plus an offset from a
// table of bytes, pushed for the RTS by a routine that bank 0 reads or by a push there; and two
// tables of bytes copied a byte at a time to a vector to jump through, the load of the high bytes
// in bank 0's copy. Each is still one table, and its handlers are found.
TEST(Discovery, FindsTheHandlersOfTablesThatCodeReadInBothBanksOfTheSameBytesGoesThrough) {
  const std::tuple<const char*, uint32_t, int> kTables[] = {
      {"jsr tail | jml $809000 | .org $9000 | ldx $10 | lda $A000,x | tail: pha | rts | "
       ".org $A000 | .word $A004, $A007 | .byte $FF | first: inx | rts | .byte $FF | "
       "second: iny | rts",
       0x80, kM0X0},
      {"jsr push | jml $809000 | .org $9000 | ldx $10 | lda $A000,x | and #$00FF | clc | "
       "adc #base | jsr push | rts | push: pha | rts | .org $A000 | .byte $00, $03 | .org $AFFF | "
       "base: .byte $FF | first: inx | nop | rts | second: iny | rts",
       0x80, kM0X0},
      {"jsr tail | jml $809000 | .org $9000 | ldx $10 | lda $A000,x | and #$00FF | clc | "
       "adc #base | tail: pha | rts | .org $A000 | .byte $00, $03 | .org $AFFF | "
       "base: .byte $FF | first: inx | nop | rts | second: iny | rts",
       0x80, kM0X0},
      {"sep #$20 | jsr tail | jml $809000 | .org $9000 | ldx $10 | lda $A000,x | sta $20 | "
       "tail: lda $A010,x | sta $21 | jmp ($0020) | .org $A000 | .byte $00, $03 | .org $A010 | "
       ".byte $B0, $B0 | .org $B000 | first: inx | nop | rts | second: iny | rts",
       0x80, kM1X0},
  };
  for (const auto& [source, bank, widths] : kTables) {
    SCOPED_TRACE(source);
    const Found found(source);
    for (const char* handler : {"first", "second"})
      EXPECT_THAT(found.Variants(handler, bank), ElementsAre(widths)) << handler;
  }
}

// A long vector that code jumps through, set a byte at a time, whose address's low byte is the
// opcode of a JMP: it holds that address, not a jump written into work RAM.
TEST(Discovery, TakesNoJumpFromAVectorThatCodeJumpsThrough) {
  const Found found(
      "sep #$20 | lda #$01 | sta $12 | lda #$90 | sta $11 | lda #$4C | sta $10 | jsr go | stp | "
      "go: jml [$0010] | .org $01904B | rtl | found: inx | rtl");
  EXPECT_THAT(found.Variants("found", 0x01), ElementsAre(kM1X0));
}

// A far pointer built from an address and the bank stored beside it, a few instructions on, in code
// that its callers enter with 8-bit and with 16-bit index registers: the bank is the one stored,
// however many ways the code around was read.
TEST(Discovery, TakesTheBankStoredBesideAnAddressInCodeReadUnderSeveralWidths) {
  const Found found(
      "sep #$10 | bcc both | rep #$10 | both: jsr set | stp | set: lda #found | sta $10 | nop | "
      "nop | lda #$0001 | sta $12 | jml [$0010] | .org $019000 | .byte $FF | found: inx | rtl");
  EXPECT_THAT(found.Variants("found", 0x01), ElementsAre(kM0X0, kM0X1));
}

// No instruction names `found`, nor does it follow an end: the code before a return pushes an
// entry, less one, of a table of words, of two tables of halves, or of long words, or of words
// whose bank PHK pushes, also after it has set the data bank by PHK and PLB. It is compiled under
// the widths of that return, also where a call has read it under others, and where a word in ROM
// has led to a guess that runs misaligned over the load and the push into the return, longer than
// the code that pushes.
TEST(Discovery, FindsWhereATableForAReturnLeads) {
  const std::pair<const char*, std::vector<int>> kDispatches[] = {
      {"lda $A000,x | pha | rts | .org $A000 | .word $A001", {kM0X0}},
      {"sep #$30 | lda $A002,x | pha | lda $A000,x | pha | rts | .org $A000 | .byte $03, $03 | "
       ".byte $A0, $A0",
       {kM1X1}},
      // A call into the middle of the second load reads there an instruction that ends where the
      // load does: the run that pushes the entry is the load's, not that one's.
      {"sep #$30 | jsr go | jsr $8012 | stp | go: lda $A0AB,x | pha | lda $A0A9,x | pha | rts | "
       ".org $A0A9 | .byte $AC, $AC | .byte $A0, $A0",
       {kM1X1}},
      {"sep #$20 | lda $A002,x | pha | rep #$20 | lda $A000,x | pha | rtl | .org $A000 | "
       ".byte $02, $A0, $00",
       {kM0X0}},
      {"phk | lda $A000,x | pha | rtl | .org $A000 | .word $A001", {kM0X0}},
      {"phb | phk | plb | lda $A000,x | pha | rts | .org $A000 | .word $A001", {kM0X0}},
      {"jsr found | sep #$10 | lda $A000,x | pha | rts | .org $A000 | .word $A001", {kM0X0, kM0X1}},
      {"ldx #handler | stx $10 | jmp ($0010) | guess: .byte $EA, $A5 | "
       "handler: lda $A0AD,x | pha | rts | .org $A100 | .word guess | .org $A0AD | .word $A0AE",
       {kM0X0}},
      // A call to a BRK just before the load goes on past its signature, the load's first byte,
      // and reads the rest as `LDA $A0`, which runs into the push as the load does.
      {"jsr stray | jsr go | stp | stray: .byte $00 | go: lda $A0A5,x | pha | rts | .org $A0A5 | "
       ".word $A0A6",
       {kM0X0}},
  };
  for (const auto& [dispatch, widths] : kDispatches) {
    SCOPED_TRACE(dispatch);
    const Found found(std::string(dispatch) + " | found: inx | rts");
    EXPECT_THAT(found.Variants("found"), testing::ElementsAreArray(widths));
  }
}

// Tables for a return, with an 8-bit accumulator, whose handlers are hard to see: they lie before
// the tables, which each entry leads past the first; a handler begins with a call to a helper that
// takes the bytes after the call as its arguments, which are no code; or the dispatch lies in a
// handler that only a stored address leads to, found a round after a word in ROM has led to a
// guess that runs on into `found` under the widths of the return, which enters no guess there.
TEST(Discovery, FindsTheHandlersOfATableForAReturnWhereverTheyLie) {
  const std::pair<const char*, std::vector<const char*>> kCases[] = {
      {"ldx #$0001 | jsr dispatch | stp | dispatch: lda $A002,x | pha | lda $A000,x | pha | rts | "
       ".org $9000 | found: inx | rts | second: iny | rts | .org $A000 | .byte $FF, $01 | "
       ".byte $8F, $90",
       {"found", "second"}},
      {"lda $A002,x | pha | lda $A000,x | pha | rts | .org $A000 | .byte $00, $FF | "
       ".byte $90, $FF | .org $9000 | rtl | found: jsr args | .byte $0B, $DB | inx | rts | "
       "args: plx | inx | inx | phx | rts",
       {"found"}},
      {"ldx #handler | stx $10 | jmp ($0010) | handler: ldx #$0000 | lda $A001,x | pha | "
       "lda $A000,x | pha | rts | .org $A000 | .word $9002, lead | .org $9000 | rtl | "
       "lead: inx | inx | found: inx | rts",
       {"found"}},
  };
  for (const auto& [source, handlers] : kCases) {
    SCOPED_TRACE(source);
    const Found found("sep #$20 | " + std::string(source));
    for (const char* handler : handlers)
      EXPECT_THAT(found.Variants(handler), ElementsAre(kM1X0)) << handler;
  }
}

// A return to another bank, which the code before it pushes, bank first, as constants. The byte of
// the bank is also read as an instruction of its own, where code was read from within the load, as
// a guess may: the load that runs into the push is still the one that says which bank. Code that
// keeps a 16-bit accumulator pushes the bank with an 8-bit one, between a SEP and a REP: the
// routine is entered under the widths of the RTL.
TEST(Discovery, FindsTheBankPushedForAReturn) {
  const std::pair<const char*, int> kPushes[] = {
      {"sep #$20 | jsr within | jsr away | stp | away: .byte $A9 | within: .byte $08 | pha | "
       "pea $9000 | rtl",
       kM1X0},
      {"sep #$20 | lda #$08 | pha | rep #$20 | pea $9000 | rtl", kM0X0},
  };
  for (const auto& [push, widths] : kPushes) {
    SCOPED_TRACE(push);
    const Found found(std::string(push) + " | .org $089000 | rtl | found: inx | rtl",
                      {.rom_size = 0x80000});
    EXPECT_THAT(found.Variants("found", 0x08), ElementsAre(widths));
  }
}

// A table of words that code reads by an index and stores, as a game copies a handler to a vector
// in work RAM, leads to the handlers, right after data too, under the widths of the jump through
// the vector; the same words only read lead nowhere.
TEST(Discovery, FindsHandlersAfterDataThroughATableThatCodeStores) {
  const std::string table =
      " | .org $A000 | .word first, second | .org $9000 | .byte $FF | first: inx | rts | "
      ".byte $00, $FF | second: iny | rts";
  const Found stored("lda $A000,x | sta $10 | jmp ($0010)" + table);
  EXPECT_THAT(stored.Variants("first"), ElementsAre(kM0X0));
  EXPECT_THAT(stored.Variants("second"), ElementsAre(kM0X0));
  const Found read("lda $A000,x | and $10 | jmp ($0010)" + table);
  EXPECT_THAT(read.Variants("second"), IsEmpty());
}

// Long words padded to four bytes, copied a byte at a time to a vector: the index shifted twice
// before TAX shows how far apart the entries lie, so the second leads to its handler as the first
// does. Read three bytes apart, it would lead nowhere.
TEST(Discovery, ReadsLongWordsAsFarApartAsTheIndexShows) {
  const std::string copy =
      " | sep #$20 | lda $A000,x | sta $20 | lda $A001,x | sta $21 | lda $A002,x | sta $22 | "
      "jml [$0020] | .org $A000 | .word first | .byte $00, $00 | .word second | .byte $00, $00 | "
      ".org $9000 | .byte $FF | first: inx | rtl | .byte $00, $FF | second: iny | rtl";
  const std::pair<const char*, std::vector<int>> kIndexes[] = {
      {"asl | asl | tax", {kM1X0}},
      // An index that comes from elsewhere shows nothing of the entries' size.
      {"asl | asl | tay | lda $12 | tax", {}},
  };
  for (const auto& [index, widths] : kIndexes) {
    SCOPED_TRACE(index);
    const Found found("lda $10 | and #$000F | " + std::string(index) + copy);
    EXPECT_THAT(found.Variants("first"), ElementsAre(kM1X0));
    EXPECT_THAT(found.Variants("second"), testing::ElementsAreArray(widths));
  }
}

// `helper` is called under both widths of the index; with an 8-bit one its LDX takes two bytes, and
// what follows runs on over the first byte of `handler` as a load's operand. The table that code
// copies a byte at a time to a vector still leads to the handler, which no instruction read so far
// begins. A word in ROM that points there is no more than a guess, and leads to nothing.
TEST(Discovery, FindsWhatATableLeadsToInsideCodeReadUnderOtherWidths) {
  const std::string helper =
      " | .org $9000 | helper: ldx #$AD00 | rts | handler: iny | rts | go: jmp ($0020)";
  const Found table(
      "jsr helper | sep #$10 | jsr helper | rep #$10 | lda $10 | and #$0002 | tax | sep #$20 | "
      "lda $A000,x | sta $20 | lda $A001,x | sta $21 | jsr go | stp | .org $A000 | .word handler, "
      "handler" +
      helper);
  EXPECT_THAT(table.Variants("helper"), ElementsAre(kM0X0, kM0X1));
  EXPECT_THAT(table.Variants("handler"), testing::Not(IsEmpty()));
  const Found word("jsr helper | sep #$10 | jsr helper | stp | .org $A000 | .word handler" +
                   helper);
  EXPECT_THAT(word.Variants("handler"), IsEmpty());
}

// With 16-bit indexes `helper`'s LDX takes its RTS as the immediate's high byte, and it runs on
// into `handler`, where an instruction of its then begins. A table that code copies a byte at a
// time to a vector, or the address that it stores there, leads to `handler` under the 8-bit widths
// of the jump through the vector, which nothing has read it under: it gets a routine under those.
// So does a routine that a call has read under other widths than the jump's.
TEST(Discovery, FindsWhatPointersLeadToWhereCodeReadUnderOtherWidthsRunsOn) {
  const char* const kPointers[] = {
      "lda $10 | and #$02 | tax | lda $A000,x | sta $20 | lda $A001,x | sta $21",
      "rep #$20 | lda #handler | sta $20 | sep #$20",
  };
  for (const char* pointer : kPointers) {
    SCOPED_TRACE(pointer);
    const Found found("jsr helper | sep #$30 | jsr helper | " + std::string(pointer) +
                      " | jsr go | stp | .org $A000 | .word handler, handler | .org $9000 | "
                      "helper: ldx #$EA | rts | handler: iny | rts | go: jmp ($0020)");
    EXPECT_THAT(found.Variants("helper"), ElementsAre(kM0X0, kM1X1));
    EXPECT_THAT(found.Variants("handler"), ElementsAre(kM1X1));
    const Found called("sep #$30 | jsr handler | " + std::string(pointer) +
                       " | rep #$10 | jsr go | stp | .org $A000 | .word handler, handler | "
                       ".org $9000 | handler: ldx #$0000 | rts | go: jmp ($0020)");
    EXPECT_THAT(called.Variants("handler"), ElementsAre(kM1X0, kM1X1));
  }
}

// Read with 8-bit indexes alone, `helper`'s LDX takes one byte of its immediate, and a load with
// the rest runs on over the first byte of `handler`, whose address code stores with a 16-bit
// accumulator to the vector that it jumps through, or hands in registers to code that does: the
// handler gets a routine under the widths of that jump or of the call, though the one routine that
// covers it covers it under each of its widths.
TEST(Discovery, FindsWhatAPointerLeadsToInsideCodeThatOneRoutineMisreads) {
  for (const char* pointer :
       {"lda #handler | sta $20 | jmp ($0020)",
        "lda #handler | ldx #$0000 | jsl keep | stp | keep: sta $20 | stx $22 | jml [$0020]"}) {
    SCOPED_TRACE(pointer);
    const Found found("sep #$10 | jsr helper | rep #$10 | " + std::string(pointer) +
                      " | .org $9000 | helper: ldx #$AD00 | rts | handler: iny | rts");
    EXPECT_THAT(found.Variants("helper"), ElementsAre(kM0X1));
    EXPECT_THAT(found.Variants("handler"), ElementsAre(kM0X0));
  }
}

// A table of handlers that code copies a byte at a time to a vector, where other code covers it or
// the code that reads it. With 8-bit indexes `helper`'s LDX takes one byte of its immediate, and a
// load with the rest runs on over its RTS into the table that follows, which `helper` under 16-bit
// indexes ends before. Or the code that copies the table is read in bank $80, and its last store
// and jump also in bank $00, by a call into the middle of it, whose copy the listing keeps. Either
// way the table leads to the handlers, in the bank of the code that reads it.
TEST(Discovery, ReadsATableOfHandlersThatOtherCodeCovers) {
  const std::pair<const char*, uint32_t> kCases[] = {
      {"jsr helper | sep #$10 | jsr helper | rep #$10 | lda $10 | and #$0002 | tax | sep #$20 | "
       "lda $9004,x | sta $20 | lda $9005,x | sta $21 | jsr go | stp | .org $9000 | "
       "helper: ldx #$AD00 | rts | .word first, second | .byte $FF | first: inx | rts | "
       ".byte $FF | second: iny | rts | go: jmp ($0020)",
       0x00},
      {"sep #$20 | jsr tail | jml $809000 | .org $9000 | ldx $10 | lda $A000,x | sta $20 | "
       "lda $A001,x | tail: sta $21 | jmp ($0020) | .org $A000 | .word first, second | "
       ".byte $FF | first: inx | rts | .byte $FF | second: iny | rts",
       0x80},
  };
  for (const auto& [source, bank] : kCases) {
    SCOPED_TRACE(source);
    const Found found(source);
    for (const char* handler : {"first", "second"})
      EXPECT_THAT(found.Variants(handler, bank), testing::Contains(kM1X0)) << handler;
  }
}

// Objects kept as arrays of fields, an object's handler a byte in each of three: the update loop
// tests the bank's byte, as a slot without one holds no object, before it copies the three bytes to
// a long vector, so the handler stored there lies in the bank stored beside it, not the code's.
TEST(Discovery, TakesTheBankOfAHandlerFromTheArrayThatCodeTestsBeforeItCopiesIt) {
  const Found found(
      "sep #$20 | ldx $14 | lda #$00 | sta $0340,x | lda #$90 | sta $0348,x | lda #$01 | "
      "sta $0350,x | jsr update | stp | update: lda $0350,x | beq none | sta $12 | lda $0348,x | "
      "sta $11 | lda $0340,x | sta $10 | jsl go | none: rts | go: jml [$0010] | "
      ".org $019000 | found: inx | rtl",
      {.rom_size = 0x80000});
  EXPECT_THAT(found.Variants("found"), ElementsAre(kM1X0));
}

// A long vector's bank is stored, the vector called through, and then a table's word copied to the
// same place to jump through it: the bank stored before the call is not the table's.
TEST(Discovery, TakesNoBankStoredBeforeACallForATableCopiedAfterIt) {
  const Found found(
      "lda #$0001 | sta $12 | lda #$9000 | sta $10 | jsl go_long | ldx $14 | "
      "lda $A000,x | sta $10 | jsr go_near | stp | go_long: jml [$0010] | go_near: jmp ($0010) | "
      ".org $A000 | .word first, second | .byte $FF | first: inx | rts | .byte $FF | "
      "second: iny | rts | .org $019000 | rtl",
      {.rom_size = 0x80000});
  EXPECT_THAT(found.Variants("first"), testing::Contains(kM0X0));
  EXPECT_THAT(found.Variants("second"), testing::Contains(kM0X0));
}

// A handler that a table leads to may begin by calling a routine that takes the bytes after the
// call as its arguments: they are not read as code when telling whether the handler decodes, also
// where only the handler calls that routine, so that none has been read for it yet, and the
// entries after the handler are read too.
TEST(Discovery, StepsOverTheArgumentsOfACallInCodeThatATableLeadsTo) {
  for (const char* first : {"jsr pulls | .byte $00, $00 | ", ""}) {
    SCOPED_TRACE(*first ? "called before the table is read" : "called by the handler alone");
    const Found found(
        std::string(first) +
        "lda $A000,x | sta $10 | jmp ($0010) | .org $A000 | .word first, second, third | "
        ".org $9000 | .byte $FF | first: inx | rts | .byte $00, $FF | second: jsr pulls | "
        ".byte $30, $CD | iny | rts | .byte $00, $FF | third: dey | rts | .byte $00, $FF | "
        "pulls: plx | inx | inx | phx | rts");
    EXPECT_THAT(found.Variants("second"), ElementsAre(kM0X0));
    EXPECT_THAT(found.Variants("third"), ElementsAre(kM0X0));
  }
}

// An address pushed just before a return is where the return goes, less one, and no function's
// that a callee is handed: the return instruction that lies there founds no routine.
TEST(Discovery, TakesNoAddressPushedForAReturnForAnArgument) {
  const Found found(
      "jsr go | stp | go: pea late | rts | other: inx | rts | late: rts | there: iny | rts");
  EXPECT_THAT(found.Variants("there"), ElementsAre(kM0X0));
  EXPECT_THAT(found.Variants("late"), IsEmpty());
}

// A pointer in ROM that JML [pointer] goes through leads to code of the same routine.
TEST(Discovery, ReadsAPointerInRom) {
  const Found found("jml [$A000] | .org $A000 | .word found | .byte $00 | .org $9000 | found: rts");
  EXPECT_THAT(found.ResetWidthsAt("found"), ElementsAre(kM0X0));
}

// Records of six bytes, a long pointer at +2 in each, that code copies to a vector a byte at a time
// by an index that it masks and scales by 2k + 4k: an ADC after shifts of a masked index needs no
// CLC, as the shifts leave the carry clear. The handlers follow no end, the last two in a bank that
// nothing else leads into, so that only the records lead to them.
TEST(Discovery, ReadsRecordsByAnIndexScaledWithoutClearingTheCarry) {
  std::string source =
      "lda $10 | and #$00FF | asl | sta $20 | asl | adc $20 | tay | sep #$20 | lda $A002,y | "
      "sta $30 | lda $A003,y | sta $31 | lda $A004,y | sta $32 | jml [$0030] | .org $A000";
  for (const auto& [word, bank] : {std::pair{0x9001, 2}, {0x9001, 1}, {0x9004, 1}})
    source += Format(" | .byte $11, $22 | .word $%04X | .byte $%02X, $5A", word, bank);
  source +=
      " | .org $019000 | .byte $FF | second: iny | rtl | .byte $FF | third: dex | rtl | "
      ".org $029000 | .byte $FF | first: inx | rtl";
  const Found found(source, {.rom_size = 0x80000});
  for (const char* handler : {"first", "second", "third"})
    EXPECT_THAT(found.Variants(handler), testing::Contains(kM1X0)) << handler;
}

// Nothing runs into the first byte of a bank, so code may begin there with no end before it:
// records of long pointers to the starts of banks that hold code lead there, as the records of the
// kinds of actor hold their updates.
TEST(Discovery, FindsHandlersAtTheStartsOfBanksThroughRecordsOfLongPointers) {
  std::string source = "jsl $018002 | jsl $028002 | jsl $038002 | stp | .org $A000";
  for (int bank = 1; bank <= 3; ++bank) source += Format(" | .word $8000 | .byte $%02X, $00", bank);
  for (const char* bank : {"01", "02", "03"})
    source += Format(" | .org $%s8000 | at_%s: inx | rtl | rtl", bank, bank);
  const Found found(source, {.rom_size = 0x80000});
  for (const char* handler : {"at_01", "at_02", "at_03"})
    EXPECT_THAT(found.Variants(handler), ElementsAre(kM0X0, kM0X1, kM1X0, kM1X1)) << handler;
}

// Records of long pointers, a record's size apart, lead to handlers right after data where one of
// them points past an end; a lone pair of such pointers does not.
TEST(Discovery, FindsHandlersAfterDataThroughRecordsOfLongPointers) {
  const std::string handlers =
      " | .org $9000 | rtl | first: inx | rtl | .byte $FF | second: iny | rtl | .byte $00, $FF | "
      "third: dex | rtl";
  const std::string record = " | .byte $00, $00 | .word ";
  const Found three("rts | .org $A000 | .word first" + record + "second" + record + "third" +
                    record + "first" + handlers);
  EXPECT_THAT(three.Variants("second"), ElementsAre(kM0X0, kM0X1, kM1X0, kM1X1));
  EXPECT_THAT(three.Variants("third"), ElementsAre(kM0X0, kM0X1, kM1X0, kM1X1));
  const Found two("rts | .org $A000 | .word first" + record + "second | .byte $00" + handlers);
  EXPECT_THAT(two.Variants("second"), IsEmpty());
}

// The long address of an array of records stored to a pointer, and a function pointer that the code
// after it reads from a record through that pointer, by an index scaled to the record's size, and
// calls through: a far one, or a near one into the bank of the code that reads it. Also where a
// call in bank 0 reads the rest of code that runs in bank $80, whose copy the listing keeps from
// there on: the field still lies just after the store, and is read in bank $80.
TEST(Discovery, FindsWhatTheRecordsOfAnArrayThatCodePointsAtLeadTo) {
  const std::string read =
      "lda #$A000 | sta $10 | lda #$0000 | sta $12 | tail: lda $20 | and #$000F | asl | sta $22 | "
      "asl | adc $22 | tay | iny | iny | lda [$10],y | sta $30 | ";
  const std::string records =
      " | .org $A000 | .byte $11, $33 | .word first | .byte $00, $00 | .byte $11, $33 | "
      ".word second | .byte $00, $00 | .org $B000 | .byte $FF | first: inx | rtl | "
      ".byte $00, $FF | second: iny | rtl";
  const std::tuple<const char*, const char*, uint32_t> kReads[] = {
      {"", "iny | iny | lda [$10],y | sta $32 | jml [$0030]", 0x00},
      {"", "jmp ($0030)", 0x00},
      {"jsr tail | jml $809000 | .org $9000 | ", "iny | iny | lda [$10],y | sta $32 | jml [$0030]",
       0x00},
      {"jsr tail | jml $809000 | .org $9000 | ", "jmp ($0030)", 0x80},
  };
  for (const auto& [code, call, bank] : kReads) {
    SCOPED_TRACE(std::string(code) + call);
    const Found found(code + read + call + records);
    for (const char* handler : {"first", "second"})
      EXPECT_THAT(found.Variants(handler, bank), ElementsAre(kM0X0)) << handler;
  }
}

// An object's first field points at its class, a table of far pointers to its methods, which the
// constructor stores as an immediate pair, by an index or through a pointer to the object by a
// constant in Y; a method call copies the field to a pointer and reads it by LDA [pointer],Y. The
// methods lie right after data. A bank stored elsewhere than beside the address is none of its.
TEST(Discovery, FindsMethodsThroughTheClassThatAnObjectPointsAt) {
  const std::string call =
      " | lda $0200,x | sta $10 | lda $0202,x | sta $12 | ldy #$0004 | lda [$10],y | sta $20 | "
      "iny | iny | lda [$10],y | sta $22 | jml [$0020] | .org $A000 | .word first | "
      ".byte $00, $00 | .word second | .byte $00, $00 | .org $9000 | .byte $FF | first: inx | "
      "rtl | .byte $00, $FF | second: iny | rtl";
  const std::pair<const char*, std::vector<int>> kConstructors[] = {
      {"lda #$A000 | sta $0200,x | lda #$0000 | sta $0202,x", {kM0X0}},
      {"ldy #$0000 | lda #$A000 | sta [$14],y | ldy #$0002 | lda #$0000 | sta [$14],y", {kM0X0}},
      {"ldy #$0000 | lda #$A000 | sta [$14],y | ldy #$0004 | lda #$0000 | sta [$14],y", {}},
  };
  for (const auto& [constructor, widths] : kConstructors) {
    SCOPED_TRACE(constructor);
    const Found found(constructor + call);
    EXPECT_THAT(found.Variants("second"), testing::ElementsAreArray(widths));
  }
}

// Handlers h0, h1 and on in five tables of 64 from $A000, which the reset code copies from.
struct HandlerTables {
  static constexpr int kHandlers = 5 * 64;
  std::string source, tables, handlers;

  HandlerTables() {
    constexpr int kEntries = 64;
    for (int table = 0; table < kHandlers / kEntries; ++table) {
      const std::string name = "t" + std::to_string(table);
      source += Format("lda %s,x | sta $%02X | ", name.c_str(), 0x10 + 2 * table);
      tables += Format(".org $%04X | %s: .word ", 0xA000 + 0x100 * table, name.c_str());
      for (int entry = 0; entry < kEntries; ++entry) {
        const std::string handler = "h" + std::to_string(table * kEntries + entry);
        tables += handler + (entry + 1 < kEntries ? ", " : " | ");
        handlers += handler + ": inx | rts | ";
      }
    }
  }
};

// A game whose handlers only its tables name finds little code without following them, yet what
// the code shows has room by the size of the image: here the 320 handlers, in a megabyte and in
// 128 KiB, as densely as a program in C has its functions.
TEST(Discovery, GivesWhatCodeShowsRoomByTheSizeOfTheImage) {
  const HandlerTables code;
  for (const uint32_t rom_size : {0x100000, 0x20000}) {
    SCOPED_TRACE(rom_size);
    const Found found(code.source + "stp | " + code.tables + ".org $C000 | " + code.handlers,
                      TestBoard{.rom_size = rom_size});
    for (int handler = 0; handler < HandlerTables::kHandlers && !HasFailure(); ++handler)
      EXPECT_THAT(found.Variants("h" + std::to_string(handler)), Not(IsEmpty())) << handler;
  }
}

// A program in C reaches most of its functions through pointers, and some only through words in
// ROM: these have room by all the code that they did not lead to, what the code shows included.
// Here the 320 handlers, and 300 functions that only a table of words that no code reads names,
// each just past the return before it.
TEST(Discovery, GivesWordsInRomRoomByWhatTheCodeShowsToo) {
  constexpr int kNamedByWords = 300;
  const HandlerTables code;
  std::string words = ".org $B800 | .word w0", functions;
  for (int function = 0; function < kNamedByWords; ++function) {
    if (function > 0) words += ", w" + std::to_string(function);
    functions += "w" + std::to_string(function) + ": iny | rtl | ";
  }
  const Found found(
      code.source + "stp | " + code.tables + words + " | .org $C000 | " + code.handlers + functions,
      TestBoard{.rom_size = 0x100000});
  for (int function = 0; function < kNamedByWords && !HasFailure(); ++function)
    EXPECT_THAT(found.Variants("w" + std::to_string(function)), Not(IsEmpty())) << function;
}

// Each function that a pointer leads to stores a pointer to the next and goes there, as each
// layer of a game's functions calls the one below through pointers: discovery reads a layer a
// round, for as many rounds as the layers go deep.
TEST(Discovery, FollowsPointersThroughAsManyLayersAsTheCodeHas) {
  constexpr int kLayers = 12;
  std::string source = "lda #f0 | sta $10 | stz $12 | jml [$0010] | .byte $FF | ";
  for (int layer = 0; layer < kLayers; ++layer)
    source +=
        Format("f%d: lda #f%d | sta $10 | stz $12 | jml [$0010] | .byte $FF | ", layer, layer + 1);
  const Found found(source + Format("f%d: inx | rtl", kLayers));
  for (int layer = 0; layer <= kLayers && !HasFailure(); ++layer)
    EXPECT_THAT(found.Variants("f" + std::to_string(layer)), Not(IsEmpty())) << layer;
}

// Words in ROM that point just past a return name most of a C program's functions before the code
// that names them is read, and their room fills up; a function that they found counts as one that
// code shows once code does, by a pointer that it stores, or by an address that it pushes for an
// RTL in the mirror bank of the one the words name, and what it calls, and the near pointers that
// it stores one after the other, have room then, as has what it calls through a table or jumps to
// in another bank.
TEST(Discovery, GivesWhatAFunctionThatWordsFoundCallsOrStoresRoomOnceCodeNamesIt) {
  constexpr int kFunctions = 300, kKept = 8;
  std::string words = ".org $A000 | .word named",
              functions =
                  ".org $C000 | before: rtl | named: jsl callee | ldx #$0000 | "
                  "jsr ($B000,x) | bcc near | jml far | near: ",
              kept =
                  " | .org $B000 | .word tabled | .byte $00 | tabled: dey | rts | "
                  ".org $019000 | .byte $00 | far: inx | rtl | .org $B100";
  for (int pointer = 0; pointer < kKept; ++pointer) {
    functions += Format("lda #kept%d | sta $%02X | ", pointer, 0x20 + 2 * pointer);
    kept += Format(" | .byte $FF | kept%d: dex | rtl", pointer);
  }
  functions += "rtl | ";
  for (int function = 0; function < kFunctions; ++function) {
    words += ", f" + std::to_string(function);
    functions += "f" + std::to_string(function) + ": inx | rtl | ";
  }
  for (const std::string handler :
       {"stz $12 | jml [$0010] | handler: lda #named | sta $14 | stz $16 | jml [$0014]",
        "lda #$0080 | sta $12 | jml [$0010] | handler: phk | pea before | rtl"}) {
    SCOPED_TRACE(handler);
    const Found found("lda #handler | sta $10 | " + handler + " | " + words + " | " + functions +
                      ".byte $00 | callee: iny | rtl" + kept);
    EXPECT_GE(found.program.entries[static_cast<size_t>(EntrySource::kRomWord)], 256u);  // Full.
    EXPECT_THAT(found.Variants("callee"), Not(IsEmpty()));
    EXPECT_THAT(found.Variants("tabled"), Not(IsEmpty()));
    EXPECT_THAT(found.Variants("far", 0x01), Not(IsEmpty()));
    for (int pointer = 0; pointer < kKept && !HasFailure(); ++pointer)
      EXPECT_THAT(found.Variants("kept" + std::to_string(pointer)), Not(IsEmpty())) << pointer;
  }
}

// A function that only words in ROM lead to, among more than the room for blind guesses holds,
// stores a pointer. Code names the function, which frees its place among the blind guesses, and
// the pointer, still blind, takes that place under one of the widths of the jumps through pointers
// (a dispatcher that leads nowhere read leaves its callers every widths) and finds no room under
// the others. Once the function's code counts as shown, the place gets a routine under each.
TEST(Discovery, GivesWhatAFunctionThatWordsFoundPointsAtEachWidthOnceCodeNamesIt) {
  std::string words = ".org $A000 | .word named",
              functions =
                  ".org $C000 | before: rtl | named: ldx #$00EA | lda #target | sta $20 | rtl | ";
  for (int function = 0; function < 300; ++function) {
    words += ", f" + std::to_string(function);
    functions += "f" + std::to_string(function) + ": ldx #$00EA | inx | rtl | ";
  }
  const Found found(
      "lda #handler | sta $10 | jsr other | jml [$0010] | other: sep #$10 | jmp ($0018) | "
      "handler: lda #named | sta $14 | stz $16 | jml [$0014] | " +
      words + " | " + functions + ".byte $00 | target: inx | rtl");
  EXPECT_GE(found.program.entries[static_cast<size_t>(EntrySource::kRomWord)], 256u);  // Full.
  EXPECT_THAT(found.Variants("target"), ElementsAre(kM0X0, kM0X1, kM1X0, kM1X1));
}

// The start-up code copies the initial values of the initialised data from ROM to work RAM by a
// block move; the far function pointers among them lead to their handlers, wherever they lie in
// the copy and right after data too, though the game reads them only from work RAM. A pointer
// into the copy itself, as a palette staged in work RAM holds by chance, leads nowhere.
TEST(Discovery, FindsHandlersThroughTheInitialisedDataThatStartUpCopies) {
  const Found found(
      "phb | lda #$0011 | ldx #$A000 | ldy #$0400 | mvn $00,$7E | plb | lda $0403 | sta $20 | "
      "lda $0405 | sta $22 | jml [$0020] | .org $A000 | .word $0001 | .byte $41 | .word first | "
      ".byte $00, $00 | .word second | .byte $00, $00 | .word $A00F | .byte $00, $00 | "
      ".byte $E8, $6B | .org $9000 | .byte $FF | first: inx | rtl | .byte $00, $FF | "
      "second: iny | rtl");
  EXPECT_THAT(found.Variants("first"), ElementsAre(kM0X0));
  EXPECT_THAT(found.Variants("second"), ElementsAre(kM0X0));
  for (uint8_t mode = 0; mode < 4; ++mode) EXPECT_FALSE(found.program.Find({0xA00F, mode}));
}

// A task's body goes round for ever, its work done in what it calls. A word in ROM points at it
// after a return, or after the jump that ends the code before it.
TEST(Discovery, FindsWhatAPointerLeadsToThatGoesRoundForEver) {
  for (const std::string before : {"rts | .org $A000 | .word found | .org $9000 | rtl",
                                   "jmp wait | .org $A000 | .word found | .org $9000 | wait: inx "
                                   "| bra wait"}) {
    SCOPED_TRACE(before);
    const Found found("lda $A000 | " + before + " | found: jsr work | bra found | work: inx | rts");
    EXPECT_THAT(found.Variants("found"), ElementsAre(kM0X0, kM0X1, kM1X0, kM1X1));
  }
}

// Bytes that a word points at after a return, but that break off, overlap, stop, repeat one
// instruction over and over, or never leave.
TEST(Discovery, TakesNoDataForCodeWhereItDoesNotDecode) {
  for (const std::string data :
       {".byte $A2, $00", ".byte $80, $FF", ".byte $EA, $DB", ".byte $80, $FE",
        ".word $0004, $0004, $0004, $0004, $0004, $0004, $0004, $0004, $0004 | rts"}) {
    SCOPED_TRACE(data);
    const Found found("lda $A000 | rts | .org $A000 | .word found | .org $9000 | rtl | found: " +
                      data);
    EXPECT_THAT(found.Variants("found"), IsEmpty());
  }
}

TEST(Discovery, SplitsARoutineThatIsTooLongForOne) {
  std::string body;
  for (int i = 0; i < 1000; ++i) body += "inc $10 | ";
  const Found found("jsr long | after: inx | rts | long: " + body +
                    "sep #$20 | jsr last | rts | last: rts");
  const uint32_t long_entry = found.cart.label("long");
  const Routine* first = found.program.Find({long_entry, kM0X0});
  const Routine* rest = found.program.Find({long_entry + 2 * 750, kM0X0});
  ASSERT_TRUE(first && rest);
  EXPECT_EQ(first->blocks.size(), 750u);
  EXPECT_EQ(rest->blocks.size(), 253u);
  EXPECT_THAT(found.Variants("last"), ElementsAre(kM1X0));
  EXPECT_THAT(found.ResetWidthsAt("after"), ElementsAre(kM1X0));
  EXPECT_THAT(Lower(found.program, *first).text, testing::HasSubstr("TailCall(cpu, stat_00"));
}

// A word in ROM points just past a function's end, at code that nothing else reads, which goes on
// into the loop of a function that a call leads to. The guess keeps its own code and goes on into
// the loop in the function's routine, rather than keep a copy of the loop; under the widths that no
// call reads the loop with, the copy is its own.
TEST(Discovery, LeavesTheCodeThatAGuessRunsIntoToTheRoutineThatACallLeadsTo) {
  const Found found(
      "jsl function | stp | .org $A000 | .word skipped | .org $9000 | function: ldx #$0010 | "
      "loop: dex | bne loop | rtl | skipped: inx | bra loop");
  const uint32_t skipped = found.cart.label("skipped"), loop = found.cart.label("loop");
  const Routine* guess = found.program.Find({skipped, kM0X0});
  const Routine* function = found.program.Find({found.cart.label("function"), kM0X0});
  const Routine* narrow = found.program.Find({skipped, kM1X1});
  ASSERT_TRUE(guess && function && narrow);
  EXPECT_EQ(guess->blocks.size(), 2u);
  EXPECT_THAT(Lower(found.program, *guess).text,
              HasSubstr(Format("return TailCallAt(cpu, %s, 0x%04X);", function->Name().c_str(),
                               loop & 0xFFFF)));
  EXPECT_TRUE(function->blocks.contains({loop, kM0X0}));
  EXPECT_TRUE(narrow->blocks.contains({loop, kM1X1}));
}

// A function that sets its own widths, called under other widths too, has a routine under each:
// the one under 8-bit registers goes on in the one under 16-bit registers once the widths are the
// same. Where the function pushes its caller's flags first and pulls them before it returns, each
// routine goes on after the pull in the one that holds the code under the widths pulled, so the
// code before it is the same in both too: the routine under 8-bit registers keeps its push, its REP
// and its return, and the one under 16-bit registers runs that return in place rather than go on in
// it for the return alone.
TEST(Discovery, JoinsTheRoutinesOfAFunctionUnderOtherWidthsWhereTheirCodeIsTheSame) {
  const std::tuple<const char*, size_t> kFunctions[] = {
      {"function: rep #$30 | same: ldx #$0010 | loop: dex | bne loop | done: rtl", 1},
      {"function: php | rep #$30 | same: ldx #$0010 | loop: dex | bne loop | plp | done: rtl", 3},
  };
  for (const auto& [function, narrow_size] : kFunctions) {
    SCOPED_TRACE(function);
    const Found found(std::string("jsl function | sep #$30 | jsl function | stp | ") + function);
    const uint32_t done = found.cart.label("done");
    const Routine *wide = found.At("function", kM0X0), *narrow = found.At("function", kM1X1);
    ASSERT_TRUE(wide && narrow);
    EXPECT_EQ(wide->blocks.size(), narrow_size + 4);
    EXPECT_EQ(narrow->blocks.size(), narrow_size);
    EXPECT_THAT(Lower(found.program, *narrow).text,
                HasSubstr(Format("return TailCallAt(cpu, %s, 0x%04X);", wide->Name().c_str(),
                                 found.cart.label("same") & 0xFFFF)));
    EXPECT_EQ(narrow->blocks.contains({done, kM1X1}), narrow_size == 3);
    const std::string wide_code = Lower(found.program, *wide).text;
    const std::string back = Format("if (a.Has(kM1X1)) goto L%04X_M1X1;", done & 0xFFFF);
    EXPECT_EQ(wide_code.find(back) != std::string::npos, narrow_size == 3);
    EXPECT_EQ(wide_code.find(Format("case Key(0x%04X, kM1X1)", done & 0xFFFF)) != std::string::npos,
              narrow_size == 3);
    EXPECT_THAT(wide_code, testing::Not(HasSubstr(narrow->Name())));
  }
}

// Where the pull is in a loop, the routine under 8-bit registers would go into the other routine
// after its REP and back after its PLP on every pass: it keeps its own copy of the loop instead.
TEST(Discovery, KeepsALoopThatWouldGoIntoAnotherRoutineAndBackOnEveryPass) {
  const Found found(
      "jsl function | sep #$30 | jsl function | stp | function: php | rep #$10 | ldx #$0064 | "
      "plp | loop: php | rep #$30 | body: inc | plp | dex | bne loop | rtl");
  const uint32_t body = found.cart.label("body");
  const Routine *wide = found.At("function", kM0X0), *narrow = found.At("function", kM1X1);
  ASSERT_TRUE(wide && narrow);
  EXPECT_TRUE(narrow->blocks.contains({body, kM0X0}));
  EXPECT_THAT(Lower(found.program, *narrow).text,
              testing::Not(HasSubstr(
                  Format("TailCallAt(cpu, %s, 0x%04X)", wide->Name().c_str(), body & 0xFFFF))));
}

// A mod's hook after the pull is run by the interpreter, which a routine would enter past it there:
// each routine goes on after the pull only in its own code, and the two keep theirs.
TEST(Discovery, GoesOnAfterAPullAtAHookOnlyInItsOwnCode) {
  const TestCartridge cart(
      "reset: clc | xce | rep #$30 | jsl function | sep #$30 | jsl function | stp | "
      "function: php | rep #$30 | ldx #$0010 | loop: dex | bne loop | plp | done: rtl");
  const Image image = Image::FromFile(cart.image).value();
  std::string error;
  const std::optional<Sites> sites =
      ParseSites(Format("hook Zor 00:%04X\n", cart.label("done") & 0xFFFF), error);
  ASSERT_TRUE(sites) << error;
  const Program program = Discover(image, *sites, {});
  const uint32_t entry = cart.label("function");
  const Routine* wide = program.Find({entry, kM0X0});
  const Routine* narrow = program.Find({entry, kM1X1});
  ASSERT_TRUE(wide && narrow);
  EXPECT_EQ(narrow->blocks.size(), 7u);
  EXPECT_THAT(Lower(program, *wide).text, testing::Not(HasSubstr(narrow->Name())));
}

// A tail that two functions jump into is no routine of its own, and each reads it; so is the
// middle of a function where a call leads into it. The routine later in the program goes on in the
// one before it there, as the code is the same in both, and keeps only its own part.
TEST(Discovery, JoinsTheRoutinesOfOtherEntriesWhereTheirCodeIsTheSame) {
  const std::tuple<const char*, const char*, const char*, size_t> kPrograms[] = {
      {"jsr one | jsr two | stp | one: ldx #$0010 | jmp tail | two: ldx #$0020 | jmp tail | "
       "tail: dex | bne tail | rts",
       "one", "two", 2},
      {"jsr outer | jsr inner | stp | outer: ldy #$0001 | inner: iny | loop: dey | bne loop | rts",
       "outer", "inner", 1},
  };
  for (const auto& [source, first, later, later_size] : kPrograms) {
    SCOPED_TRACE(source);
    const Found found(source);
    const Routine *holder = found.At(first, kM0X0), *joined = found.At(later, kM0X0);
    ASSERT_TRUE(holder && joined);
    EXPECT_EQ(holder->blocks.size(), 5u);
    EXPECT_EQ(joined->blocks.size(), later_size);
    const uint32_t rest = found.cart.label(later_size == 2 ? "tail" : "loop");
    EXPECT_THAT(Lower(found.program, *joined).text,
                HasSubstr(Format("return TailCallAt(cpu, %s, 0x%04X);", holder->Name().c_str(),
                                 rest & 0xFFFF)));
  }
}

// A function called under two widths jumps into a tail that another function read first. Its
// routine under 16-bit registers goes on in that function's routine at the tail; the one under
// 8-bit registers does so too, and then its jump is the same as in the first, so it goes on in
// the first from its load on and keeps only the instruction that sets its widths.
TEST(Discovery, JoinsARoutineWhereItsCodeGoesOnAsAJoinedOneDoes) {
  const Found found(
      "jsl other | jsl function | sep #$30 | jsl function | stp | "
      "other: ldx #$0003 | jmp tail | function: rep #$30 | ldx #$0005 | jmp tail | "
      "tail: dex | bne tail | rtl");
  const uint32_t entry = found.cart.label("function");
  const Routine* wide = found.program.Find({entry, kM0X0});
  const Routine* narrow = found.program.Find({entry, kM1X1});
  ASSERT_TRUE(wide && narrow);
  EXPECT_EQ(wide->blocks.size(), 3u);
  EXPECT_EQ(narrow->blocks.size(), 1u);
  EXPECT_THAT(Lower(found.program, *narrow).text,
              HasSubstr(Format("return TailCallAt(cpu, %s, 0x%04X);", wide->Name().c_str(),
                               (entry + 2) & 0xFFFF)));
}

// A routine read in one of the two banks that show the same bytes of the ROM, as guesses from words
// in ROM read the low banks and a game runs in the high ones, calls a function that has a routine
// only in the other bank: the call goes into that routine, which serves both, not to the
// interpreter.
TEST(Discovery, CallsIntoTheRoutineThatTheOtherBankOfTheSameBytesHas) {
  Found found("jsl $809000 | jsr $9000 | stp | .org $9000 | helper: rts");
  ASSERT_THAT(found.Variants("helper", 0x80), ElementsAre(kM0X0));
  found.program.routines.erase({found.cart.label("helper"), kM0X0});
  const Routine* reset = found.program.Find({found.cart.label("reset"), kM1X1});
  ASSERT_NE(reset, nullptr);
  const std::string text = Lower(found.program, *reset).text;
  EXPECT_THAT(text, HasSubstr("bank_80_9000_M0X0(cpu)"));
  EXPECT_THAT(text, testing::Not(HasSubstr("CallInterpreted")));
}

TEST(Discovery, CompilesTheFullBanksOfHiRom) {
  const Found found("jsl $C09000 | stp | .org $9000 | far: rtl", {.hirom = true});
  EXPECT_THAT(found.Variants("far", 0xC0), ElementsAre(kM0X0));
}

// On a HiROM board a word in the upper half of a bank points into the whole bank $40 above too,
// where the code that runs there lies, below $8000 as well.
TEST(Discovery, ReadsTheWordsOfAHiRomBankAsItsWholeBank) {
  const Found found(
      "jml $C09000 | .org $C09000 | lda $A000 | rts | .org $C0A000 | .word $1001 | "
      ".org $C01000 | rtl | found: inx | rtl",
      {.hirom = true});
  // Under each widths, as no jump through a pointer says which.
  for (const uint8_t mode : {kM0X0, kM0X1, kM1X0, kM1X1})
    EXPECT_TRUE(found.program.Find({0x401001, mode})) << kModeNames[mode];
  EXPECT_EQ(found.program.entries[static_cast<size_t>(EntrySource::kRomWord)], 4u);
}

// A routine serves its own bank and the one that differs from it in bit 23. The HiROM function that
// a call reaches through the upper half of bank $80 is compiled again where a pointer stored to
// work RAM leads, in bank $C0.
TEST(Discovery, CompilesCodeWherePointersLeadThroughAnotherMirrorOfIt) {
  const Found found(
      "jsl $809000 | lda #$9000 | sta $10 | lda #$00C0 | sta $12 | jml [$0010] | .org $9000 | "
      "far: inx | rtl",
      {.hirom = true});
  EXPECT_THAT(found.Variants("far", 0x80), ElementsAre(kM0X0));
  EXPECT_THAT(found.Variants("far", 0xC0), ElementsAre(kM0X0));
}

TEST(Discovery, LeavesAloneWhatIsNotFixedRom) {
  EXPECT_EQ(Found("jsr $1000 | jsl $7E8000 | jsl $700000 | stp").program.routines.size(), 1u);
  EXPECT_THAT(Found("stp", {.chipset = 0x35}).program.routines, IsEmpty());  // An SA-1.
}

// Beyond an image of 96 KiB the ROM repeats its last 32 KiB, and then the whole through the map,
// as the machine reads it: code that a call leads there is compiled from the bytes it repeats, and
// rests on the image's size, which a patch that adds to the image changes.
TEST(Discovery, CompilesCodeWhereTheRomRepeatsTheImage) {
  const Found found("jsl $039000 | jsl $0B9000 | stp | .org $029000 | far: inx | rtl",
                    {.rom_size = 0x18000});
  for (const uint32_t at : {0x039000, 0x0B9000}) {
    const Routine* routine = found.program.Find({at, kM0X0});
    ASSERT_TRUE(routine) << std::hex << at;
    EXPECT_EQ(routine->blocks.begin()->second.instruction.offset, 0x11000u);
  }
  LoweredProgram lowered;
  for (const auto& [entry, routine] : found.program.routines)
    lowered[entry] = Lower(found.program, routine);
  GeneratedFiles files;
  WriteModule(found.program, lowered, {}, files);
  const std::string& module = files.at("module.cpp");
  const auto node_of = [&](const std::string& name) {
    const size_t end = module.find("\"" + name + "\"");
    if (end == std::string::npos) return std::string();
    const size_t begin = module.rfind('{', end);
    return module.substr(begin, end - begin);
  };
  EXPECT_THAT(node_of(found.program.Find({0x039000, kM0X0})->Name()), HasSubstr(", 98304, "));
  EXPECT_THAT(node_of(found.program.Find({0x008000, kM1X1})->Name()), HasSubstr("kAnyImageSize"));
}

// A C compiler lays an array of far function pointers out as four bytes each, the address, the bank
// and a zero pad byte, and copies an entry to a pointer as two words, after scaling the index and
// masking it to the array, or masking an index that it scaled before; the mask says how far the
// array goes. The functions follow no return.
TEST(Discovery, ReadsFarPointersCopiedAsTwoWordsAsFarAsTheMaskGoes) {
  constexpr int kEntries = 100;
  std::string table = ".org $A000 | table: ", handlers = ".org $019000 | ";
  for (int entry = 0; entry < kEntries; ++entry) {
    const std::string handler = "h" + std::to_string(entry);
    table += ".word " + handler + (entry == 0 ? " | bank: .word $0001 | " : ", $0001 | ");
    handlers += handler + ": inx | rtl | .byte $00 | ";
  }
  const std::pair<const char*, int> kIndices[] = {
      {"asl | asl | and #$01FC", kEntries},  // 128 entries, of which the first 100 lead to code.
      {"and #$000C", 4},
  };
  for (const auto& [index, reached] : kIndices) {
    SCOPED_TRACE(index);
    const Found found(Format("lda $10 | %s | tax | lda table,x | sta $20 | lda bank,x | sta $22 | "
                             "jml [$0020] | ",
                             index) +
                      table + handlers);
    for (int entry = 0; entry < kEntries && !HasFailure(); ++entry)
      EXPECT_EQ(found.Variants("h" + std::to_string(entry), 0x01).empty(), entry >= reached)
          << entry;
  }
}

// The second word of such a far pointer is its bank and the pad byte, which is no near address
// in the bank of the code that copies it, however well the bytes there decode.
TEST(Discovery, TakesNoNearAddressFromTheBankOfAFarPointer) {
  const Found found(
      "jml $C09000 | .org $C09000 | lda $10 | and #$000C | tax | lda $C0A000,x | sta $20 | "
      "lda $C0A002,x | sta $22 | jml [$0020] | .org $C0A000 | .word far, $00C0 | "
      ".org $C000C0 | bank: inx | rtl | .org $C0B000 | far: iny | rtl",
      {.hirom = true});
  EXPECT_THAT(found.Variants("far", 0xC0), testing::Not(IsEmpty()));
  EXPECT_THAT(found.Variants("bank", 0xC0), IsEmpty());
}

TEST(Coverage, NativeRowsOfACutOffJournalBecomeRoutines) {
  const auto line = [](const char* target, const char* widths, int emulation) {
    return std::string(R"({"schema":"korvane tier2 discovery v2","identity":{"mapper":"lorom"},)") +
           R"("row":{"site_pc24":"0x008004","target_pc24":")" + target + R"(","entry_mx":")" +
           widths + R"(","emulation":)" + std::to_string(emulation) + "}}\n";
  };
  const std::string journal = line("0x009000", "M1X0", 0) + line("0x009000", "M1X1", 1) +
                              line("0x7E2000", "M0X0", 0) +
                              line("0x009000", "M0X0", 0).substr(0, 130);
  Coverage coverage;
  ASSERT_TRUE(ReadCoverage(journal, coverage));
  const Found found("jsr ($0100,x) | stp | .org $9000 | hidden: rts", {}, coverage);
  EXPECT_THAT(found.Variants("hidden"), ElementsAre(kM1X0));
  EXPECT_FALSE(ReadCoverage(R"({"schema":"something else"})", coverage));
}

// A capture saw the routine go on after its call and after its PLP under widths that discovery did
// not expect; both continuations join the routine, and neither becomes a routine of its own.
TEST(Coverage, ContinuationsJoinTheRoutineThatWentOn) {
  const auto row = [](const char* site, const char* target) {
    return std::string(R"({"schema":"korvane tier2 discovery v2","row":{"site_pc24":")") + site +
           R"(","target_pc24":")" + target +
           R"(","entry_mx":"M1X0","emulation":0,"site_kind":"return_gap"}})" + "\n";
  };
  Coverage coverage;
  ASSERT_TRUE(ReadCoverage(row("0x008004", "0x008007") + row("0x808008", "0x808009"), coverage));
  const Found found("call: jsr plain | after: inx | pull: plp | pulled: inx | rts | plain: rts", {},
                    coverage);
  ASSERT_EQ(found.cart.label("call"), 0x8004u);
  ASSERT_EQ(found.cart.label("pull"), 0x8008u);
  EXPECT_THAT(found.ResetWidthsAt("after"), ElementsAre(kM0X0, kM1X0));
  EXPECT_THAT(found.ResetWidthsAt("pulled"), testing::Contains(kM1X0));
  EXPECT_THAT(found.Variants("after"), IsEmpty());
}

TEST(IdleLoops, ListEveryCostOrEveryWrite) {
  const Found found(R"(
             sep #$30
    poll:    lda $0200,x | beq poll
    stir:    inc $10 | lda $11 | sta $0300 | bne stir
    indexed: sta $0300,x | bne indexed
    pushes:  pha | bne pushes
    counts:  dex | bne counts
    waits:   lda $4212 | bpl waits
    vram:    lda $2139 | bne vram
    echoes:  lda $2140 | sta $10 | bne echoes
             stp
  )");
  const IdleLoops loops = FindIdleLoops(found.program);
  EXPECT_THAT(loops.entries, ElementsAre(FieldsAre(6, testing::_, 0, kM1X1, 5, 2),
                                         FieldsAre(11, testing::_, 2, kM1X1, 9, 2),
                                         FieldsAre(31, testing::_, 4, kM1X1, 5, 2)));
  EXPECT_THAT(loops.steps, ElementsAre(FieldsAre(0, 0xBD, 3, 4, 0x06, 1, 7, 0x200),
                                       FieldsAre(3, 0xF0, 2, 3, 0x10, 0, 255, 0),
                                       FieldsAre(0, 0xE6, 2, 0, 0x20, 1, 3, 0x10),
                                       FieldsAre(4, 0x8D, 3, 0, 0x20, 1, 6, 0x300),
                                       FieldsAre(0, 0xAD, 3, 4, 0, 1, 6, 0x4212),
                                       FieldsAre(3, 0x10, 2, 3, 0x10, 0, 255, 0)));
}

// The pad is read once the auto-read is done, in a handler that a pointer in work RAM leads to.
TEST(IdleLoops, TakeTheWaitsOfCodeThatPointersLeadTo) {
  const Found found(R"(
              lda #handler | sta $10 | lda #$0000 | sta $12 | jml [$0010]
    .org $9000
    handler:  sep #$20
    wait:     lda $4212 | lsr | bcs wait
              rep #$20 | lda $4218 | rtl
  )");
  EXPECT_THAT(
      FindIdleLoops(found.program).entries,
      ElementsAre(FieldsAre(found.cart.label("wait") & 0x7FFF, testing::_, 0, kM1X0, 6, 3)));
}

TEST(Sites, AFaultIsNamedWithItsLine) {
  const std::pair<const char*, const char*> kFaults[] = {
      {"hook Bad-Name 00:8000", "expected the name of a handler"},
      {"hook Zor 8000", "expected a site such as 80:BA99"},
      {"hook Zor -> 8000", "a hook has one to four sites"},
      {"hook Zor 80:9000", "another hook has this site"},
      {"hook Zor 00:8000 -> 80000", "expected a target such as BA02"},
      {"operand", "expected a site such as 00:B4F3"},
  };
  for (const auto& [line, fault] : kFaults) {
    std::string error;
    EXPECT_FALSE(ParseSites(std::string("hook First 00:9000 # A remark.\n\n") + line, error));
    EXPECT_EQ(error, std::string("line 3: ") + fault);
  }
}

// An operand site is an instruction whose immediate operand may be replaced, which the
// interpreter's step runs where it stands; one that sets the widths is handed back, and the routine
// goes on by them. At a declared site's place another program may have an instruction without such
// an operand, which is compiled as any other.
TEST(Sites, OnlyAnInstructionWithAnImmediateOperandIsAnOperandSite) {
  const TestCartridge cart(
      "reset: clc | xce | rep #$30 | jsr sub | stp | sub: lda #$1234 | "
      "store: sta $10 | widths: rep #$30 | back: rts");
  const Image image = Image::FromFile(cart.image).value();
  Sites sites;
  sites.operands = {cart.label("sub"), cart.label("store"), cart.label("widths"),
                    cart.label("back")};
  const Program program = Discover(image, sites, {});
  const Routine* sub = program.Find({cart.label("sub"), kM0X0});
  ASSERT_NE(sub, nullptr);
  const auto block = [&](const char* label) { return sub->blocks.at({cart.label(label), kM0X0}); };
  EXPECT_TRUE(block("sub").operand_site);
  EXPECT_FALSE(block("sub").handed_back);
  EXPECT_TRUE(block("widths").handed_back);
  for (const char* label : {"store", "back"}) {
    EXPECT_FALSE(block(label).operand_site) << label;
    EXPECT_FALSE(block(label).handed_back) << label;
  }
}

// Noise has no end of code in it, least of all without the opcodes that stop a path.
TEST(Noise, IsRecompiledLikeAnythingElse) {
  std::mt19937 random(8);
  for (const size_t size : {0x8000, 0x8201, 0x12345, 0x18000}) {
    ByteArray file(size);
    for (uint8_t& byte : file) do
        byte = static_cast<uint8_t>(random());
      while (byte == 0x00 || byte == 0xDB || byte == 0x40 || byte == 0x5C);
    file[0x7FD6] = 0;
    file[0x7FFD] |= 0x80;
    const Image image = Image::FromFile(file).value();
    const Sites sites;
    const Program program = Discover(image, sites, {});

    LoweredProgram lowered;
    for (const auto& [entry, routine] : program.routines) {
      EXPECT_TRUE(routine.blocks.contains(entry));
      lowered[entry] = Lower(program, routine);
    }
    GeneratedFiles files;
    WriteUnits(program, lowered, 2, files);
    WriteTables(program, FindIdleLoops(program), files);
    WriteModule(program, lowered, {}, files);
    EXPECT_TRUE(files.contains("shard_1.cpp"));
  }
}

// Past 4 MiB a HiROM board shows the image's upper part in banks $00-$7D, where its header and
// vectors are, and its first 4 MiB in banks $C0-$FF; the code is read where the machine runs it.
TEST(Image, AHiRomImagePastFourMebibytesIsReadWhereTheBoardShowsIt) {
  constexpr uint32_t kMiB = 1 << 20;
  TestCartridge cart("reset: clc | xce | rep #$30 | jsr sub | stp | sub: lda #$1234 | rts",
                     {.hirom = true});
  cart.image[0xFFD5] = 0x25;
  ByteArray file(6 * kMiB);
  std::ranges::copy(cart.image, file.begin() + 4 * kMiB);
  const Image image = Image::FromFile(file).value();
  EXPECT_EQ(image.Offset(0x008000), 4 * kMiB + 0x8000);
  EXPECT_EQ(image.Offset(0x410000), 4 * kMiB + 0x10000);
  EXPECT_EQ(image.Offset(0xC08000), 0x8000u);
  const Sites sites;
  const Program program = Discover(image, sites, {});
  EXPECT_NE(program.Find({cart.label("sub"), kM0X0}), nullptr);
}

// Compressed data fills most of a large cartridge, and by chance it holds runs of long words that
// lead to bytes that decode, and those to more. The program's own code is found all the same, and
// what the noise seems to lead to stays a few hundred routines, not thousands.
TEST(Noise, LeadsToFewRoutinesBesideTheCode) {
  TestCartridge cart(R"(
    reset: clc | xce | rep #$30 | ldx #$0002 | jsr (table,x) | stp
    table: .word one | .word two
    one:   rts
    two:   rts
  )",
                     {.rom_size = 0x100000});
  std::mt19937 random(7);
  for (size_t offset = 0x8000; offset < cart.image.size(); ++offset)
    cart.image[offset] = static_cast<uint8_t>(random());
  const Image image = Image::FromFile(cart.image).value();
  const Sites sites;
  const Program program = Discover(image, sites, {});

  for (const char* label : {"reset", "one", "two"})
    EXPECT_TRUE(program.Find({cart.label(label), kM0X0}) ||
                program.Find({cart.label(label), kM1X1}))
        << label;
  EXPECT_LT(program.routines.size(), 400u);
}

}  // namespace
// A callee that saves its flags and reads its return address above them returns past its
// arguments. The caller goes on after them also on a way that cannot have a routine for the
// callee of its own, as where a call of unknown callees may have come back with other widths.
TEST(Discovery, GoesOnAfterTheArgumentsOfACalleeThatHasNoRoutine) {
  const Found found(R"(
               jsr ($1000,x) | sep #$20 | jsr args | data: .byte $A9, $00 | after: stp
    args:      php | rep #$30 | lda $02,s | sta $10 | clc | adc #$0002 | sta $02,s | sep #$20
               phk | pla | sta $12 | ldy #$0001 | lda [$10],y | sta $20 | plp | rts
  )");
  const Routine* args = found.program.Find({found.cart.label("args"), kM1X0});
  ASSERT_NE(args, nullptr);
  EXPECT_EQ(args->past.bytes, 2);
  EXPECT_THAT(found.Variants("args"), ElementsAre(kM1X0));
  EXPECT_THAT(found.ResetWidthsAt("data"), IsEmpty());
  EXPECT_THAT(found.ResetWidthsAt("after"), ElementsAre(kM1X0, kM1X1));
}
