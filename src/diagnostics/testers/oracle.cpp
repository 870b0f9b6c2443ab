/*
 * Picks the oracle's mode from the switches on the first frame, owns the CSV file that the modes
 * write to, and passes each frame on. The function tester is called first on every frame, and in
 * frames mode CheckFrame then runs the frame.
 */
#include "diagnostics/testers/oracle.h"

#include "diagnostics/testers/experiment.h"
#include "diagnostics/testers/funcdiff.h"
#include "diagnostics/testers/oracle_modes.h"
#include "platform/files.h"
#include "util/switches.h"
#include "util/text.h"

namespace {

std::FILE* s_out = nullptr;  // Stays open for the summaries, which are written at exit.

// Gives whether frames mode is on.
bool Start() {
  const bool frames = SwitchOn("KORVANE_ORACLE_FRAMES");
  if (!frames && !SwitchOn("KORVANE_ORACLE")) return false;
  const char* path = TextOr(SwitchText("KORVANE_ORACLE_OUT"), "oracle.csv");
  s_out = platform::OpenFile(path, "w").release();
  if (!s_out) std::fprintf(stderr, "[oracle] cannot write %s\n", path);
  WriteOracleRow("frame,target_pc24,entry_emx,result,detail");
  // Frames mode starts even without the file, since WriteOracleRow then drops its rows; calls mode
  // needs it.
  if (frames)
    StartFramesMode();
  else if (s_out)
    StartCallsMode();
  else
    std::fputs("[oracle] cannot start (output or memory)\n", stderr);
  return frames;
}

}  // namespace

void WriteOracleRow(const std::string& row) {
  if (!s_out) return;
  std::fprintf(s_out, "%s\n", row.c_str());
  // Flushed row by row, so that a crash in the game does not lose earlier results.
  std::fflush(s_out);
}

void WriteOracleVariantRow(int frame, uint32_t key, const char* result, const std::string& detail) {
  WriteOracleRow(Format("%d,%06X,%s,%s,%s", frame, AddressOfVariant(key),
                        WidthsOfVariant(key).c_str(), result, detail.c_str()));
}

bool aot_oracle_frame(const OracleFrameOps* ops) {
  aot_funcdiff_frame();
  static const bool frames_on = Start();
  if (frames_on) CheckFrame(*ops);
  return frames_on;
}
