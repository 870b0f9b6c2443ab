#include "ppu/line_job.h"

#include <algorithm>
#include <cinttypes>
#include <utility>

#include "machine/console/host_services.h"
#include "machine/console/snes.h"
#include "ppu/composer.h"
#include "ppu/hd_capture.h"
#include "ppu/output.h"
#include "ppu/raster.h"
#include "ppu/reference_renderer.h"
#include "ppu/sprites.h"
#include "ppu/write_log.h"
#include "util/switches.h"

namespace {

// False at first, so a thread that has not asked for pixels gets state-only lines.
thread_local bool s_pixels_requested = false;
PpuLineCounts s_counts;

void ClearHiresFlags(Ppu& ppu) {
  ppu.hires_lines = {};
  ppu.hires_frame = false;
}

void SetHints(OamHints& hints, const uint8_t* bits) {
  hints = {bits != nullptr, {}};
  if (bits) std::copy_n(bits, hints.bits.size(), hints.bits.begin());
}

bool RowsFit(const Ppu& ppu, uint32_t pitch) {
  return pitch / sizeof(uint32_t) >= size_t(ppu.row_width());
}

// The hires surface is optional, but once bound its rows must fit too. Binding checks only a range
// of pitches and the margins may change later, so each line is tested again.
bool HasSurfaces(const Ppu& ppu) {
  return ppu.pixels && RowsFit(ppu, ppu.pitch) &&
         (!ppu.hires_pixels || RowsFit(ppu, ppu.hires_pitch));
}

// Why a line is beyond the span renderer.
struct FallbackCase {
  explicit FallbackCase(const Ppu& ppu)
      : mode(ppu.regs.mode()),
        // The span renderer's entries keep no palette for BG1's 256 colours, which direct colour
        // needs.
        extras((mode == 7 && (ppu.regs.setini & kSetIniExtBg)) ||
               ((mode == 3 || mode == 7) && (ppu.regs.cgwsel & kCgwSelDirectColour))),
        pseudo_hires(ppu.hires_pixels && (ppu.regs.setini & kSetIniPseudoHires)) {}

  bool applies() const { return (mode >= 4 && mode <= 6) || extras || pseudo_hires; }
  // The mode takes 0 to 7, extras adds 8 and pseudo-hires 16, so each case has its own bit: mode 7
  // with extras is bit 15.
  uint32_t bit() const { return 1u << (mode + 8 * extras + 16 * pseudo_hires); }

  // mode must be declared before extras, whose initialiser reads it; members are initialised in
  // declaration order.
  int mode;
  bool extras, pseudo_hires;
};

// Each case is counted and announced once.
void AnnounceFallback(const PpuRegisters& regs, uint32_t case_bit) {
  // There are two masks because a case first met in guest scope is announced but not counted, and
  // must still be counted when it turns up outside.
  static uint32_t counted = 0, announced = 0;
  if (!(counted & case_bit) && !ppu_inGuestScope()) {
    counted |= case_bit;
    korvane_execution_note_fallback("ppu.span-unsupported");
  }
  if (!(announced & case_bit)) {
    announced |= case_bit;
    std::fprintf(stderr, "[frame] counted reference fallback: mode=%d extbg=%d pseudo_hires=%d\n",
                 regs.mode(), (regs.setini & kSetIniExtBg) != 0,
                 (regs.setini & kSetIniPseudoHires) != 0);
  }
}

void BlackenClosedMargins(const Ppu& ppu, uint32_t* row) {
  // With picture_left 32 and left_margin 8, columns 0 to 23 are blackened.
  std::fill(row, row + ppu.picture_left - ppu.left_margin, 0);
  std::fill(row + ppu.picture_left + kPpuPictureWidth + ppu.right_margin, row + ppu.row_width(), 0);
}

void DrawRow(Ppu* ppu, int line) {
  uint32_t* row = SurfaceRow(ppu->pixels, ppu->pitch, line);
  BlackenClosedMargins(*ppu, row);
  // This test precedes forced blank, so a blanked line in mode 5 still goes to the reference
  // renderer.
  if (const FallbackCase fallback(*ppu); fallback.applies()) {
    ++s_counts.reference_lines;
    AnnounceFallback(ppu->regs, fallback.bit());
    ppu_draw_whole_line_legacy(ppu, line);
    return;
  }
  ++s_counts.span_lines;
  if (ppu->regs.forced_blank())
    std::fill_n(row, ppu->row_width(), 0);
  else
    PpuDrawSpanLine(ppu, line, row + ppu->picture_left);
}

void RunStateOnly(Ppu* ppu, int line) {
  ++s_counts.state_only_lines;
  ppu_evaluateSpriteFlags(ppu, line);
}

void CaptureHdLine(Ppu* ppu, int line) {
  if (ppu->hd_capture && !ppu_inGuestScope()) SnesHdCaptureLine(ppu->hd_capture, ppu, line);
}

}  // namespace

void PpuBeginDrawing(Ppu* ppu, uint32_t* pixels, int pitch, uint32_t render_flags) {
  [[maybe_unused]] static const uint32_t layer_mask_read_once = g_snes_ppu_dbg_layer_mask =
      static_cast<uint32_t>(SwitchNumber("KORVANE_LAYER_MASK", g_snes_ppu_dbg_layer_mask, 0));
  ppu->pixels = pixels;
  // A negative pitch becomes 0, which no row fits, so the lines then run state-only.
  ppu->pitch = static_cast<uint32_t>(std::max(pitch, 0));
  ppu->render_flags = render_flags;
  if (ppu->hires_pixels) ClearHiresFlags(*ppu);
}

bool PpuBindHiresSurface(Ppu* ppu, uint32_t* pixels, size_t pitch) {
  constexpr size_t kNarrowest = kPpuPictureWidth * sizeof(uint32_t);
  constexpr size_t kWidest = (kPpuPictureWidth + 2 * kPpuMaxMargin) * sizeof(uint32_t);
  if (!ppu) return false;
  if (pixels && (pitch < kNarrowest || pitch > kWidest || pitch % sizeof(uint32_t) != 0))
    return false;
  ppu->hires_pixels = pixels;
  ppu->hires_pitch = pixels ? static_cast<uint32_t>(pitch) : 0;
  if (!pixels) ClearHiresFlags(*ppu);
  return true;
}

bool PpuHiresFrame(const Ppu* ppu) { return ppu && ppu->hires_frame; }

// Returns the previous setting so that the caller can restore it.
bool PpuSetPixelsRequested(bool requested) { return std::exchange(s_pixels_requested, requested); }
bool PpuPixelsRequested() { return s_pixels_requested; }

void PpuSetExtraSpace(Ppu* ppu, uint16_t extra) {
  ppu->extra_space = std::min<uint16_t>(extra, kPpuMaxExtraSpace);
  ppu->left_margin = ppu->right_margin = ppu->picture_left = ppu->picture_right = ppu->extra_space;
  ppu->asymmetric = false;
  ppu->layer_clamp_mask = 0;
}

void PpuSetExtraSideSpace(Ppu* ppu, int left, int right, int slack) {
  constexpr int kMaxSlack = 16;
  const int each_side = ppu->extra_space, total = 2 * each_side;
  // Left is clamped first and right gets what remains. Off centre with extra_space 32, left 40 and
  // right 30 give right 24 and picture_left 40, while left 40 and right 10 give picture_left 47
  // and picture_right 17.
  left = std::clamp(left, 0, ppu->asymmetric ? total : each_side);
  right = std::clamp(right, 0, ppu->asymmetric ? total - left : each_side);
  // Off centre, what is drawn sits in the middle of the row.
  const int picture_left = ppu->asymmetric ? left + (total - left - right) / 2 : each_side;
  ppu->left_margin = static_cast<uint16_t>(left);
  ppu->right_margin = static_cast<uint16_t>(right);
  ppu->picture_left = static_cast<uint16_t>(picture_left);
  ppu->picture_right = static_cast<uint16_t>(total - picture_left);
  ppu->sprite_margin_slack = static_cast<uint8_t>(std::clamp(slack, 0, kMaxSlack));
}

void PpuWsSetOamLeftHints(Ppu* ppu, const uint8_t* bits) { SetHints(ppu->left_hints, bits); }
void PpuWsSetOamRightHints(Ppu* ppu, const uint8_t* bits) { SetHints(ppu->right_hints, bits); }
void PpuSetWidescreenLayerClamp(Ppu* ppu, uint8_t mask) { ppu->layer_clamp_mask = mask; }

void PpuRunLineJob(Ppu* ppu, int line, bool draw, bool live) {
  if (live) ppu_wlog_set_line(line + 1);
  PpuUpdateWidescreenOamHistory(ppu, line);
  if (line == 0) {
    if (live && g_snes && g_snes->ppu == ppu) ppu_rasterRecord(kRasterFieldStart, g_snes->vpos, 0);
    PpuStartField(ppu);
    return;
  }
  if (line == 1) ClearHiresFlags(*ppu);
  draw ? PpuDrawVisibleLine(ppu, line, true, live) : RunStateOnly(ppu, line);
}

void PpuStartField(Ppu* ppu) {
  PpuLatches& latch = ppu->latch;
  latch.mosaic_start_line = 1;
  latch.time_over = latch.range_over = false;
  // The field toggles at each start, whether or not its lines are drawn.
  latch.interlace_field = !latch.interlace_field;
}

void PpuDrawVisibleLine(Ppu* ppu, int line, bool draw, bool live) {
  // When any condition fails, the sprite flags are still evaluated, so they do not depend on
  // drawing.
  if (!draw || !s_pixels_requested || line < 1 || line > kPpuMaxLine || !HasSurfaces(*ppu))
    return RunStateOnly(ppu, line);
  // Sprites come first because drawing needs this line's objects, and the capture last because it
  // copies the finished row.
  ppu_evaluateSprites(ppu, line);
  DrawRow(ppu, line);
  if (live) CaptureHdLine(ppu, line);
}

void ppu_renderRasterLine(Ppu* ppu, int line, uint32_t /*flags*/) {
  if (!ppu || line < 1 || line > kPpuMaxLine || !s_pixels_requested) return;
  // live is false here so that the line is captured once, by the call below, and not twice.
  PpuDrawVisibleLine(ppu, line, true, false);
  CaptureHdLine(ppu, line);
}

PpuLineCounts PpuFrameServices() { return s_counts; }

void PpuReportFrameServices(FILE* out) {
  std::fprintf(out,
               "{\"korvane_frame_services\":{\"provider\":\"span-ppu\",\"span_lines\":%" PRIu64
               ",\"reference_lines\":%" PRIu64 ",\"state_only_lines\":%" PRIu64 "}}\n",
               s_counts.span_lines, s_counts.reference_lines, s_counts.state_only_lines);
}
