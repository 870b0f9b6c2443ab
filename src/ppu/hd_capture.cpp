/*
 * Collects an HD frame from the lines the PPU draws, one call to a line. Nothing is collected
 * until a line in mode 7 turns up; the frame then begins with the lines above it and takes the
 * rest as they come. The picture's last line seals it and makes it the completed one. Used frames
 * go to `spare`, so two of them can alternate from picture to picture while the size stays the
 * same.
 */
#include "ppu/hd_capture.h"

#include <memory>
#include <new>
#include <utility>

struct SnesHdCapture {
  Ppu* ppu = nullptr;
  uint32_t lines = 0;
  uint32_t sampling = 1;

  uint32_t width = 0;
  uint32_t last_line = 0;
  bool failed = false;  // This picture will leave no frame.
  std::unique_ptr<SnesHdFrame> in_progress, completed;
  std::unique_ptr<SnesHdFrame> spare;  // Done with, and kept for its memory.
};

namespace {

// A null frame leaves the spare alone; another replaces it, which frees the one held before.
void Retire(SnesHdCapture& capture, std::unique_ptr<SnesHdFrame>& frame) {
  if (frame) capture.spare = std::move(frame);
}

// Mode 7 has turned up on `line`; the lines above it stay as they were drawn.
bool BeginFrame(SnesHdCapture& capture, int line) {
  std::unique_ptr<SnesHdFrame>& frame = capture.in_progress;
  frame = std::move(capture.spare);
  if (frame && frame->width == capture.width && frame->lines == capture.lines)
    SnesHdFrameClear(frame.get());
  else
    frame.reset(SnesHdFrameCreate(capture.width, capture.lines));
  if (!SnesHdFrameSetSampling(frame.get(), capture.sampling)) return false;
  for (int above = 1; above < line; ++above)
    if (!SnesHdFrameCaptureNativeLine(frame.get(), above - 1, capture.ppu, above)) return false;
  return true;
}

void EndFrame(SnesHdCapture& capture) {
  // This comes before the checks, so a picture that failed or had no mode 7 does not leave an
  // older frame on show.
  Retire(capture, capture.completed);
  SnesHdFrame* frame = capture.in_progress.get();
  if (frame && !capture.failed && frame->picture_count > 0 && SnesHdFrameSeal(frame))
    capture.completed = std::move(capture.in_progress);
  Retire(capture, capture.in_progress);
}

}  // namespace

SnesHdCapture* SnesHdCaptureCreate() { return new (std::nothrow) SnesHdCapture; }

void SnesHdCaptureDestroy(SnesHdCapture* capture) {
  if (SnesHdCaptureBind(capture, nullptr, 0)) delete capture;
}

bool SnesHdCaptureSetSampling(SnesHdCapture* capture, uint32_t sampling) {
  if (!capture || sampling < 1 || sampling > kHdMaxSampling) return false;
  capture->sampling = sampling;
  return true;
}

bool SnesHdCaptureBind(SnesHdCapture* capture, Ppu* ppu, uint32_t lines) {
  if (!capture) return false;
  if (ppu) {
    if (lines < 1 || lines > kPpuMaxLine) return false;
    if (ppu->hd_capture && ppu->hd_capture != capture) return false;
  }
  // Binding the same PPU and line count again keeps the frames. Otherwise the old PPU is written
  // to, so it must outlive its binding.
  if (!ppu || ppu != capture->ppu || lines != capture->lines) {
    if (capture->ppu) capture->ppu->hd_capture = nullptr;
    SnesHdCaptureReset(capture);
    capture->spare.reset();
  }
  capture->ppu = ppu;
  capture->lines = ppu ? lines : 0;
  if (ppu) ppu->hd_capture = capture;
  return true;
}

void SnesHdCaptureReset(SnesHdCapture* capture) {
  if (!capture) return;
  Retire(*capture, capture->in_progress);
  Retire(*capture, capture->completed);
  capture->last_line = 0;
  capture->failed = false;
}

void SnesHdCaptureLine(SnesHdCapture* capture, Ppu* ppu, int line) {
  // A negative line wraps to a huge number, which the upper limit then rejects.
  const auto number = static_cast<uint32_t>(line);
  if (!capture || !ppu || ppu != capture->ppu || number < 1 || number > capture->lines) return;

  const auto width = static_cast<uint32_t>(ppu->row_width());
  if (number == 1 || number <= capture->last_line || width != capture->width) {
    Retire(*capture, capture->in_progress);
    capture->failed = false;
    capture->width = width;
  }
  capture->last_line = number;

  if (!ppu->pixels || ppu->pitch / sizeof(uint32_t) < width) capture->failed = true;
  if (!capture->failed && !capture->in_progress && ppu->regs.mode() == 7)
    capture->failed = !BeginFrame(*capture, line);
  if (!capture->failed && capture->in_progress)
    capture->failed = !SnesHdFrameCaptureLine(capture->in_progress.get(), number - 1, ppu, line);
  if (number == capture->lines) EndFrame(*capture);
}

const SnesHdFrame* SnesHdCaptureFrame(const SnesHdCapture* capture) {
  return capture ? capture->completed.get() : nullptr;
}
