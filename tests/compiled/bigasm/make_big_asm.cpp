// Writes the source of a large cartridge as a game written by hand in assembly would lay it out,
// from a fixed seed: bigasm.s, the linker's bigasm.cfg and bigasm_pictures.bin, which the source
// includes, or the same under other names.
//
// The game is a megabyte of fast LoROM, banks $80 up, or of fast HiROM in half as many banks from
// $C0, its routines in their lower halves. Its kernel in bank $80 holds the start-up, the main
// loop, the NMI handler and the objects' updates; eight more code banks hold 64 routines in four
// layers, with banks of pictures, tables and text between them. The accumulator is 8 bits wide in
// most routines and the index registers 16 bits, and the one 16 or the others 8 in some; a routine
// sets a callee's widths inside PHP and PLP, and does its own work with an 8-bit accumulator. A
// routine calls those of the layer below it: in its own bank by JSR, through a vector that it sets
// a byte at a time and jumps through by JMP (vec), by JSR (table,X), through a local JMP (table,X),
// through a table of words that it copies a byte at a time to the vector, by an RTS to the halves
// of an entry pushed from a table, or by a call to the bank's dispatcher or a long one to the
// kernel's, which pick from the table of words after that call; in any bank by JSL, through a long
// vector set a byte at a time and jumped through by JML [vec], by an RTL to an address it pushed
// with its bank, or by a long call to a dispatcher that picks from long words after it; with a
// 16-bit accumulator it sets vectors and pushes entries as words. Some end by jumping to the last
// that they call, which returns to their caller. Some read a string of their own that follows their
// code. Routines take two bytes after their JSR to a helper of their bank, and the objects keep the
// addresses of their updates as words in an array beside their others. Some far routines are called
// by no code: one of the layer above spawns them as actors, storing the address a byte at a time in
// three arrays of bytes, or the number of the actor's kind, whose record in a table of the kernel's
// holds it, and the kernel runs each actor's update through the long vector. Others only the
// event script calls: its ops lie in a data bank, the kernel runs them through a table of
// handlers every frame, and one of them calls the routine at the long pointer that follows it.
//
// Every frame the NMI handler waits for the pads' auto-read, steps the random numbers, runs the
// frame's work through a vector that each piece of that work moves on, and a phase of its own
// picked by JMP (table,X), and moves the timer's IRQ on to another line and dot; that IRQ runs its
// work through another vector wherever the code that it interrupts stands. The main loop waits for
// a flag that the NMI sets, in some games asleep by WAI between looks, updates the objects and the
// actors and calls three of the top layer's routines, picked by a counter and the pad from a table
// of long words that it copies a byte at a time to the long vector. In some games the interrupt
// vectors lead to jumps in work RAM, which the start-up writes a byte at a time.
#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiled/generated_cartridge.h"
#include "util/text.h"

namespace {

// A megabyte, in banks of 32 KiB from $80 or, on a HiROM board, of 64 KiB from $C0; the kernel's
// bank first, then the game's code banks among the rest.
constexpr int kCodeBanks = 8;
struct Layout {
  bool hirom;
  int banks;
  std::array<int, kCodeBanks> code_banks;
};
constexpr Layout kLoRom{false, 32, {0x02, 0x05, 0x07, 0x0A, 0x0D, 0x11, 0x14, 0x18}};
constexpr Layout kHiRom{true, 16, {0x02, 0x03, 0x05, 0x06, 0x08, 0x0A, 0x0C, 0x0E}};
constexpr int kPerBank = 8;  // Two in each of four layers.
constexpr int kLayers = 4;
constexpr int kRoutines = kCodeBanks * kPerBank;
constexpr int kDataTables = 24;
constexpr int kTexts = 12;
constexpr int kVariables = 16;  // Bytes at Vars.
constexpr int kWords = 8;       // Words at Words.
constexpr int kActors = 8;      // Slots of ActorLo, ActorHi and ActorBank.

struct Routine {
  int bank;  // An index into the layout's code banks.
  int layer;
  bool far;  // Called by JSL and its kin, returns by RTL; else by JSR, returns by RTS.
  bool index8;
  bool wide;     // Entered with a 16-bit accumulator, as it calls others.
  bool spawned;  // Far, and run only by the kernel as an actor's update, once another spawns it.
  std::vector<int> callees;
  bool scripted = false;  // Far, and called only by the event script, through a long pointer in it.
  // Named by no call: run only by the kernel.
  bool Unnamed() const { return spawned || scripted; }
};

class Game {
 public:
  // `pictures_file` is the name by which the source includes the pictures.
  Game(const Layout& layout, std::string pictures_file, std::optional<uint32_t> seed)
      : layout_(layout), pictures_(std::move(pictures_file), random_) {
    if (seed) random_.seed(*seed);
    for (int bank = 1; bank < layout_.banks; ++bank)
      if (!IsCodeBank(bank)) data_banks_.push_back(bank);
    banks_.resize(layout_.banks);
    sleeps_ = OneIn(2);
    actors_by_y_ = OneIn(2);
    actors_tested_first_ = OneIn(2);
    kinds_by_sum_ = OneIn(2);
    Plan();
    for (int index = 0; index < kRoutines; ++index) WriteRoutine(index);
    WriteData();
    vectors_in_ram_ = OneIn(2);
  }

  std::string Source() const {
    std::string source = kKernel + ActorUpdates() + Dispatchers("DispatchNear%s", Call::kLong, 2);
    // Some games sleep until an interrupt between two looks at the flag.
    static constexpr std::string_view kWait = "@wait:\n  lda NmiFlag\n";
    if (sleeps_) source.replace(source.find(kWait), kWait.size(), "@wait:\n  wai\n  lda NmiFlag\n");
    // Some lead their interrupts through jumps in work RAM that the start-up writes a byte at a
    // time, as a game that changes its handlers does.
    if (vectors_in_ram_) {
      static constexpr std::string_view kJumps = "NmiVector:\n  jml Nmi\n\nIrqVector:\n  jml Irq\n";
      static constexpr std::string_view kStart = "  lda #$E1\n  sta Seed\n";
      source.replace(source.find(kJumps), kJumps.size(),
                     "NmiVector = NmiJump\nIrqVector = IrqJump\n");
      std::string writes;
      for (const auto& [jump, handler] : {std::pair{"NmiJump", "Nmi"}, std::pair{"IrqJump", "Irq"}})
        writes += Format("  lda #$5C\n  sta a:%s\n", jump) +
                  Format("  lda #<%s\n  sta a:%s+1\n", handler, jump) +
                  Format("  lda #>%s\n  sta a:%s+2\n", handler, jump) +
                  Format("  lda #^%s\n  sta a:%s+3\n", handler, jump);
      source.insert(source.find(kStart), writes);
    }
    if (layout_.hirom) {
      static constexpr std::string_view kLoRomMap = "$30, $00, $0A";
      source.replace(source.find(kLoRomMap), kLoRomMap.size(), "$31, $00, $0A");
    }
    for (int bank = 0; bank < layout_.banks; ++bank) {
      source += Format(".segment \"BANK%02X\"\n", bank);
      if (bank > 0 && IsCodeBank(bank)) source += Stubs(bank);
      source += banks_[bank];
    }
    return source;
  }

  std::string LinkerConfig() const {
    return layout_.hirom ? HiRomLinkerConfig(layout_.banks)
                         : LoRomLinkerConfig(layout_.banks, 0x80);
  }

  const std::vector<uint8_t>& pictures() const { return pictures_.bytes(); }

 private:
  // The library's distributions differ between platforms; the engine does not.
  int Below(int limit) { return static_cast<int>(random_() % static_cast<uint32_t>(limit)); }
  bool OneIn(int n) { return Below(n) == 0; }

  static int IndexOf(int bank, int local) { return bank * kPerBank + local; }
  bool IsCodeBank(int bank) const {
    return bank == 0 || std::ranges::count(layout_.code_banks, bank) > 0;
  }
  // A register of the CPU's, as code with its data bank at its code reaches it: on a HiROM board
  // through bank $00.
  std::string Register(int address) const {
    return Format(layout_.hirom ? "f:$%06X" : "$%04X", address);
  }
  // The number of a code bank in the names of its stubs, from $80.
  int BankName(int bank) const { return 0x80 + layout_.code_banks[bank]; }
  static std::string Name(int index) { return Format("R%02d", index); }
  std::string Label() { return Format("%s_%d", Name(current_).c_str(), labels_++); }
  void Line(const std::string& text) { out_ += "  " + text + "\n"; }
  std::string Var() { return Format("Vars + %d", Below(kVariables)); }
  std::string Word() { return Format("Words + %d", 2 * Below(kWords)); }

  // Two routines of each layer in each bank, the top layer's and some others far; each routine
  // below the top is called by one of the layer above, in its bank where it is near.
  void Plan() {
    for (int bank = 0; bank < kCodeBanks; ++bank)
      for (int local = 0; local < kPerBank; ++local) {
        const int layer = local / 2;
        const bool far = layer == kLayers - 1 || OneIn(2);
        const bool index8 = !far && OneIn(3), wide = layer < kLayers - 1 && OneIn(4);
        const bool spawned = far && !wide && layer < kLayers - 1 && OneIn(3);
        routines_.push_back({bank, layer, far, index8, wide, spawned, {}});
      }
    // Some that would be actors are called by the event script instead; one at least, and one at
    // least is still an actor.
    const auto may_be_unnamed = [](const Routine& routine) {
      return routine.far && !routine.wide && routine.layer < kLayers - 1;
    };
    for (Routine& routine : routines_)
      if (routine.spawned && OneIn(3)) routine.spawned = false, routine.scripted = true;
    if (std::ranges::none_of(routines_, &Routine::scripted))
      for (Routine& routine : routines_)
        if (may_be_unnamed(routine)) {
          routine.spawned = false, routine.scripted = true;
          break;
        }
    if (std::ranges::none_of(routines_, &Routine::spawned))
      for (Routine& routine : routines_)
        if (may_be_unnamed(routine) && !routine.scripted) {
          routine.spawned = true;
          break;
        }
    for (int index = 0; index < kRoutines; ++index)
      if (routines_[index].spawned) kinds_.push_back(index);
    for (int index = 0; index < kRoutines; ++index) {
      const Routine& routine = routines_[index];
      if (routine.layer == kLayers - 1 || routine.scripted) continue;
      const int local = 2 * (routine.layer + 1) + Below(2);
      const int bank = routine.far ? Below(kCodeBanks) : routine.bank;
      routines_[IndexOf(bank, local)].callees.push_back(index);
    }
    // And now and then one more, that is reached otherwise too.
    for (Routine& routine : routines_) {
      if (routine.layer == 0 || !OneIn(2)) continue;
      const int below = 2 * (routine.layer - 1) + Below(2);
      const int other = IndexOf(OneIn(2) ? routine.bank : Below(kCodeBanks), below);
      if (routines_[other].Unnamed()) continue;
      if (routines_[other].far || routines_[other].bank == routine.bank)
        routine.callees.push_back(other);
    }
  }

  // The near routines of `routine`'s bank in the layer below it entered with the widths of
  // `callee`, for a table that leads to either.
  std::vector<int> Siblings(const Routine& routine, int callee) const {
    std::vector<int> found;
    for (int local = 2 * (routine.layer - 1); local < 2 * routine.layer; ++local) {
      const int other = IndexOf(routine.bank, local);
      if (!routines_[other].far && SameWidths(routines_[other], routines_[callee]))
        found.push_back(other);
    }
    return found;
  }

  // A table of `entries` near words in the code, less `minus`, the callee among them.
  // Four entries picked from `entries`, one of them `callee`, which no other way reaches.
  std::string NearTable(const std::string& label, const std::vector<int>& entries, int callee,
                        int minus) {
    std::array<int, 4> picked;
    for (int i = 0; i < 4; ++i) picked[i] = entries[(i + Below(2)) % entries.size()];
    if (std::ranges::find(picked, callee) == picked.end()) picked.back() = callee;
    std::string text = label + ":\n";
    for (const int entry : picked)
      text += Format("  .addr .loword(%s%s)\n", Name(entry).c_str(), minus ? "-1" : "");
    return text;
  }

  // Four long words to far routines of `callee`'s layer, `callee` among them.
  std::string FarTable(int callee) {
    std::vector<int> layer;
    for (int index = 0; index < kRoutines; ++index)
      if (routines_[index].far && !routines_[index].Unnamed() &&
          routines_[index].layer == routines_[callee].layer &&
          SameWidths(routines_[index], routines_[callee]))
        layer.push_back(index);
    std::string text;
    const int at = Below(4);
    for (int i = 0; i < 4; ++i)
      text +=
          Format("  .faraddr %s\n", Name(i == at ? callee : layer[Below(layer.size())]).c_str());
    return text;
  }

  // Two bits of a variable, doubled, in X, under the accumulator's width.
  void IndexFromVariable(bool wide) {
    Line("lda " + Var());
    if (!wide) Line("rep #$20");
    Line("and #$0003");
    Line("asl");
    Line("tax");
    if (!wide) Line("sep #$20");
  }

  static bool SameWidths(const Routine& one, const Routine& other) {
    return one.wide == other.wide && one.index8 == other.index8;
  }
  static std::string Directives(const Routine& routine) {
    return Format(".a%d\n  .i%d", routine.wide ? 16 : 8, routine.index8 ? 8 : 16);
  }

  // Sets `callee`'s widths inside PHP where they differ from `routine`'s; true where it did.
  bool EnterWidths(const Routine& routine, const Routine& callee) {
    if (SameWidths(routine, callee)) return false;
    Line("php");
    const int accumulator = routine.wide != callee.wide ? 0x20 : 0;
    const int index = routine.index8 != callee.index8 ? 0x10 : 0;
    const int narrowed = (callee.wide ? 0 : accumulator) | (callee.index8 ? index : 0);
    const int widened = (accumulator | index) & ~narrowed;
    if (narrowed) Line(Format("sep #$%02X", narrowed));
    if (widened) Line(Format("rep #$%02X", widened));
    return true;
  }
  void LeaveWidths(const Routine& routine, bool entered) {
    if (!entered) return;
    Line("plp");
    Line(Directives(routine));
  }

  void Arithmetic() {
    const std::string target = Var();
    Line("lda " + Var());
    switch (Below(5)) {
      case 0:
        Line("clc");
        Line(Format("adc #$%02X", Below(0x100)));
        break;
      case 1:
        Line("sec");
        Line("sbc " + Var());
        break;
      case 2: Line(Format("eor #$%02X", Below(0x100))); break;
      case 3:
        Line("asl");
        Line("adc " + Var());
        break;
      default:
        Line("lsr");
        Line(Format("ora #$%02X", Below(0x100)));
        break;
    }
    Line("sta " + target);
  }

  void Statement(const Routine& routine) {
    const std::string target = Var();
    switch (Below(7)) {
      case 0:
      case 1: return Arithmetic();
      case 2: {  // Adds up a table among the pictures.
        const std::string loop = Label();
        Line(Format("ldx #%d", 4 + Below(12)));
        out_ += loop + ":\n";
        Line(Format("lda f:Table%d - 1,x", Below(kDataTables)));
        Line("clc");
        Line("adc " + target);
        Line("sta " + target);
        Line("dex");
        return Line("bne " + loop);
      }
      case 3: {  // Walks a string up to its end, among the text or one of its own after its code.
        const std::string loop = Label(), done = Label();
        std::string text = Format("f:Text%d", Below(kTexts));
        if (OneIn(2)) {
          text = Label();
          tables_ += Text(text);
          text = ".loword(" + text + ")";
        }
        Line("ldx #0");
        out_ += loop + ":\n";
        Line(Format("lda %s,x", text.c_str()));
        Line("beq " + done);
        Line("eor " + target);
        Line("rol");
        Line("sta " + target);
        Line("inx");
        Line("bra " + loop);
        out_ += done + ":\n";
        return;
      }
      case 4: {  // A word's worth, inside PHP and PLP.
        Line("php");
        Line("rep #$20");
        Line("lda " + Word());
        Line("clc");
        Line(Format("adc #$%04X", Below(0x10000)));
        if (OneIn(2)) Line("xba");
        Line("sta " + Word());
        Line("plp");
        return Line(routine.index8 ? ".a8\n  .i8" : ".a8\n  .i16");
      }
      case 5: {  // The multiplier.
        Line("lda " + Var());
        Line("sta " + Register(0x4202));
        Line("lda " + Var());
        Line("sta " + Register(0x4203));
        Line("nop");
        Line("nop");
        Line("nop");
        Line("nop");
        Line("lda " + Register(0x4216));
        Line("eor " + Register(0x4217));
        return Line("sta " + target);
      }
      default: {  // Two bytes to the bank's helper, written after the call.
        Line(Format("jsr Arguments%02X", BankName(routine.bank)));
        return Line(Format(".byte $%02X, $%02X", Below(0x100), Below(0x100)));
      }
    }
  }

  // Calls a near `callee` in one of the ways that the bank's code reaches its own routines.
  void NearCall(const Routine& routine, int callee) {
    const std::string name = Name(callee);
    const std::vector<int> siblings = Siblings(routine, callee);
    const bool entered = EnterWidths(routine, routines_[callee]);
    const bool wide = routines_[callee].wide;
    const char* const w = wide ? "W" : "";
    const int bank = BankName(routine.bank);
    switch (Below(8)) {
      case 0: Line("jsr " + name); break;
      case 1: {  // A vector set a byte at a time, or as a word.
        const bool high_first = OneIn(2);
        if (wide) {
          Line(Format("lda #.loword(%s)", name.c_str()));
          Line("sta NearVec");
          Line(Format("jsr GoNear%02X", bank));
          break;
        }
        if (high_first) Line(Format("lda #>%s", name.c_str())), Line("sta NearVec+1");
        Line(Format("lda #<%s", name.c_str()));
        Line("sta NearVec");
        if (!high_first) Line(Format("lda #>%s", name.c_str())), Line("sta NearVec+1");
        Line(Format("jsr GoNear%02X", bank));
        break;
      }
      case 2: {  // JSR (table,X).
        const std::string table = Label();
        IndexFromVariable(wide);
        Line(Format("jsr (.loword(%s),x)", table.c_str()));
        tables_ += NearTable(table, siblings, callee, 0);
        break;
      }
      case 3: {  // A switch, by JMP (table,X).
        const std::string go = Label(), table = Label();
        IndexFromVariable(wide);
        Line("jsr " + go);
        tables_ +=
            go + ":\n  jmp (.loword(" + table + "),x)\n" + NearTable(table, siblings, callee, 0);
        break;
      }
      case 4: {  // An RTS to an entry pushed from a table, as a word or by halves.
        const std::string go = Label(), table = Label();
        IndexFromVariable(wide);
        Line("jsr " + go);
        tables_ +=
            (wide ? Format("%s:\n  lda .loword(%s),x\n  pha\n  rts\n", go.c_str(), table.c_str())
                  : Format("%s:\n  lda .loword(%s+1),x\n  pha\n  lda .loword(%s),x\n  pha\n  rts\n",
                           go.c_str(), table.c_str(), table.c_str())) +
            NearTable(table, siblings, callee, 1);
        break;
      }
      default: {  // A table of words copied to the vector, a byte at a time or as a word.
        const std::string table = Label();
        IndexFromVariable(wide);
        Line(Format("lda .loword(%s),x", table.c_str()));
        Line("sta NearVec");
        if (!wide) {
          Line(Format("lda .loword(%s+1),x", table.c_str()));
          Line("sta NearVec+1");
        }
        Line(Format("jsr GoNear%02X", bank));
        tables_ += NearTable(table, siblings, callee, 0);
        break;
      }
      case 6: {  // A call to the bank's dispatcher, the table after it.
        const std::string go = Label(), table = Label();
        Line("lda " + Var());
        Line("jsr " + go);
        tables_ += Format("%s:\n  jsr Dispatch%s%02X\n", go.c_str(), w, bank) +
                   NearTable(table, siblings, callee, 0);
        break;
      }
      case 7: {  // The same through the kernel's dispatcher, by a long call.
        const std::string go = Label(), table = Label();
        Line("lda " + Var());
        Line("jsr " + go);
        tables_ += Format("%s:\n  jsl DispatchNear%s\n", go.c_str(), w) +
                   NearTable(table, siblings, callee, 0);
        break;
      }
    }
    LeaveWidths(routine, entered);
  }

  // Calls a far `callee`, which takes 16-bit index registers, from any bank.
  void FarCall(const Routine& routine, int callee) {
    const std::string name = Name(callee);
    const bool entered = EnterWidths(routine, routines_[callee]);
    const bool wide = routines_[callee].wide;
    switch (Below(4)) {
      case 0: Line("jsl " + name); break;
      case 1: {  // A long vector set a byte at a time, or a word and its bank, the bank first.
        Line(Format("lda #^%s", name.c_str()));
        Line("sta LongVec+2");
        if (!wide) Line(Format("lda #>%s", name.c_str())), Line("sta LongVec+1");
        Line(Format(wide ? "lda #.loword(%s)" : "lda #<%s", name.c_str()));
        Line("sta LongVec");
        Line("jsl GoLong");
        break;
      }
      default: {  // The return pushed, then the routine, and an RTL to it.
        const std::string back = Label();
        Line("phk");
        Line(Format("pea .loword(%s-1)", back.c_str()));
        if (wide) Line("sep #$20");
        Line(Format("lda #^%s", name.c_str()));
        Line("pha");
        if (wide) Line("rep #$20");
        Line(Format("pea .loword(%s-1)", name.c_str()));
        Line("rtl");
        out_ += back + ":\n";
        break;
      }
      case 3: {  // A long call to the bank's dispatcher, a table of long words after it.
        const std::string go = Label();
        Line("lda " + Var());
        Line("jsl " + go);
        tables_ += Format("%s:\n  jsl DispatchFar%s%02X\n", go.c_str(), wide ? "W" : "",
                          BankName(routine.bank)) +
                   FarTable(callee);
        break;
      }
    }
    LeaveWidths(routine, entered);
  }

  // Puts a spawned `callee` in the actor's slot that a variable picks, its address a byte at a
  // time into three arrays, in any order, or its kind's number into a fourth: the kernel runs it
  // from then on. The slot is in X and the arrays reached by long addresses, or in Y with the data
  // bank set to work RAM's.
  void Spawn(const Routine& routine, int callee) {
    const std::string name = Name(callee);
    const bool by_y = OneIn(2), by_kind = OneIn(3);
    if (routine.wide) Line("sep #$20");
    Line("lda " + Var());
    Line("rep #$20");
    Line(Format("and #$%04X", kActors - 1));
    Line(by_y ? "tay" : "tax");
    Line("sep #$20");
    if (by_y) {
      Line("phb");
      Line("lda #$7E");
      Line("pha");
      Line("plb");
    }
    if (by_kind) {  // Its kind's number instead, plus one, whose record the kernel reads.
      const auto kind = std::ranges::find(kinds_, callee) - kinds_.begin();
      Line(Format("lda #%d", static_cast<int>(kind) + 1));
      Line(by_y ? "sta ActorKind,y" : "sta f:ActorKind,x");
    } else {
      std::array<std::pair<const char*, const char*>, 3> bytes = {
          {{"<", "ActorLo"}, {">", "ActorHi"}, {"^", "ActorBank"}}};
      std::swap(bytes[Below(3)], bytes[2]);
      std::swap(bytes[0], bytes[Below(2)]);
      for (const auto& [part, array] : bytes) {
        Line(Format("lda #%s%s", part, name.c_str()));
        Line(Format(by_y ? "sta %s,y" : "sta f:%s,x", array));
      }
    }
    if (by_y) Line("plb");
    if (routine.wide) Line("rep #$20");
  }

  void WriteRoutine(int index) {
    current_ = index;
    labels_ = 0;
    out_.clear();
    tables_.clear();
    const Routine& routine = routines_[index];
    out_ += Name(index) + ":\n";
    out_ += Format(".a%d\n.i%d\n", routine.wide ? 16 : 8, routine.index8 ? 8 : 16);
    if (routine.far) {
      Line("phb");
      Line("phk");
      Line("plb");
    }
    const int statements = 2 + Below(3);
    // The last callee, where it takes the same widths and returns the same way, may be jumped to
    // at the end instead, and return to this routine's caller.
    const int last = routine.callees.empty() ? -1 : routine.callees.back();
    const bool tail = last >= 0 && !routines_[last].Unnamed() &&
                      SameWidths(routine, routines_[last]) && routines_[last].far == routine.far &&
                      OneIn(2);
    const size_t called = routine.callees.size() - (tail ? 1 : 0);
    size_t next = 0;
    for (int i = 0; i < statements || next < called; ++i) {
      if (i < statements) {
        // What the routine does of its own, with an 8-bit accumulator.
        if (routine.wide) Line("sep #$20");
        Statement(routine);
        if (routine.wide) Line("rep #$20");
      }
      if (next < called) {
        const int callee = routine.callees[next++];
        if (routines_[callee].spawned)
          Spawn(routine, callee);
        else if (routines_[callee].far)
          FarCall(routine, callee);
        else
          NearCall(routine, callee);
      }
    }
    // Folds a byte into the bank's checksum, which stays odd once a routine of the bank has run.
    Line("php");
    Line("rep #$20");
    Line(Format("lda Checks + %d", 2 * routine.bank));
    Line("asl");
    Line(Format("adc #$%04X", index * 0x0101 + 1));
    Line("eor " + Word());
    Line("ora #$0001");
    Line(Format("sta Checks + %d", 2 * routine.bank));
    Line("plp");
    if (routine.far) Line("plb");
    if (tail)
      Line((routine.far ? "jml " : "jmp ") + Name(last));
    else
      Line(routine.far ? "rtl" : "rts");
    out_ += tables_ + "\n";
    banks_[layout_.code_banks[routine.bank]] += out_;
  }

  enum class Call { kNear, kLong };

  // The kernel's loop over the actors, which calls each one's update by a long call through
  // LongVec.
  std::string ActorUpdates() const {
    const char index = actors_by_y_ ? 'y' : 'x';
    std::string text =
        Format(".a8\n.i16\nUpdateActors:\n  ld%c #ActorHi - ActorLo - 1\n@next:\n", index);
    // A byte of the slot's to its place in the vector, tested for zero between where `tested`.
    const auto copy = [&](const char* array, const char* to, bool tested = false) {
      text += Format("  lda %s,%c\n%s  sta %s\n", array, index, tested ? "  beq @none\n" : "", to);
    };
    if (actors_tested_first_) copy("ActorBank", "LongVec+2", true);
    copy("ActorLo", "LongVec");
    copy("ActorHi", "LongVec+1");
    if (!actors_tested_first_) copy("ActorBank", "LongVec+2"), text += "  beq @none\n";
    text += Format("  ph%c\n  jsl GoLong\n  pl%c\n", index, index);
    text += "  rep #$20\n  inc ActorRuns\n  sep #$20\n";
    text += Format("@none:\n  de%c\n  bpl @next\n  rts\n\n", index);
    // The actors of a kind: the long pointer at +2 of the kind's record of six bytes.
    text += ".a8\n.i16\nUpdateKinds:\n  ldx #ActorKind - ActorBank - 1\n@next:\n";
    text += "  lda ActorKind,x\n  beq @none\n  phx\n  dec a\n  rep #$20\n  and #$00FF\n";
    text += kinds_by_sum_ ? "  asl\n  sta KindIndex\n  asl\n  adc KindIndex\n"
                          : "  sta KindIndex\n  asl\n  adc KindIndex\n  asl\n";
    text += "  tay\n  sep #$20\n";
    text += "  lda KindTable + 2,y\n  sta LongVec\n  lda KindTable + 3,y\n  sta LongVec+1\n";
    text += "  lda KindTable + 4,y\n  sta LongVec+2\n  jsl GoLong\n  plx\n";
    text += "  rep #$20\n  inc ActorRuns\n  sep #$20\n";
    text += "@none:\n  dex\n  bpl @next\n  rts\n\nKindTable:\n";
    for (const int kind : kinds_)
      text += Format("  .byte $%02X, $%02X\n  .faraddr %s\n  .byte $%02X\n", 16 + kind,
                     kind * 7 & 0xFF, Name(kind).c_str(), kind ^ 0x5A);
    return text + "\n";
  }

  // What each code bank has of its own: the jump through the near vector, the helper that takes
  // two bytes after its call, and the dispatchers that take a table after theirs.
  static std::string Stubs(int bank) {
    return Format(R"(GoNear%02X:
  jmp (NearVec)

; Adds the first byte after the call to Vars and eors the second into Vars + 1, and returns past
; them, under whichever width of index it was called with.
Arguments%02X:
  php
  rep #$30
  lda 2,s
  sta Ptr
  clc
  adc #2
  sta 2,s
  sep #$20
  phk
  pla
  sta Ptr+2
  ldy #1
  lda [Ptr],y
  clc
  adc Vars
  sta Vars
  iny
  lda [Ptr],y
  eor Vars + 1
  sta Vars + 1
  plp
  rts

)",
                  0x80 + bank, 0x80 + bank) +
           Dispatchers(Format("Dispatch%%s%02X", 0x80 + bank), Call::kNear, 2) +
           Dispatchers(Format("DispatchFar%%s%02X", 0x80 + bank), Call::kLong, 3);
  }

  // The dispatcher for callers with an 8-bit accumulator, and the one, its name with a W, for
  // callers with a 16-bit one, from a name with %s where the W goes.
  static std::string Dispatchers(const std::string& name, Call call, int size) {
    return Dispatcher(Format(name.c_str(), ""), call, size, false) +
           Dispatcher(Format(name.c_str(), "W"), call, size, true);
  }

  // A dispatcher, which jumps under the widths that it was called with to the routine that A's two
  // low bits pick from the table after its call, of `size` bytes an entry, near ones in the
  // caller's bank; the routine returns to the caller's caller. It drops the return address under
  // the caller's widths, `wide` for a 16-bit accumulator.
  static std::string Dispatcher(const std::string& name, Call call, int size, bool wide) {
    const bool long_call = call == Call::kLong;
    std::string text = Format("%s:\n  php\n  rep #$30\n  and #$0003\n", name.c_str());
    text += size == 3 ? "  sta Ptr\n  asl\n  adc Ptr\n" : "  asl\n";
    text += "  sec\n  adc 2,s\n  sta Ptr\n  sep #$20\n";
    text += long_call ? "  lda 4,s\n" : "  phk\n  pla\n";
    text += "  sta Ptr+2\n";
    if (long_call && size == 2) text += "  sta LongVec+2\n";
    text += Format("  rep #$20\n  lda [Ptr]\n  sta %s\n", long_call ? "LongVec" : "NearVec");
    if (size == 3) text += "  inc Ptr\n  inc Ptr\n  sep #$20\n  lda [Ptr]\n  sta LongVec+2\n";
    text += "  plp\n";
    if (wide)
      text += long_call ? "  pla\n  sep #$20\n  pla\n  rep #$20\n" : "  pla\n";
    else
      text += long_call ? "  pla\n  pla\n  pla\n" : "  pla\n  pla\n";
    text += long_call ? "  jml [LongVec]\n\n" : "  jmp (NearVec)\n\n";
    return text;
  }

  // The event script, in one data bank: scenes of a few ops that set or add to variables or call
  // the routines that only it calls, each scene ending in a wait of a few frames; at the end the
  // script starts again, or jumps back to a scene.
  std::string Script() {
    enum Op { kEnd, kWait, kCall, kSet, kAdd, kJump };
    std::vector<int> scripted;
    for (int index = 0; index < kRoutines; ++index)
      if (routines_[index].scripted) scripted.push_back(index);
    std::string text = "Script:\n";
    const int scenes = 6 + Below(6);
    for (int scene = 0; scene < scenes; ++scene) {
      text += Format("Script_%d:\n", scene);
      for (int op = Below(3); op >= 0; --op) {
        if (OneIn(2) || scene < static_cast<int>(scripted.size())) {
          const int callee = scene < static_cast<int>(scripted.size())
                                 ? scripted[scene]
                                 : scripted[Below(scripted.size())];
          text += Format("  .byte %d\n  .faraddr %s\n", kCall, Name(callee).c_str());
        } else {
          text += Format("  .byte %d, %d, $%02X\n", OneIn(2) ? kSet : kAdd, Below(kVariables),
                         Below(0x100));
        }
      }
      text += Format("  .byte %d, %d\n", kWait, 1 + Below(4));
    }
    if (OneIn(2)) return text + Format("  .byte %d\n", kEnd);
    return text + Format("  .byte %d\n  .addr .loword(Script_%d)\n", kJump, Below(scenes));
  }

  std::string Text(const std::string& label) {
    static constexpr std::array kWords = {"THE ",  "KING ",  "SWORD ", "OF ",   "NORTH ",
                                          "GATE ", "FIRE ",  "IS ",    "OPEN ", "YOU ",
                                          "HAVE ", "FOUND ", "A ",     "KEY ",  "TOWER "};
    std::string text = label + ":\n  .byte \"";
    for (int i = 3 + Below(6); i > 0; --i) text += kWords[Below(kWords.size())];
    return text + "\", 0\n";
  }

  // The data banks: pictures, and between them the tables and the text that the routines read,
  // and the main loop's table of the top layer.
  void WriteData() {
    std::vector<std::string> pieces;
    for (int table = 0; table < kDataTables; ++table) {
      std::string text = Format("Table%d:\n  .byte ", table);
      for (int i = 0; i < 16; ++i) text += Format(i ? ", $%02X" : "$%02X", Below(0x100));
      pieces.push_back(text + "\n");
    }
    for (int text = 0; text < kTexts; ++text) pieces.push_back(Text(Format("Text%d", text)));
    pieces.push_back(Script());
    std::string top = "TopRoutines:\n";
    for (int slot = 0; slot < 16; ++slot)
      top +=
          Format("  .dword %s\n",
                 Name(IndexOf(slot % kCodeBanks, 2 * (kLayers - 1) + slot / kCodeBanks)).c_str());
    pieces.push_back(top);
    pictures_.SpreadOver(banks_, data_banks_, pieces);
  }

  static constexpr const char* kKernel =
      R"(; Generated: a large game written by hand in assembly.
.p816
.smart
.include "native.inc"

; Work RAM, on the direct page at $0000.
Frame      = $00                ; word: frames counted by the NMI handler
NmiFlag    = $02                ; byte: set by the NMI handler, cleared by the main loop
Pad        = $04                ; word: the first pad, as auto-read
Rounds     = $06                ; word: rounds of the main loop
FrameVec   = $08                ; word: the frame's work, in bank $80
NearVec    = $0A                ; word: what a bank's GoNear jumps to, in that bank
LongVec    = $0C                ; long: what GoLong jumps to
Ptr        = $10                ; long: the bytes after a call to a bank's helper
Seed       = $14                ; word: the random numbers' shift register
RandomSum  = $16                ; word: the random numbers added up
Phase      = $18                ; byte: the NMI's phase, doubled
FrameTimer = $19                ; byte: frames left of the frame's work
NmiVars    = $1A                ; 6 bytes: what the frame's work and the phases change
Vars       = $20                ; 16 bytes: what the routines change
Words      = $30                ; 8 words
Checks     = $40                ; 8 words: a checksum for each code bank
ObjChecks  = $50                ; word: what the objects' updates add up
WorkDone   = $52                ; word: frames of work done, each piece a bit
IrqVec     = $54                ; word: the IRQ's work, in bank $80
IrqLine    = $56                ; word: the line of the timer's next IRQ
IrqDot     = $58                ; word: and its dot
IrqCount   = $5A                ; word: IRQs taken
IrqMix     = $5C                ; word: what the IRQ's work adds up
ActorRuns  = $5E                ; word: the actors' updates run
KindIndex  = $60                ; word: the record of the actor's kind in hand, in KindTable
ScriptPtr  = $62                ; long: the event script's next op
ScriptWait = $65                ; byte: frames left before the script goes on
ScriptOps  = $66                ; word: the script's ops run
ScriptCalls = $68               ; word: the routines that the script called
ObjHandler = $0300              ; 8 words: each object's update, in bank $80
ObjX       = $0310              ; 8 bytes, a word apart
ObjY       = $0320
ObjTimer   = $0330
ActorLo    = $0340              ; 8 bytes: each actor's update, the routine's address a byte at a
ActorHi    = $0348              ; time, none while its bank is zero
ActorBank  = $0350
ActorKind  = $0358              ; 8 bytes: an actor's kind, whose update KindTable holds, plus one
NmiJump    = $0360              ; 4 bytes: JML to the NMI's handler, where the vector leads there
IrqJump    = $0364              ; 4 bytes: the same for the IRQ's
RamEnd     = $0368
ObjCount   = 8

FastHeader "BIG ASM GAME         ", $30, $00, $0A, $00, IrqVector

.segment "BANK00"
.a16
.i16
ResetVector:
  jml Reset
Reset:
  EnterNativeModeFast
  ClearWords $00, RamEnd
  sep #$20
  .a8
  lda #$E1
  sta Seed
  lda #$AC
  sta Seed+1
  lda #<FrameScroll
  sta FrameVec
  lda #>FrameScroll
  sta FrameVec+1
  lda #<IrqCounts
  sta IrqVec
  lda #>IrqCounts
  sta IrqVec+1
  lda #100
  sta IrqLine
  sta $4209                     ; VTIME
  stz $420A
  stz $4207                     ; HTIME
  stz $4208
  jsr SpawnObjects
  jsr OpEnd
  lda #$B1                      ; NMI, the timer's IRQ at a line and a dot, the pads' auto-read
  sta $4200
  cli

MainLoop:
  sep #$20
  rep #$10
  .a8
  .i16
@wait:
  lda NmiFlag
  beq @wait
  stz NmiFlag
  rep #$20
  inc Rounds
  sep #$20
  jsr UpdateObjects
  jsr UpdateActors
  jsr UpdateKinds
  jsr RunScript
  ldy #0
@call:
  phy
  tya
  asl
  asl
  adc Rounds
  adc Pad+1
  rep #$20
  and #$000F
  asl
  asl
  tax
  sep #$20
  lda f:TopRoutines,x
  sta LongVec
  lda f:TopRoutines+1,x
  sta LongVec+1
  lda f:TopRoutines+2,x
  sta LongVec+2
  jsl GoLong
  ply
  iny
  cpy #3
  bne @call
  lda #$00
  sta $2121
  lda Checks
  sta $2122
  lda Checks+1
  and #$7F
  sta $2122
  jmp MainLoop

GoLong:
  jml [LongVec]

; The event script's ops, one after another, until one waits for frames, or the script ends and
; starts again the frame after.
RunScript:
  lda ScriptWait
  beq ScriptOp
  dec ScriptWait
  rts
ScriptOp:
  rep #$20
  inc ScriptOps
  lda [ScriptPtr]
  and #$00FF
  asl
  tax
  sep #$20
  jmp (.loword(ScriptTable),x)

ScriptTable:
  .addr .loword(OpEnd), .loword(OpWait), .loword(OpCall), .loword(OpSet), .loword(OpAdd)
  .addr .loword(OpJump)

OpEnd:
  lda #<Script
  sta ScriptPtr
  lda #>Script
  sta ScriptPtr+1
  lda #^Script
  sta ScriptPtr+2
  rts

OpWait:
  ldy #1
  lda [ScriptPtr],y
  sta ScriptWait
  lda #2
  jmp ScriptAdvance

; Calls the routine at the long pointer after the op.
OpCall:
  ldy #1
  lda [ScriptPtr],y
  sta LongVec
  iny
  lda [ScriptPtr],y
  sta LongVec+1
  iny
  lda [ScriptPtr],y
  sta LongVec+2
  lda #4
  jsr ScriptAdvance
  jsl GoLong
  rep #$20
  inc ScriptCalls
  sep #$20
  jmp ScriptOp

; Sets, or adds to, the variable that the byte after the op numbers, by the byte after that.
OpSet:
  jsr ScriptVariable
  sta Vars,x
  bra ScriptSkip3
OpAdd:
  jsr ScriptVariable
  clc
  adc Vars,x
  sta Vars,x
ScriptSkip3:
  lda #3
  jsr ScriptAdvance
  jmp ScriptOp

; The variable's number in X, the value in A.
ScriptVariable:
  ldy #1
  lda [ScriptPtr],y
  rep #$20
  and #$000F
  tax
  sep #$20
  iny
  lda [ScriptPtr],y
  rts

; Goes on at the place in the script's bank that the word after the op gives.
OpJump:
  ldy #1
  rep #$20
  lda [ScriptPtr],y
  sta ScriptPtr
  sep #$20
  jmp ScriptOp

; Moves the script on by A's bytes.
ScriptAdvance:
  rep #$20
  and #$00FF
  clc
  adc ScriptPtr
  sta ScriptPtr
  sep #$20
  rts

; Every object walks; each starts a little later than the one before.
SpawnObjects:
  ldx #2 * ObjCount - 2
@next:
  rep #$20
  lda #.loword(ObjWalk)
  sta ObjHandler,x
  sep #$20
  txa
  sta ObjX,x
  asl
  adc #4
  sta ObjTimer,x
  stz ObjY,x
  dex
  dex
  bpl @next
  rts

UpdateObjects:
  ldx #2 * ObjCount - 2
@next:
  jsr (ObjHandler,x)
  dex
  dex
  bpl @next
  rts

; The objects' updates, each with its object at X, which move it on to the next.
ObjWalk:
  inc ObjX,x
  lda ObjX,x
  clc
  adc ObjChecks
  sta ObjChecks
  dec ObjTimer,x
  bne @done
  lda #10
  sta ObjTimer,x
  rep #$20
  lda #.loword(ObjJump)
  sta ObjHandler,x
  sep #$20
@done:
  rts

ObjJump:
  dec ObjY,x
  dec ObjY,x
  lda ObjY,x
  eor ObjChecks+1
  sta ObjChecks+1
  dec ObjTimer,x
  bne @done
  lda #10
  sta ObjTimer,x
  rep #$20
  lda #.loword(ObjFall)
  sta ObjHandler,x
  sep #$20
@done:
  rts

ObjFall:
  inc ObjY,x
  inc ObjY,x
  dec ObjTimer,x
  bne @done
  lda Pad
  and #$80                      ; A makes it wait before it walks again
  rep #$20
  beq @walk
  lda #.loword(ObjRest)
  bra @set
@walk:
  lda #.loword(ObjWalk)
@set:
  sta ObjHandler,x
  sep #$20
  lda #16
  sta ObjTimer,x
@done:
  rts

ObjRest:
  lda ObjChecks
  rol
  sta ObjChecks
  dec ObjTimer,x
  bne @done
  lda #6
  sta ObjTimer,x
  rep #$20
  lda #.loword(ObjWalk)
  sta ObjHandler,x
  sep #$20
@done:
  rts

Nmi:
  SaveForHandler
  lda $4210                     ; acknowledges the NMI
  rep #$10
@autoread:
  lda $4212                     ; HVBJOY
  lsr
  bcs @autoread
  lda $4218
  sta Pad
  lda $4219
  sta Pad+1
  ; The random numbers: a shift register of sixteen bits, a byte at a time, added up.
  lsr Seed+1
  ror Seed
  bcc @same
  lda Seed+1
  eor #$B4
  sta Seed+1
@same:
  lda Seed
  clc
  adc RandomSum
  sta RandomSum
  lda RandomSum+1
  adc #0
  sta RandomSum+1
  jsr DoFrame
  rep #$20
  lda Phase
  and #$00FF
  tax
  sep #$20
  jmp (.loword(Phases),x)
NmiDone:
  rep #$20
  inc Frame
  MoveTimerIrq IrqLine, IrqDot, 37, 91, 200
  sep #$20
  lda #$01
  sta NmiFlag
  RestoreAfterHandler
  rti

.a8
.i16
DoFrame:
  jmp (FrameVec)

Phases:
  .addr .loword(PhaseBright), .loword(PhaseScroll), .loword(PhaseColour), .loword(PhaseScroll)

PhaseBright:
  lda #$0F
  sta $2100
  lda #2
  sta Phase
  jmp NmiDone

PhaseScroll:
  lda NmiVars
  sta $210D                     ; BG1HOFS
  stz $210D
  lda Phase
  inc
  inc
  and #$06
  sta Phase
  jmp NmiDone

PhaseColour:
  lda NmiVars+1
  and #$1F
  sta $2132                     ; COLDATA
  lda #6
  sta Phase
  jmp NmiDone

; The frame's work, each piece for a while, which then hands over to the next.
FrameScroll:
  lda #$01
  tsb WorkDone
  inc NmiVars
  lda NmiVars
  eor Seed
  sta NmiVars+2
  dec FrameTimer
  bpl @stay
  lda #20
  sta FrameTimer
  lda #>FrameFade
  sta FrameVec+1
  lda #<FrameFade
  sta FrameVec
@stay:
  rts

FrameFade:
  lda #$02
  tsb WorkDone
  lda NmiVars+1
  clc
  adc #3
  sta NmiVars+1
  dec FrameTimer
  bpl @stay
  lda #12
  sta FrameTimer
  php
  sep #$10
  ldx #<FrameCount
  ldy #>FrameCount
  stx FrameVec
  sty FrameVec+1
  plp
@stay:
  rts

FrameCount:
  lda #$04
  tsb WorkDone
  lda Pad
  ora Pad+1
  beq @idle
  inc NmiVars+3
@idle:
  dec FrameTimer
  bpl @stay
  lda #30
  sta FrameTimer
  lda #<FrameScroll
  sta FrameVec
  lda #>FrameScroll
  sta FrameVec+1
@stay:
  rts

; The timer's IRQ, once a frame on a line and a dot that the NMI handler moves on: it runs its work
; through a vector that each piece of it moves on.
Irq:
  SaveForHandler
  lda $4211                     ; acknowledges the IRQ
  jsr DoIrq
  RestoreAfterHandler
  rti

.a8
.i16
DoIrq:
  jmp (IrqVec)

IrqCounts:
  Count8 IrqCount
  lda #<IrqMixes
  sta IrqVec
  lda #>IrqMixes
  sta IrqVec+1
  rts

IrqMixes:
  Count8 IrqCount
  lda IrqMix
  clc
  adc Seed
  sta IrqMix
  lda #<IrqCounts
  sta IrqVec
  lda #>IrqCounts
  sta IrqVec+1
  rts

Ignore:
  rti

NmiVector:
  jml Nmi

IrqVector:
  jml Irq

)";

  std::mt19937 random_{0x3043};
  std::vector<Routine> routines_;
  std::vector<int> data_banks_;
  std::vector<std::string> banks_;
  const Layout& layout_;
  GeneratedPictures pictures_;
  std::string out_, tables_;
  int current_ = 0, labels_ = 0;
  bool sleeps_ = false;  // Whether the main loop waits by WAI.
  // How the kernel walks the actors: by Y rather than X; testing a slot's bank before it copies
  // the address to the long vector, rather than in the vector after.
  bool actors_by_y_ = false, actors_tested_first_ = false;
  // Whether the kernel finds a kind's record of six bytes as 2k + 4k, rather than as 3k doubled.
  bool kinds_by_sum_ = false;
  bool vectors_in_ram_ = false;  // Whether the interrupts go through jumps in work RAM.
  std::vector<int> kinds_;       // The spawned routines, by the number of their kind.
};

}  // namespace

int main(int argc, char** argv) { return GenerateCartridge<Game>(argc, argv, kLoRom, kHiRom); }
