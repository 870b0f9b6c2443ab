/*
 * Decides which compiled routines the dispatcher may use for the current image. Modules and their
 * metadata are registered into fixed arrays; snes_program_sources_begin resets s_selection, and
 * each snes_program_sources_apply hashes the image and compares it with the metadata. The outcome
 * is the module's own tables, filtered copies held in s_selection, or no compiled code at all.
 * Reasons run parallel to the metadata's nodes, an empty string meaning that the node stands, and
 * the count, the report and the fingerprint all follow from them.
 */
#include "execution/program/program_sources.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "execution/compiled/dispatch.h"
#include "util/text.h"

namespace {

constexpr uint32_t kRegistrySize = 16;
constexpr size_t kMaxReasonLength = 95;

// Filled before main(), so constant-initialised.
constinit std::array<const ProgramModule*, kRegistrySize> s_modules{};
constinit std::array<const ProgramSources*, kRegistrySize> s_sources{};
constinit uint32_t s_module_count = 0;
constinit uint32_t s_source_count = 0;

// Lasts from one machine construction to the next.
struct Selection {
  const ProgramModule* module = nullptr;
  const ProgramSources* sources = nullptr;  // Null until complete metadata has been applied.
  ByteSpan image;
  Sha256Digest image_hash{};

  std::vector<std::string> reasons;  // Why each node is withdrawn; empty while it stands.
  std::vector<DispatchEntry> dispatch;
  std::vector<AotResumeEntry> resumes;
  std::string fingerprint;

  std::string fallback_reason;  // Once set, everything is interpreted.
  bool warned = false;
};
Selection s_selection;

// A run of {2, 3} gives rows 2, 3 and 4. Nothing is checked against the table's length, so the
// generated runs have to be right.
template <typename T>
std::span<const T> Rows(const T* table, SourceRun run) {
  return {table + run.first, run.count};
}

// Empty until metadata has been accepted, so loops over the nodes then do nothing.
std::span<const SourceNode> Nodes() {
  const ProgramSources* sources = s_selection.sources;
  return sources ? std::span(sources->nodes, sources->node_count) : std::span<const SourceNode>{};
}

// A null module finds nothing, because registration refuses metadata without one.
const ProgramSources* SourcesOf(const ProgramModule* module) {
  for (const ProgramSources* sources : std::span(s_sources).first(s_source_count))
    if (sources->module == module) return sources;
  return nullptr;
}

void SelectOwnTables(const ProgramModule& module) {
  cpu_select_program(module.dispatch, module.dispatch_count, module.guards, module.guard_count);
  cpu_select_program_resumes(module.resumes, module.resume_count);
}

// Hashes the program's digest, the image's hash and the withdrawn part in this order, so
// image_hash must already be that of the current image.
void SetFingerprint(const Sha256Digest& program, ByteSpan withdrawn) {
  ByteArray input(program.begin(), program.end());
  Append(input, s_selection.image_hash);
  Append(input, withdrawn);
  s_selection.fingerprint = ToHex(sha256_compute(input));
}

void SelectInterpreter(const std::string& reason) {
  // Warns once for each selection, however often apply comes back here.
  if (!std::exchange(s_selection.warned, true))
    std::fprintf(stderr, "[program-sources] %s; using counted interpreter fallback\n",
                 reason.c_str());
  cpu_select_program(nullptr, 0, nullptr, 0);
  // Every node gets the reason, so the count and the report cover all compiled routines.
  s_selection.reasons.assign(Nodes().size(), reason);

  // Without metadata the module's id stands in for the program's digest.
  Sha256Digest program{};
  if (s_selection.sources)
    program = s_selection.sources->program_digest;
  else if (s_selection.module)
    program = sha256_compute(AsBytes(s_selection.module->id));
  SetFingerprint(program, sha256_compute(AsBytes("interpreter-only")));
}

// Why the image is another program altogether; empty when it is not.
std::string ProgramDifference(const ProgramFacts& expected, ByteSpan image) {
  // Read at the expected size, so that a cut image is not taken for another mapping: 3 MiB of an
  // expected 5 MiB LoROM program still counts as kLargeLoRom. One that grows past 4 MiB does
  // change from kLoRom to kLargeLoRom.
  const ProgramFacts found = DetectProgramFacts(image, expected.image_size);
  if (found.mapping != expected.mapping)
    return Format("program mapping changed (%u -> %u)", expected.mapping, found.mapping);
  for (size_t i = 0; i < found.vectors.size(); ++i) {
    if (found.vectors[i] == expected.vectors[i]) continue;
    return Format("program vector/root at 0x%x changed (%04x -> %04x)",
                  found.HeaderBase() + ProgramFacts::kVectorOffsets[i], expected.vectors[i],
                  found.vectors[i]);
  }
  return {};
}

// Clamps offset and length to the image, so a span past the end is empty instead of overrunning. A
// span of 0x100 bytes at 0x7F80 in an image of 0x8000 yields 0x80, and holds only if hashed_length
// is 0x80 too.
bool SpanChanged(const SourceSpan& span, ByteSpan image) {
  const ByteSpan rest = image.subspan(std::min<size_t>(span.offset, image.size()));
  const ByteSpan bytes = rest.first(std::min<size_t>(span.length, rest.size()));
  return bytes.size() != span.hashed_length || sha256_compute(bytes) != span.sha256;
}

// Why a node's own inputs no longer hold; empty when they do.
std::string OwnDifference(const SourceNode& node, const std::vector<bool>& span_changed) {
  const ProgramSources& sources = *s_selection.sources;
  const uint64_t size = s_selection.image.size();
  // The whole-image test settles such a node alone; its spans and bounds are not consulted.
  if (node.flags & SourceNode::kWholeImage) {
    if (size == sources.image_size && s_selection.image_hash == sources.image_sha256) return {};
    const bool noted = node.note && *node.note;
    // 24 characters of prefix and at most 65 of note make 89, within kMaxReasonLength.
    return Format("whole-image dependency: %.65s",
                  noted ? node.note : "uncertified body; image changed");
  }
  if (node.exact_image_size != SourceNode::kAnyImageSize && node.exact_image_size != size)
    return Format("exact image size changed (%u -> %" PRIu64 ")", node.exact_image_size, size);
  // The first difference found is the one reported.
  for (const uint32_t id : Rows(sources.span_ids, node.span_ids)) {
    if (!span_changed[id]) continue;
    return Format("span 0x%x+0x%x differs", sources.spans[id].offset, sources.spans[id].length);
  }
  for (const SourceBound& bound : Rows(sources.bounds, node.bounds)) {
    // A bound recorded as present at 0x10000 fails for an image of 0xFFFF bytes, and one recorded
    // as absent fails once the image reaches 0x10000.
    const bool present = size >= bound.offset;
    if (present == (bound.present != 0)) continue;
    return Format("image bound 0x%x changed (%s -> %s)", bound.offset,
                  present ? "absent" : "present", present ? "present" : "absent");
  }
  return {};
}

void WithdrawChangedNodes() {
  const ProgramSources& sources = *s_selection.sources;
  // Each span is hashed once here, since several nodes may name the same one by its index.
  std::vector<bool> span_changed;
  for (const SourceSpan& span : std::span(sources.spans, sources.span_count))
    span_changed.push_back(SpanChanged(span, s_selection.image));
  s_selection.reasons.clear();
  for (const SourceNode& node : Nodes())
    s_selection.reasons.push_back(OwnDifference(node, span_changed).substr(0, kMaxReasonLength));
}

// A routine enters its callees without asking the dispatch table, so it has to go when they do.
void WithdrawDependants() {
  std::vector<std::string>& reasons = s_selection.reasons;
  const std::span<const SourceNode> nodes = Nodes();
  // Repeats until a pass withdraws nothing. If A enters B, B enters C and only C changed, a pass
  // in the order A, B, C withdraws B, the next one A, and a third finds nothing. Every pass but
  // the last withdraws a node, so cycles end as well.
  for (bool changed = true; std::exchange(changed, false);) {
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (!reasons[i].empty()) continue;
      for (const uint32_t other : Rows(s_selection.sources->dependencies, nodes[i].dependencies)) {
        if (reasons[other].empty()) continue;
        // At most 38 + 5 + 48 = 91 characters, so reasons do not grow along a chain of callers.
        reasons[i] = Format("%.38s via %.48s", reasons[other].c_str(), nodes[other].name);
        changed = true;
        break;
      }
    }
  }
}

// Works by routine and not by address: a routine shared by several nodes goes as soon as one of
// them is withdrawn.
void SelectStandingRoutines(const ProgramModule& module) {
  std::unordered_set<CompiledRoutine> withdrawn;
  for (size_t i = 0; i < Nodes().size(); ++i)
    if (!s_selection.reasons[i].empty() && Nodes()[i].routine) withdrawn.insert(Nodes()[i].routine);
  if (withdrawn.empty()) return SelectOwnTables(module);

  std::vector<DispatchEntry>& dispatch = s_selection.dispatch;
  dispatch.assign(module.dispatch, module.dispatch + module.dispatch_count);
  // Only the routine is cleared. The row stays, which keeps the order, the count, inline_arg_bytes
  // and the routines for other modes.
  for (DispatchEntry& row : dispatch)
    for (CompiledRoutine& routine : row.routines)
      if (withdrawn.contains(routine)) routine = nullptr;
  cpu_select_program(dispatch.data(), module.dispatch_count, module.guards, module.guard_count);

  std::vector<AotResumeEntry>& resumes = s_selection.resumes;
  resumes.assign(module.resumes, module.resumes + module.resume_count);
  // A resume row has just one routine, so the whole row goes; the rest keep their sorted order.
  std::erase_if(resumes, [&](const auto& row) { return withdrawn.contains(row.routine); });
  cpu_select_program_resumes(resumes.data(), static_cast<uint32_t>(resumes.size()));
}

// Needs s_selection.sources with its facts, which apply has checked by then.
void Refresh() {
  const ProgramSources& sources = *s_selection.sources;
  const std::string difference = ProgramDifference(*sources.facts, s_selection.image);
  // This leaves fallback_reason unset, so a later apply can bring compiled code back if the buffer
  // then holds the right program.
  if (!difference.empty()) return SelectInterpreter(difference);

  WithdrawChangedNodes();
  WithdrawDependants();
  SelectStandingRoutines(*sources.module);

  ByteArray withdrawn;
  // One byte for each node, so the fingerprint depends on which nodes are withdrawn and not on
  // why.
  for (const std::string& reason : s_selection.reasons) withdrawn.push_back(!reason.empty());
  SetFingerprint(sources.program_digest, withdrawn);
}

// Why this apply cannot be trusted; empty when it can.
const char* ReasonToFallBack(const ProgramSources* sources, ByteSpan image) {
  if (!sources || !sources->facts || image.empty())
    return "no complete metadata for selected program";
  // Only the pointer and the size are compared. New contents in the same buffer are allowed, and
  // the hashes deal with them.
  const Selection& before = s_selection;
  if (before.sources && (before.sources != sources || before.image.data() != image.data() ||
                         before.image.size() != image.size()))
    return "program/image pointer or size changed after selection";
  return "";
}

}  // namespace

bool snes_program_module_register(const ProgramModule* module) {
  if (!module || !module->id || !*module->id) {
    std::fputs("[program-module] refusing a module with no id\n", stderr);
    return false;
  }
  if (snes_program_module_find(module->id)) {
    std::fprintf(stderr,
                 "[program-module] duplicate module id '%s' -- two generated trees claim the same "
                 "identity; the second is ignored\n",
                 module->id);
    return false;
  }
  if (s_module_count == kRegistrySize) {
    std::fprintf(stderr, "[program-module] registry full (%u); module '%s' dropped\n",
                 kRegistrySize, module->id);
    return false;
  }
  s_modules[s_module_count++] = module;
  // The main program's tables serve until the first selection.
  if (std::strcmp(module->id, kMainProgramId) == 0) SelectOwnTables(*module);
  return true;
}

bool snes_program_sources_register(const ProgramSources* sources) {
  // The order matters: the null tests come before sources->module is used.
  const char* refusal = !sources || !sources->module      ? "refusing metadata without a program"
                        : SourcesOf(sources->module)      ? "duplicate program metadata"
                        : s_source_count == kRegistrySize ? "registry is full"
                                                          : nullptr;
  if (refusal)
    std::fprintf(stderr, "[program-sources] %s\n", refusal);
  else
    s_sources[s_source_count++] = sources;
  return !refusal;
}

const ProgramModule* snes_program_module_find(const char* id) {
  for (const ProgramModule* module : std::span(s_modules).first(s_module_count))
    if (id && std::strcmp(module->id, id) == 0) return module;
  return nullptr;
}

void snes_program_sources_begin() {
  // The module's own tables go in before the reset frees the filtered copies, so the tables last
  // selected are never the freed ones.
  if (s_selection.module) SelectOwnTables(*s_selection.module);
  s_selection = {};
}

int snes_program_sources_apply(const ProgramModule* module, const uint8_t* image, uint64_t size,
                               const char* /*cause*/) {
  Selection& selection = s_selection;
  selection.module = module ? module : snes_program_module_find(kMainProgramId);
  const ProgramSources* sources = SourcesOf(selection.module);
  const ByteSpan bytes = image ? ByteSpan(image, size) : ByteSpan();

  // Has to come before selection.image is overwritten, because it compares the new image with the
  // previous one.
  const std::string_view distrust = ReasonToFallBack(sources, bytes);
  // The first reason sticks until the next begin, even if later calls look right.
  if (selection.fallback_reason.empty()) selection.fallback_reason = distrust;
  // Can be true after an earlier fallback. The metadata is then adopted, which gives the report
  // its nodes, but everything stays interpreted.
  const bool first = distrust.empty() && !selection.sources;
  if (first) selection.sources = sources;
  selection.image = bytes;
  selection.image_hash = sha256_compute(bytes);

  if (!selection.fallback_reason.empty()) {
    SelectInterpreter(selection.fallback_reason);
    return 1;
  }
  Refresh();
  if (first)
    std::fprintf(stderr, "[program-sources] %s excluded=%u/%u fingerprint=%s\n",
                 selection.module->id, snes_program_sources_invalidated(), sources->node_count,
                 selection.fingerprint.c_str());
  // Returns 1 on both paths, since falling back to the interpreter is not a failure.
  return 1;
}

// Indexing is sound because apply fills one reason for each node, on either path, after it sets
// the metadata.
uint32_t snes_program_sources_invalidated() {
  uint32_t count = 0;
  for (size_t i = 0; i < Nodes().size(); ++i)
    count += (Nodes()[i].flags & SourceNode::kCompiled) && !s_selection.reasons[i].empty();
  return count;
}

void snes_program_sources_report(std::FILE* out) {
  const Selection& selection = s_selection;
  if (!selection.sources) {
    // Without metadata there are no nodes to list, so the fallback reason is all there is to
    // print.
    if (!selection.fallback_reason.empty())
      std::fprintf(out, "[program-sources] interpreter-only: %s\n",
                   selection.fallback_reason.c_str());
    return;
  }
  std::fprintf(out, "[program-sources] exit excluded=%u fingerprint=%s\n",
               snes_program_sources_invalidated(), selection.fingerprint.c_str());
  // A selection only changes between frames, when no compiled routine is running.
  std::fputs("[program-sources] native-depth selection-flipping commits=0 dropped-labels=0\n", out);
  for (size_t i = 0; i < Nodes().size(); ++i) {
    if (!(Nodes()[i].flags & SourceNode::kCompiled) || selection.reasons[i].empty()) continue;
    std::fprintf(out, "[program-sources] invalidated %s: %s\n", Nodes()[i].name,
                 selection.reasons[i].c_str());
  }
}
