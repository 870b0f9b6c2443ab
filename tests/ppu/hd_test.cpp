/*
 * Checks the per-line record that a high-resolution renderer needs to redraw mode 7. The fixture
 * binds a capture to the picture unit, runs a field with register writes at chosen lines, replays
 * it and reads the resulting frame. Tests then compare line kinds, stored VRAM pictures and
 * transforms with what was written, and one redraws whole rows from the record alone. The last
 * test builds a frame by hand, without the picture unit.
 */
#include <cmath>

#include "ppu/hd_capture.h"
#include "ppu/ppu_fixture.h"

namespace {

class Hd : public PpuTest {
 protected:
  // Shows BG1 alone in mode 7; 0x100 is 1.0 in the matrix's 8.8 fixed point, so the map starts
  // unscaled.
  Hd() {
    EXPECT_TRUE(SnesHdCaptureBind(capture, ppu, 224));
    regs.bgmode = 7;
    regs.tm = 1;
    regs.m7a = regs.m7d = 0x100;
  }
  // Runs before the base destructor, so the capture goes while the picture unit it is bound to
  // still exists.
  ~Hd() override { SnesHdCaptureDestroy(capture); }

  // Returns null if the field had no line to redraw. The frame belongs to the capture and may be
  // filled again by a later call, so read it before capturing twice more.
  const SnesHdFrame* Capture(const std::function<void(int)>& during = [](int) {}) {
    ppu_rasterReset();
    RunField(during);
    Replay();
    return SnesHdCaptureFrame(capture);
  }

  // M7A takes `value(line)` on each line.
  const SnesHdFrame* CaptureWithScale(double (*value)(double)) {
    return Capture([&](int line) {
      const int a = static_cast<int>(std::lround(value((line + 1) % 262)));
      Write(kM7A, {a & 0xFF, a >> 8});
    });
  }

  SnesHdCapture* capture = SnesHdCaptureCreate();
};

TEST_F(Hd, OnlyPlainMode7LinesAreRedrawn) {
  regs.bgmode = 1;
  EXPECT_EQ(Capture(), nullptr);

  const SnesHdFrame* frame = Capture([&](int line) {
    if (line == 99) Write(kBgMode, {7});
    if (line == 199) Write(kMosaic, {0x11});
  });
  SnesHdView view;
  ASSERT_TRUE(SnesHdFrameView(frame, &view));
  ASSERT_EQ(view.lines, 224u);
  for (int line = 1; line <= 224; ++line) {
    const SnesHdLine& record = view.line_records[line - 1];
    EXPECT_EQ(record.kind,
              line >= 100 && line < 200 ? SnesHdLineKind::kMode7 : SnesHdLineKind::kNative);
    EXPECT_EQ(record.pixels[255], Shown(PaletteColour(0)));
  }

  // The capture now holds a frame, so null here shows that a field without mode 7 does not hand
  // out the old one.
  regs.bgmode = 1;
  EXPECT_EQ(Capture(), nullptr);
}

// What a renderer would do with the record, at the console's own resolution.
TEST_F(Hd, RecordsAreEnoughToDrawThePictureAgain) {
  std::mt19937 random(5);
  for (int scene = 0; scene < 12; ++scene) {
    SetExtraSpace(scene % 2 * 40);
    PpuSetExtraSideSpace(ppu, 30, 20, 0);
    RandomiseMemory(random);
    RandomiseRegisters(random);
    regs.bgmode = 7;
    regs.inidisp = 15;
    regs.mosaic = regs.setini = regs.cgadsub = 0;
    // Blackens the main screen inside the colour window, which the pixel check below relies on.
    regs.cgwsel = 0x80;
    // Keeps the two flips and clears the bits for the area outside the map, so that coordinates
    // wrap as the & 1023 below does.
    regs.m7sel &= 3;
    // Even scenes are sure to show BG1 (bit 0), odd ones sprites (bit 4).
    regs.tm |= 1 << scene % 2 * 4;
    // Leaves multiples of 64 from -512 to 448, that is scales from -2 to 1.75 in quarters.
    for (int16_t* entry : {&regs.m7a, &regs.m7b, &regs.m7c, &regs.m7d}) *entry = *entry / 4096 * 64;
    const SnesHdFrame* frame = Capture();
    ASSERT_NE(frame, nullptr);

    for (uint32_t index = 0; index < 224; index += 7) {
      const SnesHdLine& line = frame->line_records[index];
      const auto& words = frame->pictures[line.picture_index]->vram;
      double t[4];
      ASSERT_TRUE(SnesHdFrameTransform(frame, index, 0.5, t));
      // The fixed transform is taken at the centre of the first pixel, half a step right of the
      // origin.
      EXPECT_EQ(line.fixed_transform[0], t[0] + t[2] / 2);
      for (int x = line.left_margin; x < line.right_end; ++x) {
        const int column = x - line.picture_left, bits = line.window_bits[column];
        const int u = static_cast<int>(std::floor((t[0] + (x + 0.5) * t[2]) / 256)) & 1023;
        const int v = static_cast<int>(std::floor((t[1] + (x + 0.5) * t[3]) / 256)) & 1023;
        // A word's low byte is a map entry and its high byte a character pixel. For u = 9, v = 17
        // the entry is word 2 * 128 + 1 = 257; if it names character 3, the pixel is in word 3 *
        // 64 + 8 + 1 = 201.
        const int texel = words[(words[v / 8 * 128 + u / 8] & 0xFF) * 64 + v % 8 * 8 + u % 8] >> 8;
        // The low byte is the CGRAM index; the bits above it rank the layer against the sprite
        // tags. Colour 0 is transparent and falls through to the backdrop, which ranks lowest.
        const int plane = texel && (bits & kHdBg1Main) ? 0x5000 | texel : 0x0500;
        const bool sprite = (bits & kHdObjMain) && line.tags[column] > plane;
        const uint16_t colour = sprite ? line.object_colours[column] : line.cgram[plane & 0xFF];
        ASSERT_EQ(line.pixels[column], bits & kHdInColourWindow ? 0 : Shown(colour))
            << "scene " << scene << ", row " << index << ", column " << x;
      }
    }
  }
}

TEST_F(Hd, EqualVramIsStoredOnceAndFramesAreReused) {
  const auto field = [&](int line) {
    if (line != 49 && line != 99) return;
    // While the beam draws, VRAM accepts HDMA writes but refuses the CPU's.
    g_ppu_wlog_src = PpuAccessSource::kHdma;
    Write(kVmAddL, {0});
    Write(kVmDataH, {line == 49});
    g_ppu_wlog_src = PpuAccessSource::kCpu;
  };
  const SnesHdFrame* first = Capture(field);
  Capture();
  const SnesHdFrame* frame = Capture(field);
  ASSERT_EQ(frame, first);
  EXPECT_EQ(frame->picture_count, 2u);
  for (const auto& [line, picture] : {std::pair{49, 0}, {50, 1}, {99, 1}, {100, 0}})
    EXPECT_EQ(frame->line_records[line - 1].picture_index, picture) << line;
}

TEST_F(Hd, RoundedPerspectiveIsSmoothedAlongItsCurve) {
  const auto perspective = [](double line) { return 1 / (0.001 + 0.00004 * line); };
  const SnesHdFrame* frame = CaptureWithScale(perspective);
  for (uint32_t index = 30; index < 200; ++index) {
    ASSERT_EQ(frame->line_records[index].fit_flags, 1);
    double top[4], bottom[4];
    ASSERT_TRUE(SnesHdFrameTransform(frame, index, 0, top));
    ASSERT_TRUE(SnesHdFrameTransform(frame, index, 0.75, bottom));
    // Row `index` shows line index + 1, whose written value belongs to its middle. Its top
    // therefore lies at index + 0.5, and height 0.75 at index + 1.25.
    EXPECT_NEAR(top[2], perspective(index + 0.5), 1);
    EXPECT_NEAR(top[2] - bottom[2], perspective(index + 0.5) - perspective(index + 1.25), 0.1);
  }
}

TEST_F(Hd, OtherChangesAreInterpolatedBetweenLines) {
  const SnesHdFrame* frame = CaptureWithScale([](double line) { return 4 * line - 400; });
  EXPECT_EQ(frame->line_records[149].fit_flags, 0);
  double t[4];
  for (const auto& [height, scale] : {std::pair{0.0, 198}, {0.5, 200}, {0.75, 201}}) {
    ASSERT_TRUE(SnesHdFrameTransform(frame, 149, height, t));
    EXPECT_EQ(t[2], scale);
  }
  // Heights run from 0 up to but not including 1, and rows from 0 to 223.
  EXPECT_FALSE(SnesHdFrameTransform(frame, 149, 1, t));
  EXPECT_FALSE(SnesHdFrameTransform(frame, 224, 0, t));
}

TEST_F(Hd, APpuHoldsOneCaptureAndKeepsItOverAReset) {
  SnesHdCapture* second = SnesHdCaptureCreate();
  EXPECT_FALSE(SnesHdCaptureBind(second, ppu, 224));
  // Destroying the refused capture must leave the bound one working, as the next capture shows.
  SnesHdCaptureDestroy(second);
  ASSERT_NE(Capture(), nullptr);
  ppu_reset(ppu);
  EXPECT_EQ(SnesHdCaptureFrame(capture), nullptr);
  EXPECT_EQ(ppu->hd_capture, capture);
}

TEST_F(Hd, HandMadeLinesAreCheckedBeforeTheyAreStored) {
  const std::unique_ptr<SnesHdFrame> frame(SnesHdFrameCreate(256, 1));
  // The first four numbers hold at the top of the line and the last four are their change over its
  // height: halfway down, 10 + 4 / 2 = 12 and 1 + 2 / 2 = 2.
  SnesHdLine line{.kind = SnesHdLineKind::kAffine, .affine = {10, 20, 1, 0, 4, 8, 2, 0}};
  EXPECT_FALSE(SnesHdFrameSetLine(frame.get(), 0, &line)) << "no picture yet";
  ASSERT_EQ(SnesHdFrameAddPicture(frame.get(), vram.data()), 0);
  EXPECT_FALSE(SnesHdFrameSeal(frame.get())) << "no line yet";
  for (const double step : {std::nan(""), 2e6}) {
    SnesHdLine wild = line;
    wild.affine[6] = step;
    EXPECT_FALSE(SnesHdFrameSetLine(frame.get(), 0, &wild)) << step;
  }
  ASSERT_TRUE(SnesHdFrameSetLine(frame.get(), 0, &line));
  ASSERT_TRUE(SnesHdFrameSeal(frame.get()));
  // A sealed frame takes no more changes, not even a line it accepted before.
  EXPECT_FALSE(SnesHdFrameSetLine(frame.get(), 0, &line));

  std::array<double, 4> t;
  ASSERT_TRUE(SnesHdFrameTransform(frame.get(), 0, 0.5, t.data()));
  EXPECT_EQ(t, (std::array<double, 4>{12, 24, 2, 0}));
}

}  // namespace
