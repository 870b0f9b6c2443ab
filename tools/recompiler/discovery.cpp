#include "recompiler/discovery.h"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "execution/interpreter/cpu_state.h"
#include "execution/program/program_tables.h"
#include "machine/bus/bus.h"
#include "recompiler/guesses.h"
#include "recompiler/inline_data.h"
#include "recompiler/lowering.h"
#include "recompiler/pointers.h"

namespace {

// Data taken for code can lead anywhere. Whatever lies beyond these limits is interpreted, except
// that a routine which outgrows its own limit goes on in another. A C program of 1.5 MiB whose
// functions are reached through every mirror of their banks, under a width or two, reads half a
// million instructions. The compiler takes time out of all proportion to a function's length: a C
// library's formatting function of 1,900 instructions took 23 seconds as one routine, and 9 as
// routines of at most 750, which between them read 27 % more.
constexpr size_t kMaxRoutineLabels = 750;
constexpr size_t kMaxRoutines = 40'000;
constexpr size_t kMaxLabels = 2'000'000;
constexpr uint8_t kMaxVisitsPerLabel = 8;
constexpr int kMaxCopiesOfJumpTarget = 3;
// Code that pointers lead to may hold pointers to more, as each of an object's handlers may set the
// next, and a game's layers of functions each call the one below through pointers: a round for
// each layer. The rounds end once one finds nothing new.
constexpr int kMaxPointerRounds = 64;
// Megabytes of compressed data hold pointers into code by chance, and the code that they seem to
// lead to holds more of them, and calls: what words in ROM lead to, with what code that only they
// lead to shows and calls, may grow only as large as the code that they did not lead to, what the
// code found shows included (a large C program reaches most of its functions through pointers), or
// a little larger in a small program. What the code found shows has room of its own, as much, and
// at least one routine for each kRomBytesPerShownGuess bytes of the image: a game whose main loop
// and handlers are reached only through pointers finds little without them, and what code shows
// leads to code, not to a picture's words. A C program of 1.5 MiB makes a routine for every 250
// bytes or so, each function under a width or two and through a mirror or two.
constexpr size_t kMinGuessedRoutines = 256;
constexpr size_t kRomBytesPerShownGuess = 64;

// Which guesses a routine counts among, if any: those that the code found so far shows, or those
// read blindly from the ROM, with what each leads to.
enum class Guess : uint8_t { kNone, kShown, kBlind };

// The widths that PHPs have pushed and no PLP has pulled yet: the last four, under a marker bit.
// After a TCS or TXS a PLP may pull from another stack, flags that were pushed under any widths,
// as a task's are that a switch goes on in.
class SavedWidths {
 public:
  void SwitchStack() { switched_ = true; }
  bool Switched() const { return switched_; }
  void Push(uint8_t mode) {
    bits_ = static_cast<uint16_t>(bits_ << 2 | mode);
    if (bits_ >= 2 * kFull) bits_ = kFull | (bits_ & (kFull - 1));
  }
  bool Empty() const { return bits_ == 1; }
  uint8_t Top() const { return bits_ & 3; }
  uint8_t Pull(uint8_t otherwise) {
    if (Empty()) return otherwise;
    const uint8_t mode = bits_ & 3;
    bits_ >>= 2;
    return mode;
  }
  bool operator==(const SavedWidths&) const = default;

 private:
  static constexpr uint16_t kFull = 1 << 8;
  uint16_t bits_ = 1;
  bool switched_ = false;
};

struct Node;

// A point of the search: an instruction that a routine reaches.
struct Path {
  Node* node;
  Location at;
  SavedWidths saved;
  // Under widths that a callee of unknown widths might have left: such code is compiled in case,
  // but it founds no routine of its own, lest one guess lead to many.
  bool guessed = false;

  Path To(Location next) const { return {node, next, saved, guessed}; }
  Path Guessed() const { return {node, at, saved, true}; }
};

// What the search knows of a routine besides its blocks.
struct Node {
  Routine* routine;
  std::map<Location, std::vector<std::pair<SavedWidths, bool>>> visits;  // And whether guessed.
  std::set<uint8_t> exit_modes;     // The widths that it may return with.
  std::set<uint8_t> guessed_exits;  // And those that it may return with from guessed code.
  bool exits_unknown = false;       // It may also leave for code that nobody has read.
  std::vector<Path> after_calls;    // Where its callers go on, in each of those widths.
  std::vector<Node*> tail_callers;  // They return with whatever it does.

  // A shared exit, which routines jump to after a PHP of their own, pulls what each of them pushed.
  std::set<uint8_t> pushed_by_callers;
  std::vector<Path> after_pulls;   // After a PLP with no PHP of its own before it.
  std::vector<Node*> pass_pushes;  // Routines that it jumps to with nothing pushed itself.

  // A word in ROM that points just past an end may be any two bytes, even of code not read yet:
  // what it leads to, and what that calls, is compiled in case, but its code is doubtful.
  bool doubtful = false;
  Guess guess = Guess::kNone;
  // The calls, and the jumps to other banks, that found no room while only words in ROM or what
  // they led to showed it.
  std::vector<std::pair<Path, Instruction>> transfers_without_room;
};

// Every path is followed once. A caller waits at its call and goes on whenever the callee turns out
// to have another way of returning, so recursion needs no special care.
class Search {
 public:
  Search(Program& program, const Coverage& coverage)
      : program_(program), image_(program.image), return_walks_(program.image) {
    for (const uint32_t site : program.sites.operands)
      if (const auto offset = image_.Offset(site)) operand_offsets_.insert(*offset);
    for (const SeenTransfer& seen : coverage)
      if (seen.continuation)
        seen_continuations_[seen.target & ~kMirrorBit].insert(seen.mode);
      else
        seen_targets_[seen.site & ~kMirrorBit].insert({seen.target, seen.mode});
  }

  // Null when there is no code at `entry`, or no room for it.
  Node* AddRoutine(Location entry, EntrySource source = EntrySource::kCode, bool doubtful = false,
                   Guess guess = Guess::kNone) {
    // Once guessing has begun, what the code that was there already calls is a guess too.
    if (guessing_ && guess == Guess::kNone) guess = Guess::kShown;
    if (const auto known = nodes_.find(entry); known != nodes_.end()) {
      if (known->second.guess == Guess::kBlind && guess == Guess::kShown) Show(known->second);
      return &known->second;
    }
    const bool room = HasRoom(guess);
    if (guess == Guess::kBlind && !room) no_room_blind_.insert(entry);
    if (nodes_.size() >= kMaxRoutines || !room || labels_ >= kMaxLabels || !Decode(image_, entry))
      return nullptr;
    if (guess != Guess::kNone) ++guessed_[static_cast<size_t>(guess)];
    ++program_.entries[static_cast<size_t>(source)];
    Node& node = nodes_[entry];
    node.doubtful = doubtful || source == EntrySource::kRomWord;
    node.guess = guess;
    node.routine =
        &(program_.routines[entry] = {.entry = entry,
                                      .past = return_walks_.DataReturnedPast(entry),
                                      .table_after_call = TableAfterCall(image_, entry)});
    paths_.push_back({&node, entry, {}});
    if (const auto pushed = pushed_flags_.find(entry.pc24 & ~kMirrorBit);
        pushed != pushed_flags_.end())
      AddPushedByCallers(&node, pushed->second);
    if (const auto pushers = pushed_returns_.find(entry.pc24 & ~kMirrorBit);
        pushers != pushed_returns_.end())
      for (const Path& pusher : pushers->second) TailTransfer(pusher, &node);
    return &node;
  }

  // Whether a routine that guesses of this kind lead to has room. What blind guesses lead to may
  // grow as large as what they did not.
  bool HasRoom(Guess guess) const {
    if (guess == Guess::kNone) return true;
    const size_t kind = static_cast<size_t>(guess);
    size_t room = guess_room_[kind];
    if (guess == Guess::kBlind) room = std::max(room, nodes_.size() - guessed_[kind]);
    return guessed_[kind] < room;
  }

  // A routine that only words in ROM had led to is one that code shows, once it does: it counts
  // among those, its code is no longer doubtful, so that what it shows counts as shown too, and so
  // are the routines that it calls or jumps to; its calls that found no room try again.
  void Show(Node& first) {
    const auto shown = static_cast<size_t>(Guess::kShown);
    std::vector<Node*> pending{&first};
    while (!pending.empty() && guessed_[shown] < guess_room_[shown]) {
      Node& node = *pending.back();
      pending.pop_back();
      if (node.guess != Guess::kBlind) continue;
      --guessed_[static_cast<size_t>(Guess::kBlind)];
      ++guessed_[shown];
      node.guess = Guess::kShown;
      node.doubtful = false;
      for (const auto& [at, visits] : node.visits)
        if (std::ranges::any_of(visits, [](const auto& visit) { return !visit.second; }))
          node.routine->blocks.at(at).doubtful = false;
      for (const auto& [at, block] : node.routine->blocks)
        if (const std::optional<Location> target = block.instruction.Target())
          if (const auto callee = nodes_.find(*target); callee != nodes_.end())
            pending.push_back(&callee->second);
      for (const auto& [path, transfer] : std::exchange(node.transfers_without_room, {}))
        transfer.flow() == Flow::kCall ? FollowCall(path, transfer) : FollowJump(path, transfer);
    }
  }

  // A routine that only blind guesses led to is compiled in case, and nothing is known to enter it
  // but at its first instruction. Where its code runs into code that a routine which code shows
  // reads under the same widths, it goes on there in that routine rather than keep a copy of its
  // own: a word in ROM that points just past an end, ahead of the code of a long function that the
  // search reads later, would double the function.
  void TrimBlindGuesses() {
    std::set<Location> shown;
    for (const auto& [entry, node] : nodes_)
      if (node.guess != Guess::kBlind)
        for (const auto& [at, block] : node.routine->blocks) shown.insert(at);
    for (auto& [entry, node] : nodes_)
      if (node.guess == Guess::kBlind)
        std::erase_if(node.routine->blocks, [&](const auto& block) {
          return block.first != entry && shown.contains(block.first);
        });
  }

  // The walks of the routines that calls lead to, made once for the whole search.
  ReturnWalks& walks() { return return_walks_; }

  // From here on, routines come from guesses and what they lead to.
  void StartGuessing() {
    guessing_ = true;
    const size_t found = std::max(kMinGuessedRoutines, nodes_.size());
    guess_room_[static_cast<size_t>(Guess::kBlind)] = found;
    guess_room_[static_cast<size_t>(Guess::kShown)] =
        std::max(found, image_.bytes().size() / kRomBytesPerShownGuess);
  }

  // A routine that blind guesses led to, which code now shows by a pointer, in the bank that the
  // pointer names or the one that differs from it in bit 23, which the routine serves as well:
  // true when it counts among what the code shows from now on.
  bool ShowGuessed(Location entry) {
    for (const uint32_t pc24 : {entry.pc24, entry.pc24 ^ kMirrorBit}) {
      const auto known = nodes_.find({pc24, entry.mode});
      if (known == nodes_.end() || known->second.guess != Guess::kBlind) continue;
      Show(known->second);
      return known->second.guess == Guess::kShown;
    }
    return false;
  }

  // Whether a blind guess at `entry` found no room.
  bool FoundNoRoomBlind(Location entry) const { return no_room_blind_.contains(entry); }

  // True when the guess founds a routine, that is when nothing has been read at `entry` yet.
  bool AddGuess(Location entry, EntrySource source, Guess guess) {
    const size_t known = nodes_.size();
    return AddRoutine(entry, source, false, guess) && nodes_.size() > known;
  }

  // A guessed path goes only to routines that are there already.
  Node* RoutineFor(const Path& path, Location entry, EntrySource source = EntrySource::kCode) {
    if (!path.guessed) return AddRoutine(entry, source, path.node->doubtful, path.node->guess);
    const auto known = nodes_.find(entry);
    return known == nodes_.end() ? nullptr : &known->second;
  }

  // Where the program was seen to go on in a routine under widths that it had no code for, after a
  // call, a PLP or a stop, the routine goes on under those widths too.
  void JoinSeenContinuations() {
    for (auto& [entry, node] : nodes_)
      for (const auto& [at, visits] : node.visits)
        if (const auto seen = seen_continuations_.find(at.pc24 & ~kMirrorBit);
            seen != seen_continuations_.end())
          for (const uint8_t mode : seen->second)
            paths_.push_back({&node, {at.pc24, mode}, visits.front().first});
  }

  // Jumps wait until nothing else is left, by when most entry points are known.
  void Run() {
    for (;;) {
      if (!paths_.empty())
        Visit(TakeFirst(paths_));
      else if (!jumps_.empty())
        Jump(TakeFirst(jumps_));
      else if (!calls_.empty())
        AssumeReturn(TakeLast(calls_));
      else
        return;
    }
  }

 private:
  struct Call {
    Node* callee;
    Path after;
  };

  static Path TakeFirst(std::deque<Path>& queue) {
    const Path path = queue.front();
    queue.pop_front();
    return path;
  }

  static Call TakeLast(std::vector<Call>& calls) {
    const Call call = calls.back();
    calls.pop_back();
    return call;
  }

  // Within a bank a jump is a longer branch, unless it goes to another routine's entry. A place
  // that many routines jump to, like the top of a script interpreter, becomes one.
  void Jump(const Path& path) {
    const bool own = path.node->routine->blocks.contains(path.at);
    if (!own && (nodes_.contains(path.at) || ++copies_[path.at] > kMaxCopiesOfJumpTarget))
      TailTransfer(path, RoutineFor(path, path.at));
    else
      Visit(path);
  }

  // A callee that never returns by itself may still come back, through a deeper routine that drops
  // its own return address.
  void AssumeReturn(const Call& call) {
    if (call.callee->exit_modes.empty() && LooksLikeCode(image_, call.after.at))
      paths_.push_back(call.after);
  }

  // An access to the I/O area, long or not, is run in place by the interpreter's step, and so are a
  // jump or a call through a pointer, a block move and an operand site, an instruction whose
  // immediate operand may be replaced (one without such an operand at a declared site's place is
  // another program's code, where the declaration means nothing). An operand site that sets the
  // widths is handed back, as the routine has to go on by the widths that it set.
  static bool MustHandBack(const Instruction& instruction, bool operand_site) {
    const InstructionForm& form = instruction.form;
    const bool sets_widths = form.mnemonic == Mnemonic::kRep || form.mnemonic == Mnemonic::kSep;
    return (!form.lowered() && !form.computed_transfer() && !form.block_move()) ||
           (operand_site && sets_widths);
  }
  bool IsOperandSite(const Instruction& instruction) const {
    return operand_offsets_.contains(instruction.offset) && TakesImmediate(instruction.form);
  }

  static bool TakesImmediate(const InstructionForm& form) {
    return form.mode == AddrMode::kImmediateM || form.mode == AddrMode::kImmediateX ||
           form.mode == AddrMode::kImmediate8;
  }

  // Null when the routine cannot go on here by itself.
  const Block* BlockAt(Routine& routine, Location at) {
    if (const auto known = routine.blocks.find(at); known != routine.blocks.end())
      return &known->second;
    const std::optional<Instruction> instruction = Decode(image_, at);
    if (!instruction || (Full(routine) && at != routine.entry)) return nullptr;
    ++labels_;
    const bool operand_site = IsOperandSite(*instruction);
    return &(routine.blocks[at] = {*instruction, MustHandBack(*instruction, operand_site),
                                   operand_site});
  }

  bool Full(const Routine& routine) const {
    return routine.blocks.size() >= kMaxRoutineLabels || labels_ >= kMaxLabels;
  }

  void Visit(Path path) {
    const Block* block = BlockAt(*path.node->routine, path.at);
    // A long routine is split: the rest of it is a routine of its own, which it jumps to.
    if (!block && Full(*path.node->routine) && Decode(image_, path.at))
      return TailTransfer(path, RoutineFor(path, path.at));
    if (!block) return AddUnknownExit(path);
    // A path that is known goes again where only a guessed one has been.
    auto& visits = path.node->visits[path.at];
    if (visits.size() == kMaxVisitsPerLabel ||
        std::ranges::count(visits, std::pair{path.saved, false}) ||
        (path.guessed && std::ranges::count(visits, std::pair{path.saved, true})))
      return;
    visits.emplace_back(path.saved, path.guessed);
    if (!path.guessed && !path.node->doubtful)
      path.node->routine->blocks.at(path.at).doubtful = false;

    if (const std::optional<size_t> hook = program_.sites.HookAt(path.at.pc24))
      for (const uint16_t target : program_.sites.hooks[*hook].targets)
        paths_.push_back(path.To({(path.at.pc24 & 0xFF0000) | target, path.at.mode}));
    Follow(path, block->instruction);
  }

  void Follow(Path path, const Instruction& instruction) {
    using enum Mnemonic;
    const Mnemonic mnemonic = instruction.form.mnemonic;
    Location next = instruction.Next();
    if (mnemonic == kPhp) path.saved.Push(next.mode);
    if (mnemonic == kTcs || mnemonic == kTxs) path.saved.SwitchStack();
    // Flags that no PHP here has pushed are most likely the caller's, or those of a routine that
    // jumped here.
    if (mnemonic == kPlp && path.saved.Empty()) PullPushedByCallers(path.To(next));
    if (mnemonic == kPlp) next.mode = path.saved.Pull(path.node->routine->entry.mode);
    if (mnemonic == kPlp && path.saved.Switched()) return ContinueInEveryWidth(path.To(next));
    if (mnemonic == kPea && !path.guessed) FollowPushedAddress(path, instruction);

    switch (instruction.flow()) {
      case Flow::kBranch:
        (mnemonic == kBrl ? jumps_ : paths_).push_back(path.To(*instruction.Target()));
        if (instruction.form.conditional()) paths_.push_back(path.To(next));
        break;
      case Flow::kJump: FollowJump(path, instruction); break;
      case Flow::kCall: FollowCall(path, instruction); break;
      case Flow::kReturn:
        if (mnemonic != kRti) AddExit(path.node, path.at.mode, path.guessed);
        break;
      default:
        // A BRK is mostly a guest gone astray, but a kernel may serve one as COP and return past
        // its signature: code goes on there where the bytes look like it.
        if (mnemonic == kBrk && !LooksLikeCode(image_, next)) break;
        if (mnemonic != kStp) paths_.push_back(path.To(next));
        // Whichever way XCE goes, out of emulation mode or into it, it leaves 8-bit registers:
        // code that switches back goes on there with them.
        if (mnemonic == kXce && next.mode != kM1X1) paths_.push_back(path.To({next.pc24, kM1X1}));
    }
  }

  // PEA target - 1, RTS is a jump. Where the code has pushed its flags before the address, the code
  // returned to may pull them first, under whatever widths they were pushed. Code that pushes an
  // address to come back to, and goes elsewhere by a return, returns to its own caller from there:
  // the ways out of the code there are its own, as they are of a jump.
  void FollowPushedAddress(const Path& path, const Instruction& push) {
    const uint32_t returned_to = bus_address(bank_of(push.at.pc24), offset_of(push.operand + 1));
    if (!path.saved.Empty()) NotePushedFlags(returned_to, path.saved.Top());
    const std::optional<Instruction> end = PushedToComeBack(image_, push);
    if (!end) return;
    NotePushedReturn(returned_to, path);
    if (end->at == push.Next() && end->form.mnemonic == Mnemonic::kRts)
      AddRoutine({returned_to, push.at.mode}, EntrySource::kPushedAddress, path.node->doubtful,
                 path.node->guess);
  }

  // Each routine that begins at `pc24`, or in the bank that differs from it in bit 23, under any
  // widths.
  template <typename Visit>
  void ForEachRoutineAt(uint32_t pc24, Visit visit) {
    for (const uint32_t in : {pc24, pc24 ^ kMirrorBit})
      for (uint8_t mode = 0; mode < 4; ++mode)
        if (const auto node = nodes_.find({in, mode}); node != nodes_.end()) visit(node->second);
  }

  void NotePushedReturn(uint32_t returned_to, const Path& path) {
    std::vector<Path>& pushers = pushed_returns_[returned_to & ~kMirrorBit];
    if (std::ranges::any_of(pushers, [&](const Path& pusher) {
          return pusher.node == path.node && pusher.at.mode == path.at.mode &&
                 pusher.saved == path.saved;
        }))
      return;
    pushers.push_back(path);
    ForEachRoutineAt(returned_to, [&](Node& node) { TailTransfer(path, &node); });
  }

  void NotePushedFlags(uint32_t returned_to, uint8_t mode) {
    if (!pushed_flags_[returned_to & ~kMirrorBit].insert(mode).second) return;
    ForEachRoutineAt(returned_to, [&](Node& node) { AddPushedByCallers(&node, {mode}); });
  }

  // The instruction of the routine read so far that goes straight on into `at`.
  std::optional<Instruction> ReadJustBefore(const Path& path, Location at) const {
    for (uint32_t length = 1; length <= 4; ++length)
      for (uint8_t mode = 0; mode < 4; ++mode) {
        const Location from{advance_in_bank(at.pc24, -static_cast<int32_t>(length)), mode};
        if (!path.node->visits.contains(from)) continue;
        const std::optional<Instruction> instruction = Decode(image_, from);
        if (instruction && instruction->flow() == Flow::kNone && instruction->Next() == at)
          return instruction;
      }
    return std::nullopt;
  }

  // How many words a jump through a table by X can reach where it begins a dispatcher that code
  // calls once it has masked the index: the most that its callers' masks let, where each caller
  // read so far masks.
  std::optional<uint32_t> MaskedByCallers(const Path& path, const Instruction& jump) const {
    if (jump.at != path.node->routine->entry || path.node->after_calls.empty()) return std::nullopt;
    uint32_t most = 0;
    for (const Path& after : path.node->after_calls) {
      const std::optional<Location> call = CallBefore(after, jump.at);
      const std::optional<uint32_t> masked = call ? MaskedEntries(after, *call) : std::nullopt;
      if (!masked) return std::nullopt;
      most = std::max(most, *masked);
    }
    return most;
  }

  // The call to `callee` that the caller goes on from at `after`, straight after it.
  std::optional<Location> CallBefore(const Path& after, Location callee) const {
    for (const uint32_t length : {3u, 4u})
      for (uint8_t mode = 0; mode < 4; ++mode) {
        const Location at{advance_in_bank(after.at.pc24, -static_cast<int32_t>(length)), mode};
        if (!after.node->visits.contains(at)) continue;
        const std::optional<Instruction> call = Decode(image_, at);
        if (call && call->flow() == Flow::kCall && call->Next() == after.at &&
            call->Target() == callee)
          return at;
      }
    return std::nullopt;
  }

  // How many words a jump through a table by X at `at`, or one that the call at `at` leads to, can
  // reach where the code just before it masks the index and shifts it into X, as `AND #$0003`,
  // `ASL`, `TAX` keeps it to four; none said where it does not, or where TAX takes more than the
  // masked accumulator.
  std::optional<uint32_t> MaskedEntries(const Path& path, Location at) const {
    using enum Mnemonic;
    std::optional<Instruction> before = ReadJustBefore(path, at);
    while (before && (before->form.mnemonic == kRep || before->form.mnemonic == kSep))
      before = ReadJustBefore(path, before->at);
    if (!before || before->form.mnemonic != kTax) return std::nullopt;
    const bool takes_high_byte = !(before->at.mode & 1);
    const std::vector<Instruction> run = MasksAndShiftsBefore(
        *before,
        [&](const Instruction& instruction) { return ReadJustBefore(path, instruction.at); });
    const auto mask = std::ranges::find(
        run, kAnd, [](const Instruction& instruction) { return instruction.form.mnemonic; });
    const auto shifts = static_cast<uint32_t>(mask - run.begin());
    if (mask == run.end() || ((mask->at.mode & 2) && takes_high_byte) || shifts > 8)
      return std::nullopt;
    return (mask->operand << shifts & 0xFFFF) / 2 + 1;
  }

  // Where a computed jump or call goes, and which of those places a table in ROM shows.
  std::vector<Location> ComputedTargets(const Path& path, const Instruction& instruction,
                                        std::set<Location>& tabled) {
    std::vector<Location> targets =
        JumpTableTargets(image_, instruction, MaskedEntries(path, instruction.at));
    tabled.insert(targets.begin(), targets.end());
    const auto seen = seen_targets_.find(instruction.at.pc24 & ~kMirrorBit);
    if (seen == seen_targets_.end()) return targets;
    for (const Location target : seen->second)
      if (target.mode == instruction.at.mode &&
          ((target.pc24 ^ instruction.at.pc24) & 0x7F0000) == 0)
        targets.push_back({(instruction.at.pc24 & 0xFF0000) | offset_of(target.pc24), target.mode});
    return targets;
  }

  void FollowJump(const Path& path, const Instruction& jump) {
    // Into another bank, the jump goes on in the routine there.
    const auto elsewhere = [&](Location target, EntrySource source) {
      Node* routine = RoutineFor(path, target, source);
      if (!routine) NoteWithoutRoom(path, jump);
      TailTransfer(path, routine);
    };
    if (const std::optional<Location> target = jump.Target()) {
      if (bank_of(target->pc24) == bank_of(jump.at.pc24))
        jumps_.push_back(path.To(*target));
      else
        elsewhere(*target, EntrySource::kCode);
      return;
    }
    // A computed jump goes on in the routine where it lands in its own bank, or in the routine
    // there when it lands in another.
    std::set<Location> tabled;
    const std::vector<Location> targets = ComputedTargets(path, jump, tabled);
    // Past what its callers' masks let, the table's words are read as a guess, as a caller read
    // later may not mask, and the words may be the code that follows the table: such code is
    // compiled in case, but other code's tables may lie over it.
    std::optional<std::set<Location>> masked;
    if (const std::optional<uint32_t> most = MaskedByCallers(path, jump)) {
      const std::vector<Location> within = JumpTableTargets(image_, jump, most);
      masked.emplace(within.begin(), within.end());
    }
    for (const Location target : targets) {
      if (bank_of(target.pc24) != bank_of(jump.at.pc24)) {
        elsewhere(target, EntrySource::kRomTable);
        continue;
      }
      if (tabled.contains(target) && table_targets_.insert(target).second)
        ++program_.entries[static_cast<size_t>(EntrySource::kRomTable)];
      path.node->routine->jump_targets[jump.at].insert(target);
      const bool guess = masked && tabled.contains(target) && !masked->contains(target);
      paths_.push_back(guess ? path.To(target).Guessed() : path.To(target));
    }
    if (targets.empty()) AddUnknownExit(path);
  }

  // A call or jump of a routine that only blind guesses led to tries again once code shows it.
  void NoteWithoutRoom(const Path& path, const Instruction& transfer) {
    std::vector<std::pair<Path, Instruction>>& pending = path.node->transfers_without_room;
    if (!path.guessed && path.node->guess == Guess::kBlind &&
        (pending.empty() || pending.back().second.at != transfer.at))
      pending.emplace_back(path, transfer);
  }

  // The caller goes on after the data that a callee returns past. One that it calls through a table
  // returns there elsewhere than compiled code expects, which the run enters at the label there,
  // as it does where a callee returns past as much data as it read: the caller goes on wherever
  // that data may end and the bytes look like code.
  void FollowCall(const Path& path, const Instruction& call) {
    const std::optional<Location> target = call.Target();
    bool followed = false, without_room = false;
    std::set<Location> tabled;
    for (const Location entry :
         target ? std::vector{*target} : ComputedTargets(path, call, tabled)) {
      if (!target && bank_of(entry.pc24) == bank_of(call.at.pc24))
        path.node->routine->jump_targets[call.at].insert(entry);
      Node* callee = RoutineFor(
          path, entry, tabled.contains(entry) ? EntrySource::kRomTable : EntrySource::kCode);
      without_room |= !callee;
      if (!callee) continue;
      followed = true;
      if (FollowInlineTable(path, call, *callee)) continue;
      // A dispatcher whose table leads to nothing under these widths was called under widths that
      // the caller was not written for, or takes no table: the caller goes on only as a guess.
      const Path caller = callee->routine->table_after_call ? path.Guessed() : path;
      for (const Location at : WhereCallerGoesOn(call, callee->routine->past)) {
        const Path after = caller.To(at);
        callee->after_calls.push_back(after);
        calls_.push_back({callee, after});
        for (const uint8_t mode : callee->exit_modes) ContinueAfterCall(after, mode);
        for (const uint8_t mode : callee->guessed_exits) ContinueAfterCall(after.Guessed(), mode);
        if (callee->exits_unknown) ContinueInEveryWidth(after);
      }
    }
    // A call through a table too, where a callee found no room.
    if (without_room) NoteWithoutRoom(path, call);
    if (!followed) ContinueAfterUnread(path, call);
  }

  // A callee that has no routine, where there is no room for one, can still be walked: where it
  // returns past the data after its call, the caller goes on after that data, and not in it.
  void ContinueAfterUnread(const Path& path, const Instruction& call) {
    const std::optional<Location> target = call.Target();
    const DataPast past =
        target && Decode(image_, *target) ? return_walks_.DataReturnedPast(*target) : DataPast{};
    if (past == DataPast{}) return ContinueInEveryWidth(path.To(call.Next()));
    for (const Location at : WhereCallerGoesOn(call, past)) ContinueInEveryWidth(path.To(at));
  }

  std::vector<Location> WhereCallerGoesOn(const Instruction& call, const DataPast& past) const {
    if (!past.varies) return {AfterCall(call, past.bytes)};
    std::vector<Location> ends = EndsOfDataAfter(image_, call);
    std::erase_if(ends, [&](Location end) { return !LooksLikeCode(image_, end); });
    return ends;
  }

  // A dispatcher that picks from the table after its call hands the caller's frame to what it
  // picks, whose returns are the caller's; the caller's bytes after the call are data. Where the
  // table leads to nothing, the caller goes on after the call as a guess.
  bool FollowInlineTable(const Path& path, const Instruction& call, const Node& callee) {
    if (!callee.routine->table_after_call) return false;
    const std::vector<Location> targets = InlineTableTargets(
        image_, call, *callee.routine->table_after_call, program_, return_walks_);
    for (const Location target : targets)
      TailTransfer(path, RoutineFor(path, target, EntrySource::kRomTable));
    return !targets.empty();
  }

  // A callee's rare way out may leave widths under which the caller's code is nonsense.
  void ContinueAfterCall(const Path& after, uint8_t mode) {
    const Location at{after.at.pc24, mode};
    if (mode == after.at.mode || LooksLikeCode(image_, at)) paths_.push_back(after.To(at));
  }

  // A callee that nobody has read may come back with any widths; the test after the call picks.
  void ContinueInEveryWidth(const Path& after) {
    for (const uint8_t mode : {kM0X0, kM0X1, kM1X0, kM1X1})
      ContinueAfterCall(mode == after.at.mode ? after : after.Guessed(), mode);
  }

  void TailTransfer(const Path& path, Node* target) {
    if (!target) return AddUnknownExit(path);
    target->tail_callers.push_back(path.node);
    if (!path.guessed) PassPushedWidths(path, target);
    for (const uint8_t mode : std::set(target->exit_modes)) AddExit(path.node, mode, false);
    for (const uint8_t mode : std::set(target->guessed_exits)) AddExit(path.node, mode, true);
    if (target->exits_unknown) AddUnknownExit(path);
  }

  // A way out of `first` is one of each routine that jumps to it, and so on. `reaches` is told of
  // each routine, and answers whether the way out is new to it.
  template <typename Reaches>
  static void ThroughTailCallers(Node* first, Reaches reaches) {
    for (std::vector<Node*> pending{first}; !pending.empty();) {
      Node* node = pending.back();
      pending.pop_back();
      if (reaches(*node))
        pending.insert(pending.end(), node->tail_callers.begin(), node->tail_callers.end());
    }
  }

  void AddExit(Node* first, uint8_t mode, bool guessed) {
    ThroughTailCallers(first, [&](Node& node) {
      if (node.exit_modes.contains(mode) ||
          !(guessed ? node.guessed_exits : node.exit_modes).insert(mode).second)
        return false;
      for (const Path& after : node.after_calls)
        ContinueAfterCall(guessed ? after.Guessed() : after, mode);
      return true;
    });
  }

  // A way out that discovery cannot follow: the interpreter goes on, and the widths it comes back
  // with are anyone's guess.
  void AddUnknownExit(const Path& path) {
    AddExit(path.node, path.at.mode, path.guessed);
    if (path.guessed) return;
    ThroughTailCallers(path.node, [&](Node& node) {
      if (std::exchange(node.exits_unknown, true)) return false;
      for (const Path& after : node.after_calls) ContinueInEveryWidth(after);
      return true;
    });
  }

  // `after` follows a PLP that pulled flags which this routine did not push.
  void PullPushedByCallers(const Path& after) {
    after.node->after_pulls.push_back(after);
    for (const uint8_t mode : after.node->pushed_by_callers)
      paths_.push_back(after.To({after.at.pc24, mode}));
  }

  // What the jumping routine pushed last, or, when it pushed nothing, what was pushed for it.
  void PassPushedWidths(const Path& path, Node* target) {
    if (!path.saved.Empty()) return AddPushedByCallers(target, {path.saved.Top()});
    path.node->pass_pushes.push_back(target);
    AddPushedByCallers(target, path.node->pushed_by_callers);
  }

  void AddPushedByCallers(Node* first, const std::set<uint8_t>& modes) {
    std::vector<std::pair<Node*, uint8_t>> pending;
    for (const uint8_t mode : modes) pending.emplace_back(first, mode);
    while (!pending.empty()) {
      const auto [node, mode] = pending.back();
      pending.pop_back();
      if (!node->pushed_by_callers.insert(mode).second) continue;
      for (const Path& after : node->after_pulls) paths_.push_back(after.To({after.at.pc24, mode}));
      for (Node* next : node->pass_pushes) pending.emplace_back(next, mode);
    }
  }

  Program& program_;
  const Image& image_;
  ReturnWalks return_walks_;
  std::set<uint32_t> operand_offsets_;
  std::map<uint32_t, std::set<Location>> seen_targets_;       // By site, in the low banks.
  std::map<uint32_t, std::set<uint8_t>> seen_continuations_;  // By address, in the low banks.
  std::map<Location, Node> nodes_;
  std::deque<Path> paths_, jumps_;
  std::map<Location, int> copies_;
  std::set<Location> table_targets_;  // That are not routines of their own.
  // The widths that PHPs had pushed where code pushed an address to return to, by that address,
  // bit 23 aside.
  std::map<uint32_t, std::set<uint8_t>> pushed_flags_;
  // The paths that pushed an address to come back to, by that address, bit 23 aside.
  std::map<uint32_t, std::vector<Path>> pushed_returns_;
  std::set<Location> no_room_blind_;  // Where blind guesses found no room.
  std::vector<Call> calls_;
  size_t labels_ = 0;
  std::array<size_t, 3> guessed_{};  // Routines of each kind of guess, by Guess.
  // For each kind, from when guessing begins.
  std::array<size_t, 3> guess_room_{kMaxRoutines, kMaxRoutines, kMaxRoutines};
  bool guessing_ = false;
};

void AddVectors(Search& search, const Image& image) {
  const auto add = [&](uint16_t vector, uint8_t mode) {
    const std::optional<uint16_t> handler = image.Word(vector);
    if (handler && (vector == kResetVector || LooksLikeCode(image, {*handler, mode})))
      search.AddRoutine({*handler, mode}, EntrySource::kVector);
  };
  add(kResetVector, kM1X1);
  for (const InterruptVector& vector : {kNmiVector, kIrqVector, kCopVector, kBrkVector}) {
    add(vector.emulation, kM1X1);
    for (const uint8_t mode : {kM0X0, kM0X1, kM1X0, kM1X1}) add(vector.native, mode);
  }
}

// After the code that instructions lead to, what pointers lead to, while there is room. A place
// read already is passed over, unless code that is not doubtful points at it under widths for
// which it found no room while only blind guesses led there: it then counts as shown under them.
void AddPointedEntries(Search& search, const Program& program) {
  search.StartGuessing();
  for (int round = 0; round < kMaxPointerRounds; ++round) {
    const std::vector<uint8_t> widths = PointerWidths(program);
    bool added = false;
    for (const PointedEntry& entry : PointedEntries(program, search.walks(), widths))
      for (const uint8_t mode : entry.mode ? std::vector{*entry.mode} : widths)
        if (entry.read && search.ShowGuessed({entry.pc24, mode}))
          added = true;
        else if (entry.read && !entry.read_doubtfully &&
                 !search.FoundNoRoomBlind({entry.pc24, mode}))
          continue;
        else if (DecodesAsRoutine(program.image, {entry.pc24, mode}, &program, &search.walks()))
          added |= search.AddGuess({entry.pc24, mode}, entry.source,
                                   entry.blind ? Guess::kBlind : Guess::kShown);
    if (!added) return;
    search.Run();
  }
}

}  // namespace

Program Discover(const Image& image, const Sites& sites, const Coverage& coverage) {
  Program program{image, sites, {}};
  Search search(program, coverage);
  // What has been seen to run comes first, in case there is no room for everything.
  for (const SeenTransfer& seen : coverage)
    if (!seen.continuation) search.AddRoutine({seen.target, seen.mode}, EntrySource::kCoverage);
  AddVectors(search, image);
  search.Run();
  search.JoinSeenContinuations();
  search.Run();
  // Guesses last, so that they take no room from what has been seen or read, and then what has
  // been seen of the code that they found.
  AddPointedEntries(search, program);
  search.JoinSeenContinuations();
  search.Run();
  search.TrimBlindGuesses();
  JoinCopies(program);
  return program;
}
