// Filling an HD frame. Sealing and the texture mapping are in hd_fit.cpp.
#include "ppu/hd_frame.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "ppu/mode7.h"
#include "ppu/output.h"
#include "ppu/window_spans.h"
#include "ppu/z_entry.h"

namespace {

// Null, sealed and failed frames all count as unwritable, so callers need no null test of their
// own. SnesHdFrameClear makes a sealed or failed frame writable again.
bool Writable(const SnesHdFrame* frame) { return frame && !frame->sealed && !frame->failed; }

// FNV-1a, a whole word at a time.
uint64_t HashVram(const uint16_t* vram) {
  uint64_t hash = 0xCBF29CE484222325;
  // The bound is inclusive because the mask is itself the last index. The hash only narrows the
  // search: SnesHdFrameAddPicture still compares the words, so a collision cannot merge two
  // pictures.
  for (unsigned i = 0; i <= kVramMask; ++i) hash = (hash ^ vram[i]) * 0x100000001B3;
  return hash;
}

// False for a value that is not a number.
bool Within(double value, double limit) { return std::abs(value) <= limit; }

bool AllWithin(const std::array<double, 8>& values, double limit) {
  return std::ranges::all_of(values, [=](double value) { return Within(value, limit); });
}

// Texture positions must stay within what a renderer can turn into integers.
bool AffineSound(const SnesHdLine& line, uint32_t width) {
  const std::array<double, 8>& c = line.affine;
  if (!AllWithin(c, 1e9)) return false;
  // For a fixed y the position is linear in x, and for a fixed x linear in y, so its extremes lie
  // at these four corners and every point between is covered.
  for (const int y : {0, 1}) {
    for (const int x : {int{line.picture_left}, line.picture_left + static_cast<int>(width)}) {
      for (const int axis : {0, 1}) {
        // Even entries belong to one axis, odd ones to the other. With c[0]=100, c[2]=0.5, c[4]=8
        // and c[6]=0.25, y=1 gives origin 108 and step 0.75, so column -32 lands at 84.
        const double origin = c[axis] + y * c[4 + axis], step = c[2 + axis] + y * c[6 + axis];
        if (!Within(origin + x * step, 2.56e8)) return false;
      }
    }
  }
  return true;
}

bool LineSound(const SnesHdFrame& frame, const SnesHdLine& line) {
  // object_index is one-based with 0 for none, so it may equal the count. picture_index is
  // zero-based and must stay below its count, so pictures have to be added before the lines that
  // use them.
  if (line.object_index > frame.object_count || line.brightness > 15) return false;
  const bool has_picture = line.picture_index < frame.picture_count;
  switch (line.kind) {
    case SnesHdLineKind::kNative: return true;
    case SnesHdLineKind::kFixed: return has_picture;
    case SnesHdLineKind::kAffine: return has_picture && AffineSound(line, frame.width);
    case SnesHdLineKind::kMode7:
      return has_picture && AllWithin(line.mode7, 32768) && line.line_number <= kHdMaxLines;
    default: return false;
  }
}

// Whether the line is a plain mode-7 one, which sampling more finely would not spoil.
bool CanRedraw(const PpuRegisters& regs) {
  // BG2 takes part in mode 7 only with EXTBG on, so its mosaic matters only then.
  return regs.mode() == 7 && !regs.forced_blank() &&
         !(regs.setini & (kSetIniInterlace | kSetIniPseudoHires)) && !regs.mosaic_on(kLayerBg1) &&
         !((regs.setini & kSetIniExtBg) && regs.mosaic_on(kLayerBg2));
}

bool CanReadRow(const SnesHdFrame* frame, uint32_t index, const Ppu* ppu, int line) {
  if (!Writable(frame) || index >= frame->lines || !ppu || !ppu->pixels) return false;
  // row_width is in pixels, pitch in bytes. The capture copies the frame's width, so a frame 320
  // wide needs a row of at least 320 pixels and a pitch of at least 1280.
  const auto row_width = static_cast<uint32_t>(ppu->row_width());
  return line >= 1 && line <= kPpuMaxLine && row_width >= frame->width &&
         ppu->pitch / sizeof(uint32_t) >= row_width;
}

// Zeroes a record, but for the columns beyond the frame's width, which nobody reads.
void Clear(SnesHdLine& record, uint32_t width) {
  // The window bits must start at zero because CaptureWindows ORs into them. pixels is left alone,
  // as SnesHdFrameCaptureNativeLine overwrites it straight afterwards.
  std::fill_n(record.overlay.begin(), width, 0);
  std::fill_n(record.tags.begin(), width, 0);
  std::fill_n(record.object_colours.begin(), width, 0);
  std::fill_n(record.window_bits.begin(), width, 0);
  std::fill_n(record.native_only.begin(), width, 0);
  // One sweep from cgram to the end also sets kind to kUnset and drops fit_flags. It relies on the
  // per-column arrays being declared before cgram; another one added there would need its own
  // fill.
  constexpr size_t kRest = offsetof(SnesHdLine, cgram);
  std::memset(reinterpret_cast<char*>(&record) + kRest, 0, sizeof record - kRest);
}

int PictureOf(SnesHdFrame& frame, const Ppu& ppu) {
  const uint16_t* vram = ppu.memory.vram.data();
  // The count is tested because SnesHdFrameClear leaves the last_picture fields alone; a matching
  // source and generation could otherwise give the index of a picture the frame no longer holds.
  if (frame.picture_count == 0 || frame.last_picture_source != vram ||
      frame.last_picture_generation != ppu.vram_generation) {
    const int index = SnesHdFrameAddPicture(&frame, vram);
    if (index < 0) return index;
    frame.last_picture_source = vram;
    frame.last_picture_generation = ppu.vram_generation;
    frame.last_picture_index = static_cast<uint32_t>(index);
  }
  return static_cast<int>(frame.last_picture_index);
}

void CaptureWindows(SnesHdLine& record, int width, const Ppu& ppu, int line) {
  // Runs are half-open and in picture columns; adding picture_left makes them output columns. With
  // picture_left 32 and width 280, a run from 0 to 256 marks columns 32 to 279.
  const auto mark = [&](uint8_t bit, int x0, int x1) {
    const int end = std::min(x1 + ppu.picture_left, width);
    for (int column = x0 + ppu.picture_left; column < end; ++column)
      record.window_bits[column] |= bit;
  };
  const auto mark_layer = [&](int layer, uint8_t main_bit, uint8_t sub_bit) {
    ForEachVisibleRun(ppu, layer, kMainScreen, line, [&](int a, int b) { mark(main_bit, a, b); });
    ForEachVisibleRun(ppu, layer, kSubScreen, line, [&](int a, int b) { mark(sub_bit, a, b); });
  };
  mark_layer(kLayerBg1, kHdBg1Main, kHdBg1Sub);
  mark_layer(kLayerObj, kHdObjMain, kHdObjSub);
  if (ppu.regs.setini & kSetIniExtBg) mark_layer(kLayerBg2, kHdBg2Main, kHdBg2Sub);

  WindowSpans spans;
  PpuWindows_CalcWithExtra(&spans, &ppu, kLayerColourWindow, line, ppu.left_margin,
                           ppu.right_margin);
  for (int run = 0; run < spans.count; ++run)
    if (spans.is_masked(run)) mark(kHdInColourWindow, spans.edges[run], spans.edges[run + 1]);
}

void CaptureObjects(SnesHdLine& record, int width, const Ppu& ppu) {
  // The object line is indexed by picture column, so output column 0 is entry -picture_left. It
  // must still hold this line's sprites, so the capture has to come before the next line is
  // evaluated.
  std::copy_n(&ppu.object_line[-ppu.picture_left], width, record.tags.begin());
  for (int column = 0; column < width; ++column)
    record.object_colours[column] = ppu.memory.cgram[ZColourIndex(record.tags[column])];
}

void CaptureMapping(SnesHdLine& record, const PpuRegisters& regs, int line) {
  // The order must match SnesHdRegister. The last four are 13-bit two's complement, so 0x1FFF is
  // stored as -1.
  std::ranges::copy(std::array<int, 8>{regs.m7a, regs.m7b, regs.m7c, regs.m7d,
                                       SignExtend13(regs.m7x), SignExtend13(regs.m7y),
                                       SignExtend13(regs.m7hofs), SignExtend13(regs.m7vofs)},
                    record.mode7.begin());
  SnesMode7HdTransform t;
  SnesMode7HdMakeTransform(&t, record.mode7, regs.m7sel, line);
  // The cast truncates towards zero: 1.5 texels become 384 and -0.3 become -76.
  std::ranges::transform(std::array{t.origin_x, t.origin_y, t.column_step_x, t.column_step_y,
                                    t.line_step_x, t.line_step_y},
                         record.fixed_transform.begin(),
                         [](double texels) { return static_cast<int32_t>(texels * 256); });
  record.transform_flags = t.flags;
  record.line_number = static_cast<uint16_t>(line);
  record.mode7_options = (regs.setini & kSetIniExtBg ? kHdExtBg : 0) |
                         (regs.cgwsel & kCgwSelDirectColour ? kHdDirectColour : 0);
}

}  // namespace

SnesHdFrame* SnesHdFrameCreate(uint32_t width, uint32_t lines) {
  if (width < 1 || width > kHdMaxWidth || lines < 1 || lines > kHdMaxLines) return nullptr;
  std::unique_ptr<SnesHdFrame> frame(new (std::nothrow) SnesHdFrame);
  if (!frame) return nullptr;
  frame->width = width;
  frame->lines = lines;
  // The parentheses zero the records, so every line begins as kUnset. If this allocation fails,
  // the frame is freed on return; otherwise the caller owns it and ends it with
  // SnesHdFrameDestroy.
  frame->line_records.reset(new (std::nothrow) SnesHdLine[lines]());
  return frame->line_records ? frame.release() : nullptr;
}

void SnesHdFrameDestroy(SnesHdFrame* frame) { delete frame; }

void SnesHdFrameClear(SnesHdFrame* frame) {
  frame->sealed = frame->failed = false;
  frame->picture_count = frame->object_count = 0;
  // Resetting kind is enough, as a capture clears the rest of a record and SnesHdFrameSetLine
  // replaces it whole. The sampling setting survives.
  for (uint32_t i = 0; i < frame->lines; ++i) frame->line_records[i].kind = SnesHdLineKind::kUnset;
}

bool SnesHdFrameSetSampling(SnesHdFrame* frame, uint32_t sampling) {
  if (!frame || frame->sealed || sampling < 1 || sampling > kHdMaxSampling) return false;
  frame->sampling = sampling;
  return true;
}

int SnesHdFrameAddPicture(SnesHdFrame* frame, const uint16_t* vram) {
  if (!Writable(frame) || !vram) return -1;
  const uint64_t hash = HashVram(vram);
  for (uint32_t i = 0; i < frame->picture_count; ++i) {
    const SnesHdPicture& stored = *frame->pictures[i];
    if (stored.hash == hash && std::equal(stored.vram.begin(), stored.vram.end(), vram))
      return static_cast<int>(i);
  }

  if (frame->picture_count < kHdMaxPictures) {
    // The slot may still own a picture from before SnesHdFrameClear, and then needs no allocation.
    // The count goes up only once the copy is complete.
    std::unique_ptr<SnesHdPicture>& picture = frame->pictures[frame->picture_count];
    if (!picture) picture.reset(new (std::nothrow) SnesHdPicture);
    if (picture) {
      picture->hash = hash;
      std::copy_n(vram, picture->vram.size(), picture->vram.begin());
      return static_cast<int>(frame->picture_count++);
    }
  }
  // Reached when the table is full or memory runs out. Bad arguments also give -1 but do not fail
  // the frame.
  frame->failed = true;
  return -1;
}

bool SnesHdFrameSetLine(SnesHdFrame* frame, uint32_t index, const SnesHdLine* line) {
  if (!Writable(frame) || !line || index >= frame->lines || !LineSound(*frame, *line)) return false;
  frame->line_records[index] = *line;
  // Curves are fitted by sealing, so flags that came with the record are dropped.
  frame->line_records[index].fit_flags = 0;
  return true;
}

bool SnesHdFrameCaptureNativeLine(SnesHdFrame* frame, uint32_t index, const Ppu* ppu, int line) {
  if (!CanReadRow(frame, index, ppu, line)) return false;
  SnesHdLine& record = frame->line_records[index];
  Clear(record, frame->width);
  std::copy_n(SurfaceRow(ppu->pixels, ppu->pitch, line), frame->width, record.pixels.begin());
  record.kind = SnesHdLineKind::kNative;
  return true;
}

bool SnesHdFrameCaptureLine(SnesHdFrame* frame, uint32_t index, const Ppu* ppu, int line) {
  // The native row is a complete record by itself. Lines that cannot be redrawn stop there with
  // success; if the picture is refused, the line stays native and the call returns false.
  if (!SnesHdFrameCaptureNativeLine(frame, index, ppu, line)) return false;
  const PpuRegisters& regs = ppu->regs;
  if (!CanRedraw(regs)) return true;
  const int picture = PictureOf(*frame, *ppu);
  if (picture < 0) return false;

  SnesHdLine& record = frame->line_records[index];
  record.kind = SnesHdLineKind::kMode7;
  record.picture_index = static_cast<uint16_t>(picture);
  // The sign flips because the record stores the picture column of output column 0: a PPU
  // picture_left of 32 becomes -32.
  record.picture_left = static_cast<int16_t>(-ppu->picture_left);
  record.left_margin = static_cast<int16_t>(-ppu->left_margin);
  record.right_end = kPpuPictureWidth + ppu->right_margin;
  record.cgram = ppu->memory.cgram;
  record.fixed_colour = regs.fixed_colour;
  record.brightness = static_cast<uint8_t>(regs.brightness());
  record.cgwsel = regs.cgwsel;
  record.cgadsub = regs.cgadsub;
  CaptureWindows(record, static_cast<int>(frame->width), *ppu, line);
  CaptureObjects(record, static_cast<int>(frame->width), *ppu);
  CaptureMapping(record, regs, line);
  return true;
}

bool SnesHdFrameView(const SnesHdFrame* frame, SnesHdView* view) {
  if (!frame || !view || !frame->sealed || frame->failed) return false;
  // Spare pictures kept for reuse are not counted. The view borrows the frame's arrays, so it must
  // not outlive the frame.
  uint64_t bytes = sizeof *frame + frame->lines * sizeof(SnesHdLine) +
                   frame->picture_count * sizeof(SnesHdPicture);
  for (uint32_t i = 0; i < frame->object_count; ++i)
    bytes += sizeof(SnesHdObject) + frame->objects[i]->cells.size();
  *view = {.width = frame->width,
           .lines = frame->lines,
           .picture_count = frame->picture_count,
           .line_records = frame->line_records.get(),
           .pictures = frame->pictures.data(),
           .total_bytes = bytes,
           .object_count = frame->object_count,
           .objects = frame->objects.data(),
           .sampling = frame->sampling};
  return true;
}
