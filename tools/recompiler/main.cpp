// The recompiler: a cartridge image in, a C++ program out. See docs/recompiler.md.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "recompiler/discovery.h"
#include "recompiler/generated_files.h"
#include "util/text.h"

namespace {

// Printed to stderr whenever ParseOptions returns nothing. The range given for --shards repeats
// the check in the parser, so the two must change together.
constexpr char kUsage[] =
    "usage: recompiler IMAGE FOLDER [options]\n"
    "  --sites FILE     the declared hook and operand sites\n"
    "  --coverage FILE  a coverage manifest or journal; may be repeated\n"
    "  --shards N       the number of source files to deal the routines out to (1 to 1024)\n"
    "  --no-routines    write the tables alone, so that everything is interpreted\n";

struct Options {
  std::vector<std::string> paths;  // The image and the folder.
  // Stays empty when --sites is not given, and Load then skips the sites file.
  std::string sites;
  std::vector<std::string> coverage;
  int shards = 1;
  bool routines = true;
};

// Starts at index 1 to pass over the program's own name. Options and paths may come in any order,
// and a later --sites or --shards replaces an earlier one, while --coverage accumulates. The
// result is nothing unless exactly two paths remain.
std::optional<Options> ParseOptions(const std::vector<std::string>& arguments) {
  Options options;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // An option that needs a value but comes last fails its own test, falls through to the test
    // for a leading dash and is rejected, instead of reading past the end.
    const bool has_value = i + 1 < arguments.size();
    if (argument == "--sites" && has_value) {
      options.sites = arguments[++i];
    } else if (argument == "--coverage" && has_value) {
      options.coverage.push_back(arguments[++i]);
    } else if (argument == "--shards" && has_value) {
      // Text that is not an integer becomes 0, which the range check below rejects along with real
      // values out of range. The check also comes before the narrowing to int.
      const int64_t shards = ParseInteger(arguments[++i]).value_or(0);
      if (shards < 1 || shards > 1024) return std::nullopt;
      options.shards = static_cast<int>(shards);
    } else if (argument == "--no-routines") {
      options.routines = false;
    } else if (argument.starts_with("-")) {
      return std::nullopt;
    } else {
      options.paths.push_back(argument);
    }
  }
  if (options.paths.size() != 2) return std::nullopt;
  return options;
}

// Always false, for the caller to return.
bool Fail(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "recompiler: %s: %s\n", path.c_str(), why.c_str());
  return false;
}

// Load must succeed before the members are used, because Recompile dereferences the image without
// a test. Everything read goes through Read, which also records its digest for Digest.
class Inputs {
 public:
  std::optional<Image> image;
  Sites sites;
  Coverage coverage;

  [[nodiscard]] bool Load(const Options& options) {
    if (!LoadImage(options.paths[0])) return false;
    if (!options.sites.empty() && !LoadSites(options.sites)) return false;
    for (const std::string& path : options.coverage)
      if (!LoadCoverage(path)) return false;
    return true;
  }

  // Hashes the digests in the sorted order of the set, so the result depends neither on the order
  // of the coverage files nor on one being given twice: A, B, A gives the same as B, A.
  Sha256Digest Digest() const {
    ByteArray digests;
    for (const Sha256Digest& digest : digests_) Append(digests, digest);
    return sha256_compute(digests);
  }

 private:
  std::optional<std::string> Read(const std::string& path) {
    // A failure is reported here with the system's reason, so callers just return false without a
    // second message.
    std::optional<std::string> text = ReadWholeFile(path);
    if (text)
      digests_.insert(sha256_compute(AsBytes(*text)));
    else
      Fail(path, std::strerror(errno));
    return text;
  }

  bool LoadImage(const std::string& path) {
    const std::optional<std::string> file = Read(path);
    if (!file) return false;
    image = Image::FromFile(AsBytes(*file));
    return image || Fail(path, "not a cartridge image");
  }

  bool LoadSites(const std::string& path) {
    const std::optional<std::string> text = Read(path);
    if (!text) return false;
    std::string error;
    // The parser fills in the error only for the message below; the member is replaced only when
    // parsing succeeded.
    const std::optional<Sites> parsed = ParseSites(*text, error);
    if (parsed) sites = *parsed;
    return parsed || Fail(path, error);
  }

  bool LoadCoverage(const std::string& path) {
    const std::optional<std::string> text = Read(path);
    // Each file is read into the same coverage object, so repeated --coverage options add up.
    return text &&
           (ReadCoverage(*text, coverage) || Fail(path, "not a coverage manifest or journal"));
  }

  std::set<Sha256Digest> digests_;
};

// A file that has not changed is not touched, so that it is not compiled again.
bool WriteFiles(const std::string& folder, const GeneratedFiles& files) {
  if (!platform::MakeFolders(folder)) return Fail(folder, "cannot create the folder");
  // Clears out units left from an earlier run that this one did not produce. The name alone is not
  // enough: the text must also begin with the generated banner, so somebody's own file named unit_
  // something stays.
  for (const std::string& name : platform::ListFolder(folder)) {
    const std::string path = folder + '/' + name;
    if (files.contains(name) || !name.starts_with("unit_")) continue;
    if (ReadWholeFile(path).value_or("").starts_with(kGeneratedBanner)) platform::RemoveFile(path);
  }
  for (const auto& [name, text] : files) {
    const std::string path = folder + '/' + name;
    // A missing file reads as nothing, which differs from any text, so it is written too.
    if (ReadWholeFile(path) != text && !platform::WriteWholeFile(path, AsBytes(text)))
      return Fail(path, std::strerror(errno));
  }
  return true;
}

bool Recompile(const Options& options) {
  Inputs inputs;
  if (!inputs.Load(options)) return false;
  Program program = Discover(*inputs.image, inputs.sites, inputs.coverage);
  // Has to come before the routines are cleared, so that the search sees the whole program even
  // under --no-routines.
  const IdleLoops loops = FindIdleLoops(program);
  if (!options.routines) program.routines.clear();

  LoweredProgram lowered;
  // Gives every routine an entry under the same key, which WriteModule relies on when it looks
  // them up.
  for (const auto& [entry, routine] : program.routines) lowered[entry] = Lower(program, routine);
  GeneratedFiles files;
  // The order matters: WriteModule hashes the files that are already in the map, so units and
  // tables must be there first.
  WriteUnits(program, lowered, options.shards, files);
  WriteTables(program, loops, files);
  WriteModule(program, lowered, inputs.Digest(), files);
  if (!WriteFiles(options.paths[1], files)) return false;

  std::printf("[recompiler] %zu routines, %zu resume points%s\n", program.routines.size(),
              program.LabelCount(),
              program.routines.empty() ? ": everything will be interpreted" : "");
  // Indexed in step with program.entries. A new source needs its label at the same position, since
  // a missing one would leave a null pointer to be printed.
  static constexpr const char* kSources[kEntrySources] = {
      "the vectors",      "coverage",         "calls and jumps", "jump tables and pointers in ROM",
      "stored addresses", "pushed addresses", "words in ROM"};
  std::string sources;
  for (size_t source = 0; source < kEntrySources; ++source)
    sources +=
        Format("%s%zu from %s", source ? ", " : "", program.entries[source], kSources[source]);
  if (!program.routines.empty()) std::printf("[recompiler] entry points: %s\n", sources.c_str());
  return true;
}

}  // namespace

// Exits with 2 for a bad command line, 1 when reading, parsing or writing failed, and 0 on
// success.
int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(platform::CommandLineArguments(argc, argv));
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return Recompile(*options) ? 0 : 1;
}
