/*
 * Generates module.cpp, the source that describes the recompiled program and registers it when the
 * output starts up. WriteModule first digests the files generated so far, then joins declarations,
 * metadata and registration code into one text. The metadata comes from SourcesWriter, which turns
 * each routine into a node whose details lie in shared arrays, reached through pairs of first row
 * and count. WriteModule therefore has to run after the other generated files are in the map, and
 * the lowered program must hold every routine of the program.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include "recompiler/generated_files.h"
#include "util/text.h"

namespace {

// From an offset in the image up to another.
using Range = std::pair<uint32_t, uint32_t>;

// The bytes of a routine's instructions, as few ranges as will do.
std::vector<Range> RangesOf(const Routine& routine) {
  std::vector<Range> ranges;
  for (const auto& [at, block] : routine.blocks) {
    // Code that touches or overlaps the last range extends it: 3 bytes at 0x10 and then 2 at 0x13
    // give 0x10 to 0x15. The maximum is for an instruction that starts inside another and ends
    // earlier: 1 byte at 0x11 after those 3 at 0x10 must not shorten the range.
    const uint32_t begin = block.instruction.offset, end = begin + block.instruction.form.length;
    if (!ranges.empty() && begin <= ranges.back().second)
      ranges.back().second = std::max(ranges.back().second, end);
    else
      ranges.emplace_back(begin, end);
  }
  return ranges;
}

std::string DigestText(const Sha256Digest& digest) {
  std::string text;
  // The first byte brings the opening brace and later ones a comma, so bytes 18 and 255 begin
  // "{18,255", a C++ initializer in decimal.
  for (const uint8_t byte : digest) text += Format("%s%u", text.empty() ? "{" : ",", byte);
  return text + "}";
}

// The rows of one array of the metadata, into which the nodes point.
class Rows {
 public:
  void Add(const std::string& row) {
    text_ += "    " + row + ",\n";
    ++count_;
  }
  // The SourceRun of the rows added since the last call.
  std::string TakeRun() {
    // Moves the mark up to the present count and yields the old mark. With 5 rows taken and 2
    // added since, the run is {5, 2}; a call straight after gives {7, 0}.
    const size_t first = std::exchange(taken_, count_);
    return Format("{%zu, %zu}", first, count_ - first);
  }
  size_t count() const { return count_; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  size_t count_ = 0, taken_ = 0;
};

// Builds all rows in the constructor, and Text only joins them. It keeps a reference to the
// program's image, so the program must outlive it.
class SourcesWriter {
 public:
  SourcesWriter(const Program& program, const LoweredProgram& lowered) : image_(program.image) {
    // Numbers all routines before any node is built, since a routine may depend on one that comes
    // later. The second loop keeps the same order, so each number is also the node's row in
    // source_nodes.
    for (const auto& [entry, routine] : program.routines)
      node_ids_.emplace(entry, node_ids_.size());
    for (const auto& [entry, routine] : program.routines) AddNode(routine, lowered.at(entry));
  }

  std::string Text() const {
    // The facts are detected from the image's bytes at generation time and written out as
    // constants.
    const ProgramFacts facts = DetectProgramFacts(image_.bytes());
    const auto& vectors = facts.vectors;
    return ConstantArray("SourceNode", "source_nodes", nodes_.text()) +
           ConstantArray("SourceSpan", "source_spans", spans_.text()) +
           ConstantArray("uint32_t", "source_span_ids", span_ids_.text()) +
           ConstantArray("SourceBound", "source_bounds", bounds_.text()) +
           ConstantArray("uint32_t", "source_dependencies", dependencies_.text()) +
           ConstantArray("SourceInstruction", "source_instructions", instructions_.text()) +
           Format(R"(
constexpr ProgramFacts source_program_facts{%u, kImageSize, {0x%04X, 0x%04X, 0x%04X, 0x%04X, 0x%04X}};

constexpr ProgramSources program_sources{
    &g_program_module, source_nodes, %zu, source_spans, %zu, source_span_ids, source_bounds,
    source_dependencies, source_instructions, &source_program_facts, kImageSize, kImageSha256,
    kProgramDigest};
)",
                  facts.mapping, vectors[0], vectors[1], vectors[2], vectors[3], vectors[4],
                  nodes_.count(), spans_.count());
  }

 private:
  size_t SpanId(Range range) {
    // The id is the row that a new span would get. For a range already known the old id is kept
    // and no row is added, so routines with an identical range share one span and its digest is
    // computed once. Ranges that merely overlap get separate spans.
    const auto [known, added] = span_of_range_.try_emplace(range, spans_.count());
    const uint32_t length = range.second - range.first;
    if (added)
      spans_.Add(Format("{0x%06X, %u, %u, ", range.first, length, length) +
                 DigestText(sha256_compute(image_.bytes().subspan(range.first, length))) + "}");
    return known->second;
  }

  // A routine rests on its own bytes and on its callees being there, and on nothing that discovery
  // assumed: jump tables are read, and widths tested, at run time.
  void AddNode(const Routine& routine, const LoweredRoutine& lowered) {
    const std::vector<Range> ranges = RangesOf(routine);
    // Nodes reach spans through a list of ids, because shared spans need not be adjacent: a
    // routine may need spans 4 and 1. Each range adds one id and one instruction row.
    for (const Range& range : ranges) {
      span_ids_.Add(std::to_string(SpanId(range)));
      instructions_.Add(Format("{0x%06X, %u}", range.first, range.second - range.first));
    }
    // Needs at least one range, so a routine without blocks must not get here.
    bounds_.Add(Format("{0x%06X, 1}", ranges.back().second));
    for (const Location callee : lowered.callees)
      dependencies_.Add(std::to_string(node_ids_.at(callee)));

    // Code where the ROM repeats the image is other code once a patch adds to the image.
    const bool repeats = std::ranges::any_of(
        routine.blocks, [&](const auto& block) { return image_.Repeats(block.first.pc24); });
    // One repeating block is enough to tie the whole node to this exact image size.
    const std::string size =
        repeats ? std::to_string(image_.bytes().size()) : "SourceNode::kAnyImageSize";
    const std::string name = routine.Name();
    // Every run is taken exactly once per node, even when empty; otherwise these rows would be
    // counted into the next node's run. The runs belong to separate arrays, so the order in which
    // the arguments are evaluated does not matter.
    nodes_.Add(Format("{0x%06X, %s, %s, %s, %s, %s, %u, SourceNode::kCompiled, \"%s\", \"\", %s}",
                      routine.entry.pc24, span_ids_.TakeRun().c_str(), bounds_.TakeRun().c_str(),
                      dependencies_.TakeRun().c_str(), instructions_.TakeRun().c_str(),
                      size.c_str(), routine.entry.mode, name.c_str(), name.c_str()));
  }

  const Image& image_;
  std::map<Location, size_t> node_ids_;
  std::map<Range, size_t> span_of_range_;
  Rows nodes_, spans_, span_ids_, bounds_, dependencies_, instructions_;
};

// Of the code and the tables, however they are dealt out to shards.
Sha256Digest ProgramDigest(const GeneratedFiles& files) {
  ByteArray digests;
  for (const auto& [name, text] : files)
    if (!name.starts_with("shard_")) Append(digests, sha256_compute(AsBytes(text)));
  return sha256_compute(digests);
}

// Filled in with the image size, the image's digest and the program digest, in that order. The
// module object is only defined here; its address is all that the constant metadata needs, and the
// registration code assigns its contents.
constexpr char kDeclarations[] = R"(
extern const DispatchEntry g_dispatch_table[];
extern const RamRoutineGuard g_ram_routine_guards[];
extern const AotResumeEntry g_aot_resume_table[];
extern const uint32_t g_dispatch_table_count, g_ram_routine_guard_count, g_aot_resume_count;
extern const IdleLoopTable g_idle_loops;
void snes_mod_operand_register_generated();
void snes_mod_hook_register_generated();

ProgramModule g_program_module;

constexpr uint32_t kImageSize = %zu;
constexpr Sha256Digest kImageSha256%s;
constexpr Sha256Digest kProgramDigest%s;
)";

// Takes the program digest and then the inputs' digest, both as hex. The generated static
// initializer makes all four registrations, so nothing has to call them by name.
constexpr char kRegistration[] = R"(
void snes_program_sources_register_generated() { snes_program_sources_register(&program_sources); }

void snes_program_module_register_generated() {
  g_program_module = {
      kMainProgramId, "", g_dispatch_table, g_dispatch_table_count, g_ram_routine_guards,
      g_ram_routine_guard_count, kImageSize, kImageSha256,
      "%s",
      "%s",
      g_aot_resume_table, g_aot_resume_count, &g_idle_loops};
  snes_program_module_register(&g_program_module);
}

[[maybe_unused]] static const bool s_registered = [] {
  snes_program_sources_register_generated();
  snes_program_module_register_generated();
  snes_mod_operand_register_generated();
  snes_mod_hook_register_generated();
  return true;
}();
)";

}  // namespace

void WriteModule(const Program& program, const LoweredProgram& lowered, const Sha256Digest& inputs,
                 GeneratedFiles& files) {
  const ByteSpan image = program.image.bytes();
  // Taken before module.cpp is added, because that text contains this digest and so cannot be
  // covered by it.
  const Sha256Digest digest = ProgramDigest(files);
  files["module.cpp"] =
      TableFileHeader(program) +
      Format(kDeclarations, image.size(), DigestText(sha256_compute(image)).c_str(),
             DigestText(digest).c_str()) +
      SourcesWriter(program, lowered).Text() +
      Format(kRegistration, ToHex(digest).c_str(), ToHex(inputs).c_str());
}
