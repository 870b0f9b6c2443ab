#include "recompiler/lowering.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "execution/interpreter/cpu_state.h"
#include "execution/program/program_tables.h"
#include "recompiler/idle_loops.h"
#include "recompiler/inline_data.h"
#include "util/text.h"

namespace {

std::string Label(Location at) {
  return Format("L%04X_%s", offset_of(at.pc24), kModeNames[at.mode]);
}

// A routine as the joins' comparisons name it.
std::string HolderName(Location entry) { return Format("%06X/%u", entry.pc24, entry.mode); }

const char* Condition(Mnemonic branch) {
  using enum Mnemonic;
  // clang-format off
  switch (branch) {
    case kBpl: return "!cpu->n";
    case kBmi: return "cpu->n";
    case kBvc: return "!cpu->v";
    case kBvs: return "cpu->v";
    case kBcc: return "!cpu->c";
    case kBcs: return "cpu->c";
    case kBne: return "!cpu->z";
    default:   return "cpu->z";
  }
  // clang-format on
}

class RoutineWriter {
 public:
  // A writer for the joins' comparisons names each place that the code goes to by the routine that
  // runs it there, which may be its own or another, and writes falling into the next block too.
  RoutineWriter(const Program& program, const Routine& routine, bool compared = false)
      : program_(program), routine_(routine), compared_(compared) {}

  // The prologue comes last, once the returns that the routine runs in place for others are known.
  LoweredRoutine Write() && {
    for (auto block = routine_.blocks.begin(); block != routine_.blocks.end(); ++block)
      WriteBlockAt(block);
    for (const auto& [at, instruction] : returns_in_place_) {
      Line("%s:  // %s, as in the routine that holds it", Label(at).c_str(),
           instruction->Disassembly().c_str());
      Line("  return %s(cpu, 0x%06X);", ReturnHelper(*instruction), at.pc24);
    }
    Line("}");
    std::string body = std::exchange(out_.text, {});
    WritePrologue();
    out_.text += body;
    return std::move(out_);
  }

  LoweredRoutine WriteBlockAlone(Location at) && {
    WriteBlockAt(routine_.blocks.find(at));
    return std::move(out_);
  }

 private:
  void Line(const char* format, ...) VG_PRINTF(2, 3) {
    va_list arguments;
    va_start(arguments, format);
    out_.text += FormatV(format, arguments) + '\n';
    va_end(arguments);
  }

  void WriteBlockAt(std::map<Location, Block>::const_iterator block) {
    const auto following = std::next(block);
    following_.reset();
    if (following != routine_.blocks.end()) following_ = following->first;
    WriteBlock(block->second);
  }

  void WritePrologue() {
    const std::string name = routine_.Name();
    Line("RecompResult %s(CpuState* cpu) {", name.c_str());
    // One that returns past data after its call says how many bytes of it.
    const std::string past = routine_.past.bytes ? Format(", %u", routine_.past.bytes) : "";
    Line("  static constexpr Routine kSelf{\"%s\", %s, 0x%06X%s};", name.c_str(), name.c_str(),
         routine_.entry.pc24, past.c_str());
    Line("  const uint32_t key = EnterRoutine%s(cpu, kSelf);", past.empty() ? "" : "<true>");
    Line("  Activation a(cpu);");
    Line("  if (key == 0) goto %s;", Label(routine_.entry).c_str());
    Line("  switch (key) {");
    // The interpreter runs an address's hook before it resumes compiled code there.
    for (const auto& [at, block] : routine_.blocks)
      Line("    case Key(0x%04X, k%s): goto %s%s;", offset_of(at.pc24), kModeNames[at.mode],
           Label(at).c_str(), program_.sites.HookAt(at.pc24) ? "_hooked" : "");
    // A frame may stop at such a return too, and go on there.
    for (const auto& [at, instruction] : returns_in_place_)
      Line("    case Key(0x%04X, k%s): goto %s;", offset_of(at.pc24), kModeNames[at.mode],
           Label(at).c_str());
    Line("    default: return NoLabel(cpu, key);");
    Line("  }");
  }

  void WriteBlock(const Block& block) {
    const Instruction& instruction = block.instruction;
    const uint32_t site = instruction.at.pc24;
    Line("%s:  // %s", Label(instruction.at).c_str(), instruction.Disassembly().c_str());
    if (const std::optional<size_t> hook = program_.sites.HookAt(site))
      WriteHook(*hook, instruction.at);

    if (const char* way_out = WayOut(instruction, block.handed_back))
      return Line("  return %s(cpu, 0x%06X);", way_out, site);
    if (instruction.form.computed_transfer()) return WriteThroughPointer(instruction);
    // A block move runs a byte at a time where it stands, and an operand site with the operand that
    // a mod may have set; the routine goes on once it is done.
    if (instruction.form.block_move()) return WriteStepInPlace("StepBlockMove", instruction);
    if (block.operand_site) return WriteStepInPlace("StepOperandSite", instruction);

    Line("  if (!a.Step<0x%02X, k%s>(0x%06X%s)) return Left();", instruction.opcode,
         kModeNames[instruction.at.mode], site, Operand(instruction).c_str());
    WriteSuccessors(instruction);
  }

  static std::string Operand(const Instruction& instruction) {
    const int digits = 2 * (instruction.form.length - 1);
    return digits ? Format(", 0x%0*X", digits, instruction.operand) : "";
  }

  // The routine that the pointer leads to is found as the instruction runs.
  void WriteThroughPointer(const Instruction& instruction) {
    const uint32_t site = instruction.at.pc24;
    Line("  if (!StepThroughPointer(cpu, 0x%02X%06X%s)) return Left();", instruction.opcode, site,
         Operand(instruction).c_str());
    if (instruction.flow() != Flow::kCall) {
      WriteJumpsWithin(instruction);
      return Line("  return JumpThrough(cpu, 0x%06X);", site);
    }
    Line("  if (const RecompResult result = CallThrough(cpu, 0x%06X)) return PassUp(result);",
         site);
    Line("  a.Refresh();");
    GoOnByLiveWidths(instruction.Next().pc24, site);
  }

  // The interpreter's step runs the instruction where it stands, by `helper`, and the routine goes
  // on after it.
  void WriteStepInPlace(const char* helper, const Instruction& instruction) {
    const uint32_t site = instruction.at.pc24;
    Line("  if (!%s(cpu, 0x%02X%06X%s)) return Left();", helper, instruction.opcode, site,
         Operand(instruction).c_str());
    GoOn(instruction.Next(), site);
  }

  // The helper that makes the whole of an instruction which leaves the routine, or null.
  const char* WayOut(const Instruction& instruction, bool handed_back) {
    using enum Mnemonic;
    const Mnemonic mnemonic = instruction.form.mnemonic;
    // RTI and WAI have no inline form, but their helpers run them where they stand, without a
    // hand-back; what follows them is the interpreter's run's, as it is after a hand-back. After a
    // WAI the routine goes on at the next instruction, where it mostly has a label.
    if (mnemonic == kRti) return "Rti";
    if (mnemonic == kWai && routine_.blocks.contains(instruction.Next())) {
      out_.within.insert(instruction.Next());
      return "WaiBeforeLabel";
    }
    if (mnemonic == kWai) return "Wai";
    if (handed_back) return "HandBack";
    return ReturnHelper(instruction);
  }

  void WriteHook(size_t index, Location at) {
    const HookSite& hook = program_.sites.hooks[index];
    out_.has_hook = true;
    Line("  if (g_snes_mod_hook_armed[%zu]) switch (Hook(cpu, 0x%06X)) {  // %s", index, at.pc24,
         hook.handler.c_str());
    Line("    case kHookLeft: return Left();");
    for (const uint16_t target : hook.targets)
      Line("    case 0x%04X: %s", target,
           Transfer({(at.pc24 & 0xFF0000) | target, at.mode}, at.pc24).c_str());
    Line("  }");
    Line("%s_hooked:", Label(at).c_str());
  }

  // A jump through a table in the program bank mostly leads within the routine, as a switch does,
  // or where it goes on in another routine that holds the same code.
  void WriteJumpsWithin(const Instruction& jump) {
    const auto targets = routine_.jump_targets.find(jump.at);
    if (jump.form.mnemonic != Mnemonic::kJmp || targets == routine_.jump_targets.end()) return;
    std::vector<Location> within;
    for (const Location target : targets->second)
      if (routine_.blocks.contains(target) || routine_.joins.contains(target))
        within.push_back(target);
    if (within.empty()) return;
    Line("  switch (offset_of(g_pointed)) {");
    for (const Location target : within)
      Line("    case 0x%04X: %s", offset_of(target.pc24), Transfer(target, jump.at.pc24).c_str());
    Line("  }");
  }

  void WriteSuccessors(const Instruction& instruction) {
    const uint32_t site = instruction.at.pc24;
    const std::optional<Location> target = instruction.Target();
    if (instruction.flow() == Flow::kCall) {
      const Routine* callee = RoutineAt(*target);
      const uint16_t skips = callee ? callee->past.bytes : 0;
      if (skips) Line("  CallerSkips(%u);", skips);
      WriteCall(*target, callee, site);
      GoOnByLiveWidths(AfterCall(instruction, skips).pc24, site);
    } else if (instruction.form.mnemonic == Mnemonic::kPlp) {
      GoOnByLiveWidths(instruction.Next().pc24, site);
    } else if (instruction.form.conditional()) {
      if (ClosesPollingLoop(program_.image, instruction)) WriteWait(instruction, *target);
      Line("  if (%s) %s", Condition(instruction.form.mnemonic), Transfer(*target, site).c_str());
      GoOn(instruction.Next(), site);
    } else if (instruction.form.mnemonic == Mnemonic::kJml) {
      // Even within the bank: the routine may have been running in its mirror.
      Line("  a.Refresh();");
      GoOn(*target, site);
    } else {
      GoOn(target.value_or(instruction.Next()), site);
    }
  }

  void WriteWait(const Instruction& branch, Location head) {
    Line("  if (%s && ShouldSkipWait(0x%04X)) return SkipWait(cpu, 0x%04X, %u, 0x%06X);",
         Condition(branch.form.mnemonic), offset_of(head.pc24), offset_of(head.pc24),
         branch.Next().pc24 - head.pc24, branch.at.pc24);
  }

  void WriteCall(Location target, const Routine* callee, uint32_t site) {
    const std::string call =
        callee ? NameOfCallee(*callee) + "(cpu)"
               : Format("CallInterpreted(cpu, 0x%04X, 0x%06X)", offset_of(target.pc24), site);
    Line("  if (const RecompResult result = %s) return PassUp(result);", call.c_str());
    Line("  a.Refresh();");
  }

  void GoOn(Location next, uint32_t site) {
    if (next != following_ || compared_) return Line("  %s", Transfer(next, site).c_str());
    out_.within.insert(next);
  }

  // Where a long routine was split, the rest of it is another routine.
  void GoOnByLiveWidths(uint32_t pc24, uint32_t site) {
    for (const uint8_t mode : {kM0X0, kM0X1, kM1X0, kM1X1})
      if (const std::optional<std::string> to = CompiledTransfer({pc24, mode}))
        Line("  if (a.Has(k%s)) %s", kModeNames[mode], to->c_str());
    Line("  return ContinueInterpreted(cpu, 0x%04X, 0x%06X);", offset_of(pc24), site);
  }

  // The statement that goes to `target`: to a label, another routine or the interpreter.
  std::string Transfer(Location target, uint32_t site) {
    if (std::optional<std::string> to = CompiledTransfer(target)) return *std::move(to);
    return ToInterpreter(target.pc24, site);
  }

  // The same where a routine has code at `target`, or else none.
  std::optional<std::string> CompiledTransfer(Location target) {
    if (routine_.blocks.contains(target)) {
      out_.within.insert(target);
      return compared_ ? Compared(target, routine_.entry) : "goto " + Label(target) + ";";
    }
    if (const Routine* callee = RoutineAt(target))
      return "return TailCall(cpu, " + NameOfCallee(*callee) + ");";
    if (const std::optional<Location> holder = HolderOf(target)) return InHolder(target, *holder);
    return std::nullopt;
  }

  // The routine that the code at `target` goes on in where it has no code of its own there: the
  // one that it joined there, or else the first that holds that code, as a routine of its entry
  // under other widths mostly does after a PLP, so that the two may join before it. Not at a hook,
  // which another routine is entered past.
  std::optional<Location> HolderOf(Location target) const {
    if (const auto join = routine_.joins.find(target); join != routine_.joins.end())
      return join->second;
    const auto first = program_.first_holders.find(target);
    if (first == program_.first_holders.end() || program_.sites.HookAt(target.pc24))
      return std::nullopt;
    return first->second;
  }

  // Into the routine of `holder`, at its label at `target`. Where that is a return, as after the
  // pull of a function's routine under other widths mostly, the return is the frame's in any
  // routine, and runs here, with a label of its own.
  std::string InHolder(Location target, Location holder) {
    if (compared_) return Compared(target, holder);
    const Routine& routine = *program_.Find(holder);
    if (const Instruction* instruction = ReturnIn(routine, target)) {
      returns_in_place_.emplace(target, instruction);
      return "goto " + Label(target) + ";";
    }
    return Format("return TailCallAt(cpu, %s, 0x%04X);", NameOfCallee(routine).c_str(),
                  offset_of(target.pc24));
  }

  // The return that `routine` runs as it stands at `target`, or null. Not in another bank than
  // this routine's, whose labels name places by their offsets.
  const Instruction* ReturnIn(const Routine& routine, Location target) const {
    const auto block = routine.blocks.find(target);
    if (block == routine.blocks.end() || block->second.handed_back ||
        program_.sites.HookAt(target.pc24) || bank_of(target.pc24) != bank_of(routine_.entry.pc24))
      return nullptr;
    const Instruction& instruction = block->second.instruction;
    return ReturnHelper(instruction) ? &instruction : nullptr;
  }

  static const char* ReturnHelper(const Instruction& instruction) {
    using enum Mnemonic;
    const Mnemonic mnemonic = instruction.form.mnemonic;
    return mnemonic == kRts ? "Rts" : mnemonic == kRtl ? "Rtl" : nullptr;
  }

  static std::string Compared(Location target, Location holder) {
    return Format("goes on at %06X/%u in %s;", target.pc24, target.mode,
                  HolderName(holder).c_str());
  }

  static std::string ToInterpreter(uint32_t target, uint32_t site) {
    return Format("return TailInterpreted(cpu, 0x%04X, 0x%06X);", offset_of(target), site);
  }

  // The routine at `target`, or else the one at the same bytes in the bank that differs from it in
  // bit 23, which serves both: a routine read in one of them calls and jumps within its own.
  const Routine* RoutineAt(Location target) const {
    if (const Routine* routine = program_.Find(target)) return routine;
    const Location mirror{target.pc24 ^ kMirrorBit, target.mode};
    const std::optional<uint32_t> offset = program_.image.Offset(target.pc24);
    return offset && offset == program_.image.Offset(mirror.pc24) ? program_.Find(mirror) : nullptr;
  }

  std::string NameOfCallee(const Routine& callee) {
    out_.callees.insert(callee.entry);
    return callee.Name();
  }

  const Program& program_;
  const Routine& routine_;
  const bool compared_;
  std::optional<Location> following_;  // The block that the one being written falls into.
  // The returns of other routines that this one runs where it would go on in them.
  std::map<Location, const Instruction*> returns_in_place_;
  LoweredRoutine out_;
};

}  // namespace

LoweredRoutine Lower(const Program& program, const Routine& routine) {
  return RoutineWriter(program, routine).Write();
}

namespace {

// The code of the block at `at`, for comparing it with another routine's.
LoweredRoutine LowerBlock(const Program& program, const Routine& routine, Location at) {
  return RoutineWriter(program, routine, true).WriteBlockAlone(at);
}

// Joins each routine in turn to those before it, whose code no longer changes, so that each block's
// code is written once for the comparisons.
class Joiner {
 public:
  explicit Joiner(const Program& program) : program_(program) {}

  // A place whose code goes on where the routine has just joined another, as a routine under
  // other widths does where that one has joined a third, may then be the same as well.
  void Join(Routine& routine) {
    for (bool joined = true; joined;) {
      std::map<Location, LoweredRoutine> mine;
      std::map<Location, Location> joins;
      for (const auto& [holder, places] : HoldersBefore(routine))
        for (const Location at : SameAsIn(routine, mine, *holder, places, joins))
          joins.emplace(at, holder->entry);
      for (const auto& [at, holder] : joins) routine.blocks.erase(at);
      joined = !joins.empty();
      routine.joins.merge(joins);
    }
    for (const auto& [at, block] : routine.blocks) holders_[at].push_back(&routine);
  }

 private:
  // Of the `places` of `routine` that `holder` holds too, those that go on as they do there: whose
  // code is the same in both, and that go only to such places. A hook's place is none, as a routine
  // that goes on in another there enters it past the hook.
  std::vector<Location> SameAsIn(const Routine& routine, std::map<Location, LoweredRoutine>& mine,
                                 const Routine& holder, const std::vector<Location>& places,
                                 const std::map<Location, Location>& joined) {
    std::map<Location, const std::set<Location>*> same;  // With where each goes.
    for (const Location at : places) {
      if (at == routine.entry || joined.contains(at) || program_.sites.HookAt(at.pc24)) continue;
      const LoweredRoutine& written = Written(routine, mine, at);
      if (AsOne(written.text, routine, holder) == AsOne(TextIn(holder, at), routine, holder))
        same.emplace(at, &written.within);
    }
    // A place of its own that the holder has no code for, the holder goes on to in the routine.
    const auto goes_on_alike = [&](Location to) {
      return same.contains(to) || !holder.blocks.contains(to);
    };
    for (bool dropped = true; dropped;) {
      dropped = false;
      for (auto place = same.begin(); place != same.end();) {
        const bool stays = std::ranges::all_of(*place->second, goes_on_alike);
        place = stays ? std::next(place) : same.erase(place);
        dropped |= !stays;
      }
    }
    std::vector<Location> kept;
    if (LoopsBack(routine, mine, same)) return kept;
    for (const auto& [at, within] : same) kept.push_back(at);
    return kept;
  }

  // Whether a loop would go from the routine into the holder and back on every pass: from a place
  // where the holder would go on in the routine's own code, that code leads back to one that joins,
  // which leads there again. The routine keeps its copy then.
  bool LoopsBack(const Routine& routine, std::map<Location, LoweredRoutine>& mine,
                 const std::map<Location, const std::set<Location>*>& same) {
    std::set<Location> back;  // The places where the holder would go on in the routine.
    for (const auto& [at, within] : same)
      for (const Location to : *within)
        if (!same.contains(to)) back.insert(to);
    if (back.empty()) return false;
    // The joining places that lead to those, within what joins.
    std::set<Location> leading;
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& [at, within] : same)
        if (!leading.contains(at) && std::ranges::any_of(*within, [&](Location to) {
              return back.contains(to) || leading.contains(to);
            }))
          grew = leading.insert(at).second;
    }
    std::vector<Location> pending(back.begin(), back.end());
    for (std::set<Location> seen; !pending.empty();) {
      const Location at = pending.back();
      pending.pop_back();
      if (!seen.insert(at).second) continue;
      for (const Location to : Written(routine, mine, at).within) {
        if (leading.contains(to)) return true;
        if (!same.contains(to)) pending.push_back(to);
      }
    }
    return false;
  }

  // The routine's block at `at`, written once a round.
  const LoweredRoutine& Written(const Routine& routine, std::map<Location, LoweredRoutine>& mine,
                                Location at) const {
    const auto [written, fresh] = mine.try_emplace(at);
    if (fresh) written->second = LowerBlock(program_, routine, at);
    return written->second;
  }

  // The block's code with the routine and the holder named alike: what either runs, the other
  // would run there too once the routine has joined.
  static std::string AsOne(const std::string& text, const Routine& routine, const Routine& holder) {
    std::string one = text;
    for (const Location entry : {routine.entry, holder.entry})
      for (const std::string name = " in " + HolderName(entry) + ";";;) {
        const size_t found = one.find(name);
        if (found == std::string::npos) break;
        one.replace(found, name.size(), " in one;");
      }
    return one;
  }

  const std::string& TextIn(const Routine& holder, Location at) {
    const auto [text, fresh] = texts_.try_emplace({holder.entry, at});
    if (fresh) text->second = LowerBlock(program_, holder, at).text;
    return text->second;
  }

  // The routines before `routine` that hold places of it, with those places: of its own entry
  // under other widths first, then of other entries, each in the program's order.
  std::vector<std::pair<const Routine*, std::vector<Location>>> HoldersBefore(
      const Routine& routine) const {
    std::map<const Routine*, std::vector<Location>> found;
    for (const auto& [at, block] : routine.blocks)
      if (const auto held = holders_.find(at); held != holders_.end())
        for (const Routine* holder : held->second) found[holder].push_back(at);
    std::vector<std::pair<const Routine*, std::vector<Location>>> ordered(found.begin(),
                                                                          found.end());
    std::ranges::sort(ordered, {}, [&](const auto& holder) {
      return std::pair{holder.first->entry.pc24 != routine.entry.pc24, holder.first->entry};
    });
    return ordered;
  }

  const Program& program_;
  std::map<Location, std::vector<const Routine*>> holders_;     // Of the routines joined so far.
  std::map<std::pair<Location, Location>, std::string> texts_;  // By holder and place.
};

}  // namespace

void JoinCopies(Program& program) {
  program.first_holders.clear();
  for (const auto& [entry, routine] : program.routines)
    for (const auto& [at, block] : routine.blocks) program.first_holders.try_emplace(at, entry);
  Joiner joiner(program);
  for (auto& [entry, routine] : program.routines) joiner.Join(routine);
}
