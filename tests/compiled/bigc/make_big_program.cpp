// Writes the source of a large cartridge as a C compiler and its library would lay it out, from a
// fixed seed: bigc.s, the linker's bigc.cfg and bigc_pictures.bin, which the source includes, or
// the same under other names.
//
// The game is a megabyte of LoROM, slow or fast from bank $80, or of HiROM in half as many banks.
// Its 80 functions are spread over a dozen code banks (seven on HiROM, in the lower halves), with
// banks of pictures and tables between them. Each function opens a frame on the stack and makes it
// its direct page, reads its two arguments through the frame or by stack-relative addresses, and
// calls functions of the layers below it: by JSL, through a long pointer that it stores in work RAM
// from immediates, through one that the library keeps in work RAM, through one that it hands to the
// library as a pushed argument or in registers, as a function of its own may return one, through a
// table of long pointers among the pictures, and from the cases of a switch that the compiler
// turned into JMP (table,X), its argument masked or checked against the number of cases. The
// library lies in bank $00 ($80 on fast ROM and on HiROM): the start-up, the main loop, the NMI
// handler that calls the vertical-blank function through a pointer, and the helpers that call
// through pointers. Each frame the main loop calls a few of the top layer's functions, picked by a
// counter and the pad through a table of pointers in a data bank, and then the update of each actor
// in an array of structs in work RAM, through the long pointer in its first field. Some functions
// are reached only so: the one above spawns them, storing their address in an actor's slot from
// immediates, as words or with the bank as a byte, directly or through its locals, or hands it to
// the library's spawn as a pushed argument; or it stores the address of their kind's record among
// the pictures, which holds their address. An actor's update may move it on to another function
// that nothing else reaches, storing that one's address in its own slot through a pointer to its
// struct.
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

// A megabyte, in banks of 32 KiB or, on a HiROM board, of 64 KiB; the library's bank first.
struct Layout {
  bool hirom;
  int banks;
  std::vector<int> code_banks;
};
const Layout kLoRom{
    false, 32, {0x00, 0x02, 0x03, 0x05, 0x08, 0x0B, 0x0D, 0x10, 0x13, 0x16, 0x19, 0x1D}};
const Layout kHiRom{true, 16, {0x00, 0x02, 0x03, 0x05, 0x07, 0x09, 0x0B, 0x0D}};
constexpr int kLayers = 5;  // Layer 0 calls nobody; the main loop calls the top one.
constexpr int kPerLayer = 16;
constexpr int kFunctions = kLayers * kPerLayer;
constexpr int kTopSlots = 128;  // The main loop's table: the top layer, and its start again.
constexpr int kHooks = 8;       // Long pointers to layer 0 that the start-up stores in work RAM.
constexpr int kWordTables = 24;
constexpr int kPointerTables = 40;
constexpr int kActors = 8;  // Of eight bytes: the update's long pointer, a state and an age.

class Game {
 public:
  // `pictures_file` is the name by which the source includes the pictures.
  Game(const Layout& layout, std::string pictures_file, std::optional<uint32_t> seed)
      : layout_(layout), pictures_(std::move(pictures_file), random_) {
    if (seed) random_.seed(*seed);
    for (int bank = 0; bank < layout_.banks; ++bank)
      if (std::ranges::count(layout_.code_banks, bank) == 0) data_banks_.push_back(bank);
    banks_.resize(layout_.banks);
    fast_ = !layout_.hirom && OneIn(2);
    // Odd functions below the top only, so that each layer keeps some that others may call.
    for (int index = 0; index < kFunctions; ++index)
      spawned_.push_back(index % 2 == 1 && Layer(index) < kLayers - 1 && OneIn(3));
    // Some spawned functions move their actor on to the next spawned one, which nothing else
    // reaches.
    next_state_.assign(kFunctions, -1);
    moved_to_.assign(kFunctions, false);
    for (int index = 3; index < kFunctions; index += 2)
      if (spawned_[index] && spawned_[index - 2] && !moved_to_[index - 2] && OneIn(2)) {
        next_state_[index - 2] = index;
        moved_to_[index] = true;
      }
    for (int table = 0; table < kPointerTables; ++table) {
      pointer_layers_.push_back(1 + Below(kLayers - 2));
      for (int i = 0; i < 4; ++i) pointer_entries_.push_back(Callee(pointer_layers_.back()));
    }
    for (int index = 0; index < kFunctions; ++index) WriteFunction(index);
    WriteData();
  }

  std::string Source() const {
    std::string source = kLibrary;
    if (layout_.hirom) {
      static constexpr std::string_view kLoRomMap = "$20, $00, $0A";
      source.replace(source.find(kLoRomMap), kLoRomMap.size(), "$21, $00, $0A");
    }
    if (fast_) {
      // Fast ROM, and the rest of the start-up in its mirror, where the banks are linked.
      static constexpr std::string_view kMap = "$20, $00, $0A", kStart = "  EnterNativeMode\n";
      source.replace(source.find(kMap), kMap.size(), "$30, $00, $0A");
      source.replace(source.find(kStart), kStart.size(),
                     "  jml Fast\nFast:\n  EnterNativeMode\n  lda #$01\n  sta $420D\n");
    }
    for (int hook = 0; hook < kHooks; ++hook)
      source += Format("  StoreLongPointer Hooks + %d, %s\n", 4 * hook,
                       Name(hook * kPerLayer / kHooks).c_str());
    source += kMainLoop;
    for (int bank = 0; bank < layout_.banks; ++bank)
      source += Format(".segment \"BANK%02X\"\n", bank) + banks_[bank];
    return source;
  }

  std::string LinkerConfig() const {
    return layout_.hirom ? HiRomLinkerConfig(layout_.banks)
                         : LoRomLinkerConfig(layout_.banks, fast_ ? 0x80 : 0);
  }

  const std::vector<uint8_t>& pictures() const { return pictures_.bytes(); }

 private:
  // The library's distributions differ between platforms; the engine does not.
  int Below(int limit) { return static_cast<int>(random_() % static_cast<uint32_t>(limit)); }
  bool OneIn(int n) { return Below(n) == 0; }
  int Layer(int index) const { return index / kPerLayer; }
  int Below(int layer, bool any_lower) {
    const int lowest = any_lower ? 0 : layer - 1;
    return (lowest + Below(layer - lowest)) * kPerLayer + Below(kPerLayer);
  }
  // A function of a layer below `layer` that no actor's pointer alone reaches.
  int Callee(int layer) {
    const int callee = Below(layer, true);
    return spawned_[callee] ? callee - 1 : callee;
  }

  // A function's frame: its locals from 1, the caller's direct page, the return address, and its
  // two arguments. `pushed_` is how far the stack has moved below the frame since.
  struct Frame {
    int locals;
    int Local(int i) const { return 1 + 2 * i; }
    int Argument(int i) const { return locals + 6 + 2 * i; }
  };

  std::string Name(int index) const { return Format("Fn%03d", index); }
  std::string Label() { return Format("%s_%d", Name(current_).c_str(), labels_++); }

  void Line(const std::string& text) { out_ += "  " + text + "\n"; }

  // A value from the frame, through the direct page or the stack.
  std::string Read(int offset) {
    return OneIn(3) ? Format("%d,s", offset + pushed_) : Format("<%d", offset);
  }
  int AnyVariable(const Frame& frame) {
    return OneIn(3) ? frame.Argument(Below(2)) : frame.Local(Below(frame.locals / 2));
  }

  void Arithmetic(const Frame& frame) {
    static constexpr std::array kOperations = {"adc", "eor", "ora", "and", "sbc"};
    const char* operation = kOperations[Below(kOperations.size())];
    Line("lda " + Read(AnyVariable(frame)));
    if (std::string_view(operation) == "adc") Line("clc");
    if (std::string_view(operation) == "sbc") Line("sec");
    if (OneIn(2))
      Line(Format("%s #$%04X", operation, Below(0x10000)));
    else
      Line(Format("%s %s", operation, Read(AnyVariable(frame)).c_str()));
    if (OneIn(3)) Line(OneIn(2) ? "asl" : "lsr");
    Line(Format("sta <%d", frame.Local(Below(frame.locals / 2))));
  }

  void Statement(const Frame& frame) {
    const int local = frame.Local(Below(frame.locals / 2));
    switch (Below(6)) {
      case 0:
      case 1: return Arithmetic(frame);
      case 2: {  // A byte of a local, as a char.
        Line("sep #$20");
        Line(Format("lda <%d", local));
        Line(Format("eor #$%02X", Below(0x100)));
        Line(Format("sta <%d", local));
        return Line("rep #$20");
      }
      case 3: {  // A short loop.
        const std::string loop = Label();
        Line(Format("ldx #%d", 1 + Below(6)));
        out_ += loop + ":\n";
        Line(Format("lda <%d", local));
        Line("clc");
        Line(Format("adc #$%04X", Below(0x10000)));
        Line("rol");
        Line(Format("sta <%d", local));
        Line("dex");
        return Line("bne " + loop);
      }
      case 4: {  // A const table in another bank.
        Line("lda " + Read(AnyVariable(frame)));
        Line("and #$001E");
        Line("tax");
        Line(Format("lda f:Words%d,x", Below(kWordTables)));
        Line("clc");
        Line(Format("adc <%d", local));
        return Line(Format("sta <%d", local));
      }
      default: {  // An if and an else on a bit of an argument.
        const std::string other = Label(), done = Label();
        Line("lda " + Read(frame.Argument(Below(2))));
        Line(Format("bit #$%04X", 1 << Below(16)));
        Line("beq " + other);
        Arithmetic(frame);
        Line("bra " + done);
        out_ += other + ":\n";
        Arithmetic(frame);
        out_ += done + ":\n";
        return;
      }
    }
  }

  // The arguments, the second pushed first; then, after the call, the result in the accumulator
  // once the caller took them off again.
  void PushArguments(const Frame& frame) {
    if (OneIn(2)) {
      Line(Format("pea $%04X", Below(0x10000)));
    } else {
      Line("lda " + Read(AnyVariable(frame)));
      Line("pha");
    }
    pushed_ += 2;
    Line("lda " + Read(AnyVariable(frame)));
    Line("pha");
    pushed_ += 2;
  }
  void PopArguments(const Frame& frame, int bytes) {
    if (OneIn(2)) {
      for (int i = 0; i < bytes; i += 2) Line("ply");
    } else {
      Line("tax");
      Line("tsc");
      Line("clc");
      Line(Format("adc #%d", bytes));
      Line("tcs");
      Line("txa");
    }
    pushed_ -= bytes;
    Line("clc");
    Line(Format("adc <%d", frame.Local(0)));
    Line(Format("sta <%d", frame.Local(Below(frame.locals / 2))));
  }

  void CallThroughVector(const Frame& frame) {
    PushArguments(frame);
    Line("jsl CallVector");
    PopArguments(frame, 4);
  }

  // Calls `callee` in one of the ways that the compiler calls a function.
  void Call(const Frame& frame, int callee) {
    const std::string name = Name(callee);
    switch (Below(7)) {
      case 0:  // Through a pointer, stored with its bank beside it.
        Line(Format("lda #.loword(%s)", name.c_str()));
        Line("sta a:Vector");
        Line(Format("lda #.hiword(%s)", name.c_str()));
        Line("sta a:Vector + 2");
        return CallThroughVector(frame);
      case 1:  // Handed to the library, which calls it.
        Line(Format("pea ^%s", name.c_str()));
        Line(Format("pea .loword(%s)", name.c_str()));
        pushed_ += 4;
        Line("lda " + Read(AnyVariable(frame)));
        Line("pha");
        pushed_ += 2;
        Line("jsl Invoke");
        return PopArguments(frame, 6);
      case 2:  // Handed to the library in registers, the bank in X or Y, which jumps to it.
        PushArguments(frame);
        Line(Format("lda #.loword(%s)", name.c_str()));
        Line(OneIn(2) ? Format("ldx #.hiword(%s)", name.c_str())
                      : Format("ldy #.hiword(%s)\n  tyx", name.c_str()));
        Line("jsl JumpInRegisters");
        return PopArguments(frame, 4);
      case 3: {  // Through what a function of its own returns in registers, picked by a bit.
        const std::string pick = Label(), other = Label();
        const int alternative = Callee(Layer(callee) + 1);
        PushArguments(frame);
        Line("lda " + Read(frame.Argument(Below(2))));
        Line("and #$0001");
        Line("tay");
        Line("jsl " + pick);
        Line("jsl JumpInRegisters");
        tables_ += Format(
            "%s:\n  cpy #0\n  bne %s\n  lda #.loword(%s)\n  ldx #.hiword(%s)\n  rtl\n"
            "%s:\n  lda #.loword(%s)\n  ldx #.hiword(%s)\n  rtl\n",
            pick.c_str(), other.c_str(), name.c_str(), name.c_str(), other.c_str(),
            Name(alternative).c_str(), Name(alternative).c_str());
        return PopArguments(frame, 4);
      }
      default:
        PushArguments(frame);
        Line("jsl " + name);
        return PopArguments(frame, 4);
    }
  }

  // Through an entry of a table of long pointers, or of the hooks in work RAM, that an argument
  // picks.
  void CallThroughTable(const Frame& frame) {
    Line("lda " + Read(frame.Argument(Below(2))));
    if (OneIn(3)) {
      Line(Format("and #$%04X", (kHooks - 1) << 2));
      Line("tax");
      Line("lda a:Hooks,x");
      Line("sta a:Vector");
      Line("lda a:Hooks + 2,x");
    } else {
      // Only a table of functions in the layers below, so that no call comes back round.
      int table = Below(kPointerTables);
      while (pointer_layers_[table] > Layer(current_)) table = (table + 1) % kPointerTables;
      Line("and #$000C");
      Line("tax");
      Line(Format("lda f:Pointers%d,x", table));
      Line("sta a:Vector");
      Line(Format("lda f:Pointers%d + 2,x", table));
    }
    Line("sta a:Vector + 2");
    CallThroughVector(frame);
  }

  // Puts `callee` in the actor's slot that an argument picks, to be updated from the next frame
  // on.
  void Spawn(const Frame& frame, int callee) {
    const std::string name = Name(callee);
    if (OneIn(4)) {  // Handed to the library, which stores it.
      Line(Format("pea ^%s", name.c_str()));
      Line(Format("pea .loword(%s)", name.c_str()));
      pushed_ += 4;
      Line("lda " + Read(frame.Argument(Below(2))));
      Line("pha");
      pushed_ += 2;
      Line("jsl SpawnActor");
      for (int i = 0; i < 3; ++i) Line("ply");
      pushed_ -= 6;
      return;
    }
    // By its kind's record in ROM, which holds the function; not where it moves its actor on.
    if (OneIn(4) && next_state_[callee] < 0) {
      Line("lda " + Read(frame.Argument(Below(2))));
      Line(Format("and #$%04X", (kActors - 1) << 1));
      Line("tax");
      Line(Format("lda #.loword(Kind%s)", name.c_str()));
      Line("sta a:KindSlots,x");
      return Line("stz a:KindAges,x");
    }
    Line("lda " + Read(frame.Argument(Below(2))));
    Line(Format("and #$%04X", (kActors - 1) << 3));
    Line("tax");
    switch (Below(3)) {
      case 0:
        Line(Format("lda #.loword(%s)", name.c_str()));
        Line("sta a:Actors,x");
        Line(Format("lda #.hiword(%s)", name.c_str()));
        Line("sta a:Actors + 2,x");
        break;
      case 1:  // Kept in locals first, as the compiler keeps a pointer that it computed.
        Line(Format("lda #.loword(%s)", name.c_str()));
        Line(Format("sta <%d", frame.Local(0)));
        Line(Format("lda #.hiword(%s)", name.c_str()));
        Line(Format("sta <%d", frame.Local(1)));
        Line(Format("lda <%d", frame.Local(0)));
        Line("sta f:Actors,x");
        Line(Format("lda <%d", frame.Local(1)));
        Line("sta f:Actors + 2,x");
        break;
      default:  // The bank as a byte, above a pad byte that stays zero.
        Line(Format("lda #.loword(%s)", name.c_str()));
        Line("sta a:Actors,x");
        Line("sep #$20");
        Line(Format("lda #^%s", name.c_str()));
        Line("sta a:Actors + 2,x");
        Line("rep #$20");
        break;
    }
    Line("stz a:Actors + 4,x");
  }

  // Makes `next` the update of the actor that this one updates, through a pointer to its struct,
  // as `self->update = next;` does: near through the data bank, or far with its bank in the
  // locals, and the pointer's two words stored in either order.
  void MoveOn(const Frame& frame, int next) {
    const std::string name = Name(next);
    const int pointer = frame.Local(0);
    const bool far = OneIn(2);
    Line("lda " + Read(frame.Argument(1)));
    Line("clc");
    Line("adc #.loword(Actors)");
    Line(Format("sta <%d", pointer));
    if (far) {
      Line("lda #^Actors");
      Line(Format("sta <%d", pointer + 2));
    }
    const auto store = [&](int offset, const char* half) {
      Line(Format("lda #%s(%s)", half, name.c_str()));
      if (offset == 0 && !far && OneIn(2)) return Line(Format("sta (<%d)", pointer));
      Line(Format("ldy #%d", offset));
      Line(Format(far ? "sta [<%d],y" : "sta (<%d),y", pointer));
    };
    if (OneIn(3)) {
      store(2, ".hiword");
      store(0, ".loword");
    } else {
      store(0, ".loword");
      store(2, ".hiword");
    }
  }

  // A switch on an argument, which the compiler turns into a jump through a table of its cases:
  // the argument masked to the table's size, or checked against the number of cases, the rest
  // going to the default, which does nothing.
  void Switch(const Frame& frame, int layer) {
    const std::string cases = Label(), done = Label();
    const int count = 2 + Below(4);
    const bool checked = OneIn(2);
    Line("lda " + Read(frame.Argument(Below(2))));
    if (checked) {
      const std::string in_range = Label();
      Line(Format("cmp #%d", count));
      Line("bcc " + in_range);
      Line("brl " + done);
      out_ += in_range + ":\n";
    } else {
      Line(Format("and #$%04X", count > 2 ? 3 : 1));
    }
    Line("asl");
    Line("tax");
    Line(Format("jmp (.loword(%s),x)", cases.c_str()));
    std::vector<std::string> labels;
    const int entries = checked ? count : count > 2 ? 4 : 2;
    for (int i = 0; i < entries; ++i) {
      if (i < count) {
        labels.push_back(Label());
        out_ += labels.back() + ":\n";
        Arithmetic(frame);
        if (layer > 0 && OneIn(2)) Call(frame, Callee(layer));
        Line("brl " + done);
      } else {
        labels.push_back(labels[Below(count)]);  // Cases that share a body.
      }
    }
    out_ += done + ":\n";
    tables_ += cases + ":\n";
    for (const std::string& label : labels)
      tables_ += Format("  .addr .loword(%s)\n", label.c_str());
  }

  void WriteFunction(int index) {
    current_ = index;
    labels_ = 0;
    out_.clear();
    tables_.clear();
    const int layer = Layer(index);
    const Frame frame{2 * (2 + Below(3))};
    out_ += Name(index) + ":\n";
    Line(".a16");
    Line(".i16");
    if (OneIn(3)) Line("rep #$30");
    Line("phd");
    Line("tsc");
    Line("sec");
    Line(Format("sbc #%d", frame.locals));
    Line("tcs");
    Line("tcd");
    Line(Format("lda <%d", frame.Argument(0)));
    Line(Format("sta <%d", frame.Local(0)));
    for (int i = 1; i < frame.locals / 2; ++i) {
      Line(Format("lda %d,s", frame.Argument(1)));
      Line(Format("eor #$%04X", Below(0x10000)));
      Line(Format("sta <%d", frame.Local(i)));
    }
    const int statements = 2 + Below(2);
    for (int i = 0; i < statements; ++i) {
      Statement(frame);
      // The one in the layer above at the same place calls or spawns this one, so that each is
      // reached.
      if (i == 0 && layer > 0) {
        const int below = index - kPerLayer;
        if (!moved_to_[below]) spawned_[below] ? Spawn(frame, below) : Call(frame, below);
      }
      if (i == 1 && layer > 0 && OneIn(3)) CallThroughTable(frame);
      if (i == 1 && OneIn(4)) Switch(frame, layer);
    }
    // An actor's update moves it on to the next state, which may move it back.
    if (next_state_[index] >= 0) MoveOn(frame, next_state_[index]);
    if (moved_to_[index] && OneIn(2)) MoveOn(frame, index - 2);
    Line("lda a:Checksum");
    Line("clc");
    Line(Format("adc <%d", frame.Local(0)));
    Line("sta a:Checksum");
    Line(Format("lda <%d", frame.Local(Below(frame.locals / 2))));
    Line("tax");
    Line("tsc");
    Line("clc");
    Line(Format("adc #%d", frame.locals));
    Line("tcs");
    Line("txa");
    Line("pld");
    Line("rtl");
    out_ += tables_;
    // Spread over the code banks other than the library's, neighbours apart.
    const std::vector<int>& code = layout_.code_banks;
    banks_[code[1 + index % (code.size() - 1)]] += out_;
  }

  // The data banks: pictures, and between them the tables that the functions read.
  void WriteData() {
    std::vector<std::string> tables;
    for (int table = 0; table < kWordTables; ++table) {
      std::string text = Format("Words%d:\n", table);
      for (int i = 0; i < 16; ++i) text += Format("  .word $%04X\n", Below(0x10000));
      tables.push_back(text);
    }
    for (int table = 0; table < kPointerTables; ++table) {
      std::string text = Format("Pointers%d:\n", table);
      for (int i = 0; i < 4; ++i)
        text += Format("  .dword %s\n", Name(pointer_entries_[4 * table + i]).c_str());
      tables.push_back(text);
    }
    // The kinds of actors, their update at the same place in each record of eight bytes.
    std::string kinds = "Kinds:\n";
    for (int index = 0; index < kFunctions; ++index)
      if (spawned_[index] && !moved_to_[index])
        kinds += Format("Kind%s:\n  .word $%04X\n  .dword %s\n  .word $%04X\n", Name(index).c_str(),
                        Below(0x10000), Name(index).c_str(), Below(0x10000));
    tables.push_back(kinds);
    std::string top = "TopFunctions:\n";
    for (int slot = 0; slot < kTopSlots; ++slot)
      top += Format("  .dword %s\n", Name((kLayers - 1) * kPerLayer + slot % kPerLayer).c_str());
    tables.push_back(top);
    pictures_.SpreadOver(banks_, data_banks_, tables);
  }

  static constexpr const char* kLibrary =
      R"(; Generated: a large game as a C compiler and its library would have it.
.p816
.smart
.include "native.inc"

; Work RAM, from $0100, reached by absolute addresses while the direct page is a frame.
Frame     = $0100               ; word: frames counted by the vertical-blank function
FrameDone = $0102               ; word: set by the vertical-blank function, cleared by the main loop
VblankFn  = $0104               ; long: what the NMI handler calls
Pad       = $0108               ; word: the first pad, as auto-read
Loops     = $010A               ; word: rounds of the main loop
Checksum  = $010C               ; word: what the functions add up
Slot      = $010E               ; word: the main loop's next entry in TopFunctions
Vector    = $0110               ; long: what CallVector jumps through
Hooks     = $0120               ; 8 longs, a word apart: functions that the start-up keeps
Actors    = $0140               ; 8 actors: the update's long pointer (none while its bank word is
                                ; zero), the state that it returned, and the frames that it ran
ActorsEnd = $0180
KindSlots = $0180               ; 8 words: the actors of a kind, their kind's record in Kinds
KindAges  = $0190               ; 8 words: and the frames that they ran
KindsEnd  = $01A0
KindPtr   = $00                 ; long: the record of the kind in hand

FastHeader "BIG C GAME           ", $20, $00, $0A, $00

.segment "BANK00"
ResetVector:
Reset:
  EnterNativeMode
  lda #$0F
  sta $2100
  ClearWords Frame, KindsEnd
  lda #.hiword(Kinds)
  sta KindPtr + 2
  StoreLongPointer VblankFn, VblankFunction
)";
  static constexpr const char* kMainLoop = R"(  EnableNmi

; Each frame: four of the top functions, from the next slot on, and a pad's worth further.
MainLoop:
  lda a:FrameDone
  beq MainLoop
  stz a:FrameDone
  inc a:Loops
  ldy #4
@call:
  phy
  lda a:Pad
  xba
  and #$000F
  clc
  adc a:Slot
  asl
  asl
  and #$01FC
  tax
  lda f:TopFunctions,x
  sta a:Vector
  lda f:TopFunctions + 2,x
  sta a:Vector + 2
  lda a:Frame
  pha
  lda 3,s
  pha
  jsl CallVector
  ply
  ply
  eor a:Checksum
  sta a:Checksum
  lda a:Slot
  clc
  adc #37
  and #$007F
  sta a:Slot
  ply
  dey
  bne @call
  jsl UpdateActors
  jsl UpdateKinds
  ShowAsBackdrop Checksum
  jmp MainLoop

; Calls the function at Vector, which returns to the caller by its RTL.
CallVector:
  jml [Vector]

; Invoke(value, function): function(value, 7), through Vector.
Invoke:
  phd
  tsc
  tcd
  lda <8
  sta a:Vector
  lda <10
  sta a:Vector + 2
  pea 7
  lda <6
  pha
  jsl CallVector
  ply
  ply
  pld
  rtl

; Goes to the function whose address is in A and bank in X, which returns to the caller.
JumpInRegisters:
  sta a:Vector
  stx a:Vector + 2
  jml [Vector]

; SpawnActor(slot, function): the function becomes the update of the actor that the slot's low
; bits pick.
SpawnActor:
  phd
  tsc
  tcd
  lda <6
  and #$0038
  tax
  lda <8
  sta a:Actors,x
  lda <10
  sta a:Actors + 2,x
  stz a:Actors + 4,x
  pld
  rtl

; Each actor's update(state, slot), through Vector; what it returns is the actor's state.
UpdateActors:
  ldx #0
@actor:
  lda a:Actors + 2,x
  beq @next
  sta a:Vector + 2
  lda a:Actors,x
  sta a:Vector
  phx
  phx
  lda a:Actors + 4,x
  pha
  jsl CallVector
  ply
  ply
  plx
  sta a:Actors + 4,x
  inc a:Actors + 6,x
@next:
  txa
  clc
  adc #8
  tax
  cpx #ActorsEnd - Actors
  bne @actor
  rtl

; Each actor of a kind's update(age, slot), through the long pointer in its kind's record.
UpdateKinds:
  ldx #0
@actor:
  lda a:KindSlots,x
  beq @next
  sta KindPtr
  ldy #2
  lda [KindPtr],y
  sta a:Vector
  iny
  iny
  lda [KindPtr],y
  sta a:Vector + 2
  phx
  phx
  lda a:KindAges,x
  pha
  jsl CallVector
  ply
  ply
  plx
  inc a:KindAges,x
@next:
  inx
  inx
  cpx #KindAges - KindSlots
  bne @actor
  rtl

VblankFunction:
  inc a:Frame
  sep #$20
  ReadPadAfterAutoRead Pad
  lda #$0001
  sta a:FrameDone
  rtl

NmiVector:
Nmi:
  NmiThroughPointer VblankFn, CallVblank, Returned

Ignore:
  rti
)";

  const Layout& layout_;
  std::mt19937 random_{0xC0DE};
  std::vector<int> data_banks_, pointer_layers_, pointer_entries_;
  bool fast_ = false;            // On fast LoROM, its banks from $80.
  std::vector<bool> spawned_;    // Functions that an actor's update reaches, and no call.
  std::vector<int> next_state_;  // The function that one moves its actor on to, or -1.
  std::vector<bool> moved_to_;   // Spawned functions that only such a move reaches.
  std::vector<std::string> banks_;
  GeneratedPictures pictures_;
  std::string out_, tables_;
  int current_ = 0, labels_ = 0, pushed_ = 0;
};

}  // namespace

int main(int argc, char** argv) { return GenerateCartridge<Game>(argc, argv, kLoRom, kHiRom); }
