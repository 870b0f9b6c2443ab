/*
 * Draws lines of made-up PPU state and compares the pixels with a second renderer or with values
 * worked out by hand. A test sets registers directly or through ports, fills VRAM, then calls Draw
 * for single lines, or RunField and Replay for a recorded field. Random scenes pit the span
 * renderer against the reference, a poster is shown in each background mode, and small scenes then
 * pin down one rule at a time. Registers and memory carry over between draws within a test, so
 * each case sets again whatever the last one changed.
 */
#include <cmath>

#include "machine/console/host_services.h"
#include "platform/process.h"
#include "ppu/ppu_fixture.h"
#include "ppu/reference_renderer.h"

namespace {

// --- The span renderer against the reference

class SpansAgainstReference : public PpuTest, public testing::WithParamInterface<int> {
 protected:
  // Steers clear of what the two renderers are known to do differently.
  void AvoidKnownDifferences(bool margins) {
    const int mode = GetParam();
    regs.setini &= ~kSetIniExtBg;
    regs.cgwsel &= ~kCgwSelDirectColour;
    if (mode == 7 && margins) regs.mosaic = 0;
    if (margins) {
      regs.tm &= ~(1 << kLayerBg3);
      regs.ts &= ~(1 << kLayerBg3);
      // A window edge at 0 can reach on into the margin, as the window test further down shows;
      // edges held to 1 to 254 stay inside the picture.
      for (uint8_t& edge : regs.wh) edge = std::clamp<uint8_t>(edge, 1, 254);
    }
  }
};

TEST_P(SpansAgainstReference, RowsAreEqualOnRandomScenes) {
  // Seeding with the mode makes a failing scene repeat on the next run.
  std::mt19937 random(GetParam());
  for (int scene = 0; scene < 16; ++scene) {
    RandomiseMemory(random);
    const bool margins = scene % 4 == 3 && GetParam() != 2;
    SetExtraSpace(margins ? 1 + random() % 272 : 0);
    for (int line = 1; line <= 224; ++line) {
      RandomiseRegisters(random);
      regs.bgmode = (regs.bgmode & ~7) | GetParam();
      // Random values would leave many lines blanked, dimmed, clipped or in mosaic, hiding
      // differences in the layers. Half the lines therefore drop each of these effects.
      if (random() % 2) regs.inidisp = 15;
      if (random() % 2) regs.cgwsel &= 0x0F;
      if (random() % 2) regs.mosaic = 0;
      ppu->latch.mosaic_start_line = random() % 2;  // As after MOSAIC is written, or a new field.
      if (random() % 2) {  // Near enough to the mode-7 plane to cross its edges.
        // Entries are 8.8 fixed point, so dividing a random 16-bit value by 64 leaves a scale
        // between -2 and 2. The centre is masked to 0 to 1023, the extent of the plane in texels.
        for (int16_t* entry : {&regs.m7a, &regs.m7b, &regs.m7c, &regs.m7d}) *entry /= 64;
        regs.m7x &= 0x3FF;
        regs.m7y &= 0x3FF;
      }
      AvoidKnownDifferences(margins);

      const int left = -ppu->left_margin, width = ppu->row_width();
      Draw(line);
      // The row must be copied before the reference draws, because both renderers write to the
      // same pixels.
      const std::vector<uint32_t> spans(&Pixel(left, line), &Pixel(left, line) + width);
      ppu_draw_whole_line_legacy(ppu, line);
      for (int i = 0; i < width; ++i)
        ASSERT_EQ(spans[i], Pixel(left + i, line))
            << "scene " << scene << ", line " << line << ", column " << left + i;
    }
  }
  // Proves that Draw used spans throughout; a line that fell back to the reference would be
  // compared with itself and pass for nothing.
  EXPECT_EQ(PpuFrameServices().reference_lines, 0u);
}

INSTANTIATE_TEST_SUITE_P(Mode, SpansAgainstReference, testing::Values(0, 1, 2, 3, 7));

// --- A known picture, in every mode

// 128 pixels square, and repeating: a letter F, which shows any flip, on rings.
int Poster(int x, int y, int colours) {
  // Masking also wraps negative coordinates, which the rotated mode-7 plane produces: -1 becomes
  // 127.
  x &= 127;
  y &= 127;
  const bool letter = x >= 44 && y >= 36 && y < 92 &&
                      (x < 54 || (y < 46 && x < 84) || (y >= 58 && y < 67 && x < 74));
  // The letter is colour 0, so the backdrop shows through it. Rings are 5 pixels wide and run
  // through the other colours: at (64, 94) the distance is 30, ring 6, giving colour 1 with 4
  // colours and 7 with 16.
  return letter ? 0 : 1 + static_cast<int>(std::hypot(x - 64, y - 64)) / 5 % (colours - 1);
}

class EveryMode : public PpuTest, public testing::WithParamInterface<int> {
 protected:
  static constexpr int kOffsetMap = 0x400, kCharacters = 0x2000;

  // BG3's map bends the columns into a wave.
  static int Wave(int column) { return 12 + static_cast<int>(10 * std::sin(column * 0.4)); }

  void PutTiledPoster(int bpp, bool hires) {
    for (int number = 0; number < 256; ++number)
      PutCharacter(kCharacters, bpp, number, [&](int x, int y) {
        return Poster(number % 16 * 8 + x, number / 16 * 8 + y, 1 << bpp);
      });
    // The 256 characters form a sheet 16 wide, repeated over the map. Entry 33 lies in row 1,
    // column 1 and takes character 17. In hires an entry spans two characters, so columns advance
    // by two and the same entry takes 18.
    for (int i = 0; i < 0x400; ++i) vram[i] = i / 32 % 16 * 16 + (hires ? 2 * i : i) % 16;
    // Mode 4 has one row of offsets, and bit 15 makes an entry vertical; modes 2 and 6 read
    // vertical offsets from the second row. Bit 13 applies the entry to BG1. The leftmost column
    // of tiles cannot be offset, so entry 0 serves column 1.
    for (int column = 0; column < 32; ++column)
      vram[kOffsetMap + (regs.mode() == 4 ? 0 : 32) + column] = 0xA000 | Wave(column + 1);
    regs.bg12nba = kCharacters >> 12;
    regs.bgsc[kLayerBg3] = kOffsetMap >> 8;
  }

  void PutMode7Poster() {
    // Each word holds two unrelated things: a texel in the high byte and a map entry in the low
    // byte. Word 129 is texel (1, 0) of character 2, and also row 1, column 1 of the 128-wide map,
    // which names character 17.
    for (int i = 0; i < 0x4000; ++i) {
      const int number = i / 64;
      vram[i] = Poster(number % 16 * 8 + i % 8, number / 16 * 8 + i / 8 % 8, 256) << 8 |
                (i / 128 % 16 * 16 + i % 16);
    }
  }
};

TEST_P(EveryMode, ShowsThePoster) {
  constexpr int kBpp[] = {2, 4, 4, 8, 8, 4, 4, 8}, kScrollX = 3, kScrollY = 5;
  const int mode = GetParam();
  const bool hires = mode == 5 || mode == 6, wavy = mode == 2 || mode == 4 || mode == 6;
  SetExtraSpace(0, true);
  regs.bgmode = static_cast<uint8_t>(mode);
  // In the hires modes the two screens supply alternate half-pixels, so both must show BG1.
  regs.tm = regs.ts = 1;
  // The scroll goes through the ports, low byte then high, because in mode 7 these same ports also
  // set the plane's scroll.
  Write(kBg1HOfs, {kScrollX, 0});
  Write(kBg1VOfs, {kScrollY, 0});
  regs.m7a = regs.m7d = 0x140;
  regs.m7b = -0x80;
  regs.m7c = 0x80;
  mode == 7 ? PutMode7Poster() : PutTiledPoster(kBpp[mode], hires);
  RunField();
  Replay();

  const auto shown = [&](int x, int y) {
    return Shown(PaletteColour(Poster(x, y, 1 << kBpp[mode])));
  };
  for (int line = 1; line <= 224; ++line) {
    ASSERT_EQ(ppu->hires_lines[line], hires);
    for (int column = 0; column < 256; ++column) {
      const int x = column + kScrollX;
      // The offset replaces the vertical scroll and does not add to it. Column 5 is x = 8, the
      // first pixel of the second tile, and moves by Wave(1) = 15; columns 0 to 4 keep the scroll
      // of 5.
      const int y = line + (wavy && x >= 8 ? Wave(x / 8) : kScrollY);
      const uint32_t expected = mode == 7 ? shown((5 * x - 2 * y) >> 2, (2 * x + 5 * y) >> 2)
                                          : shown(hires ? 2 * x + 1 : x, y);
      ASSERT_EQ(Pixel(column, line), expected) << column << ", line " << line;
      if (hires) {
        ASSERT_EQ(HiresPixel(column, line), shown(2 * x, y)) << column << ", line " << line;
      }
    }
  }
  EXPECT_EQ(PpuHiresFrame(ppu), hires);
}

INSTANTIATE_TEST_SUITE_P(Mode, EveryMode, testing::Range(0, 8));

// --- Single rules

// Mode 1, in which every map is all tile 0 and tile n is solid colour n + 1.
class Render : public PpuTest {
 protected:
  Render() {
    regs.bgmode = 1;
    regs.tm = 1;
    regs.bg12nba = 0x44;
    regs.bg34nba = 0x55;
    // Colours repeat after tile 14, since 4 bits leave 15 opaque ones: tile 15 is colour 1 again,
    // 16 is 2 and 17 is 3.
    for (int number = 0; number < 32; ++number)
      PutCharacter(0x4000, 4, number, [=](int, int) { return number % 15 + 1; });
    PutCharacter(0x5000, 2, 0, [](int, int) { return 3; });
  }

  // Texel column x of each tile of the mode-7 plane shows colour 1 + x, under 4-pixel mosaic.
  void StripedMode7PlaneUnderMosaic() {
    for (int i = 0; i < 64; ++i) vram[i] = static_cast<uint16_t>((1 + i % 8) << 8);
    regs.bgmode = 7;
    regs.m7a = regs.m7d = 0x100;
    Write(kMosaic, {0x31});
  }
};

TEST_F(Render, MapsOfEverySizeWrapAtTheEndOfVram) {
  // Indexed by map size, then by corner: top left, top right, bottom left, bottom right. Each
  // number is the screen expected there.
  const int screens[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0, 1, 2, 3}};
  // The first screen lies at 0x7C00, the last 0x400 words of VRAM, so the other three wrap round
  // to 0, 0x400 and 0x800.
  for (int screen = 0; screen < 4; ++screen)
    std::fill_n(&vram[(0x7C00 + 0x400 * screen) & 0x7FFF], 0x400, screen);
  regs.hofs[0] = regs.vofs[0] = 255;
  for (int size = 0; size < 4; ++size) {
    regs.bgsc[0] = static_cast<uint8_t>(0x7C | size);
    for (int corner = 0; corner < 4; ++corner) {
      regs.vofs[0] = 254 + corner / 2;
      Draw(1);
      EXPECT_EQ(IndexAt(corner % 2, 1), 1 + screens[size][corner]) << size << " " << corner;
    }
  }
}

TEST_F(Render, BigTilesAreFourCharactersThatFlipAsOne) {
  regs.bgmode |= 0x10;
  const int colours[4] = {1, 2, 2, 3};  // Of characters 0, 1, 16 and 17.
  for (int flips = 0; flips < 4; ++flips) {
    vram[0] = static_cast<uint16_t>(flips << 14);
    for (int quarter = 0; quarter < 4; ++quarter) {
      const int line = 1 + quarter / 2 * 8;
      Draw(line);
      // Bit 0 means right in the quarter and horizontal in the flips; bit 1 means bottom and
      // vertical. With both flips the top left quarter shows character 17, colour 3.
      EXPECT_EQ(IndexAt(quarter % 2 * 8, line), colours[quarter ^ flips]);
    }
  }
}

TEST_F(Render, InterlacedHiresShowsAlternateRowsInEachField) {
  PutCharacter(0x4000, 4, 0, [](int, int y) { return 1 + y; });
  regs.bgmode = 5;
  regs.setini = kSetIniInterlace;
  for (const bool field : {false, true}) {
    ppu->latch.interlace_field = field;
    Draw(2);
    EXPECT_EQ(IndexAt(0, 2), 1 + (field ? 4 : 5));
  }
}

TEST_F(Render, TileOffsetsAreLookedUpByWholeColumnsOfBg3) {
  // BG3's first map column moves BG1's second column of tiles onto tile 2; its second map
  // column holds no offset. BG3's fine scroll must not slide the lookup onto the second.
  regs.bgmode = 2;
  regs.bgsc[kLayerBg3] = 0x04;
  vram[4] = 2;
  // Bit 13 applies the offset to BG1. The second column of tiles starts at 8 and moves by 24 to x
  // = 32, map column 4, where tile 2 was put.
  vram[0x400] = 0x2000 | 24;
  regs.hofs[kLayerBg3] = 5;
  for (const int fine : {0, 3}) {
    regs.hofs[kLayerBg1] = static_cast<uint16_t>(fine);
    Draw(1);
    EXPECT_EQ(IndexAt(8 - fine, 1), 3) << fine;
    EXPECT_EQ(IndexAt(7 - fine, 1), 1) << fine;
  }
}

TEST_F(Render, MosaicBlocksRepeatTheirFirstPixelIntoTheMargins) {
  SetExtraSpace(8);
  PutCharacter(0x4000, 4, 0, [](int x, int y) { return 1 + x + y; });
  Write(kMosaic, {0x21});
  Draw(5);
  for (const auto& [x, column] : {std::pair{-4, 2}, {-3, 5}, {-1, 5}, {0, 0}, {5, 3}, {257, 7}})
    EXPECT_EQ(IndexAt(x, 5), 1 + column + 3) << x;
}

TEST_F(Render, MosaicRowsCountFromTheTopOfThePicture) {
  // Row y of the layer shows colour 1 + y % 8, as a background and on the mode-7 plane.
  PutCharacter(0x4000, 4, 0, [](int, int y) { return 1 + y; });
  regs.m7a = regs.m7d = 0x100;
  for (const int mode : {1, 7}) {
    regs.bgmode = static_cast<uint8_t>(mode);
    if (mode == 7)
      for (int i = 0; i < 64; ++i) vram[i] = static_cast<uint16_t>((1 + i / 8) << 8);
    Write(kMosaic, {0x31});
    PpuStartField(ppu);
    for (int line = 1; line <= 9; ++line) {
      Draw(line);
      EXPECT_EQ(IndexAt(0, line), 1 + (1 + (line - 1) / 4 * 4) % 8)
          << "mode " << mode << ", line " << line;
    }
  }
}

TEST_F(Render, Mode7MosaicBlocksKeepTheirSizeLeftOfThePicture) {
  SetExtraSpace(8);
  StripedMode7PlaneUnderMosaic();  // The plane repeats, column x showing 1 + x % 8.
  for (const uint8_t setini : {0, int{kSetIniExtBg}}) {  // Drawn by spans, and pixel by pixel.
    regs.setini = setini;
    Draw(1);
    // Rounding towards zero would put column -1 in the block at 0 and show colour 1; it belongs to
    // the block at -4 and shows 5.
    for (const auto& [x, block] : {std::pair{-8, -8}, {-5, -8}, {-4, -4}, {-1, -4}, {0, 0}})
      EXPECT_EQ(IndexAt(x, 1), 1 + (block & 7)) << int{setini} << ", column " << x;
  }
}

TEST_F(Render, AWindowHidesPartOfAMode7MosaicBlockWithoutChangingItsColour) {
  StripedMode7PlaneUnderMosaic();
  regs.tmw = 1;
  regs.w12sel = 0x02;
  // The window hides columns 0 to 5, cutting into the block of 4 to 7. What is left still takes
  // its colour from hidden column 4.
  regs.wh[0] = 0;
  regs.wh[1] = 5;
  Draw(1);
  EXPECT_EQ(IndexAt(6, 1), 1 + 4);
  EXPECT_EQ(IndexAt(7, 1), 1 + 4);
}

TEST_F(Render, ColourMathAndBrightness) {
  // Colour 1 is BG1's and colour 3 is BG3's, which serves as the sub screen. Halving comes before
  // the limit of 31: red 20 + 16 is 36 and halves to 18, not 15. Dimming to 7 scales by 7/15 and
  // rounds to the nearest, so 20, 10, 3 become 9, 5, 1.
  ppu->memory.cgram[1] = Bgr(20, 10, 3);
  ppu->memory.cgram[3] = Bgr(6, 6, 6);
  regs.fixed_colour = Bgr(16, 4, 8);
  const struct {
    const char* what;
    uint8_t inidisp, cgwsel, cgadsub, ts;
    uint16_t expected;
  } cases[] = {
      {"add", 15, 0x00, 0x01, 0, Bgr(31, 14, 11)},
      {"another layer's bit", 15, 0x00, 0x3E, 0, Bgr(20, 10, 3)},
      {"add and halve", 15, 0x00, 0x41, 0, Bgr(18, 7, 5)},
      {"subtract and halve", 15, 0x00, 0xC1, 0, Bgr(2, 3, 0)},
      {"the sub screen", 15, 0x02, 0x41, 4, Bgr(13, 8, 4)},
      {"an empty sub screen is not halved", 15, 0x02, 0x41, 0, Bgr(31, 14, 11)},
      {"nor is a clipped pixel", 15, 0xC0, 0x41, 0, Bgr(16, 4, 8)},
      {"clipped without math", 15, 0xF0, 0x01, 0, Bgr(0, 0, 0)},
      {"math only inside a window that is off", 15, 0x10, 0x01, 0, Bgr(20, 10, 3)},
      {"dimmed", 7, 0x00, 0x00, 0, Bgr(9, 5, 1)},
      {"forced blank", 0x8F, 0x00, 0x00, 0, Bgr(0, 0, 0)},
  };
  for (const auto& c : cases) {
    regs.inidisp = c.inidisp;
    regs.cgwsel = c.cgwsel;
    regs.cgadsub = c.cgadsub;
    regs.ts = c.ts;
    Draw(1);
    EXPECT_EQ(Pixel(100, 1), Shown(c.expected)) << c.what;
  }
}

TEST_F(Render, APixelClippedToBlackIsNotHalvedOnTheMode7Plane) {
  regs.bgmode = 7;
  vram[0] = 1 << 8;  // The whole plane shows colour 1.
  regs.fixed_colour = Bgr(16, 4, 8);
  regs.cgwsel = 0xC0;
  regs.cgadsub = 0x41;
  for (const uint8_t setini : {0, int{kSetIniExtBg}}) {  // Drawn by spans, and pixel by pixel.
    regs.setini = setini;
    Draw(1);
    EXPECT_EQ(Pixel(0, 1), Shown(Bgr(16, 4, 8))) << int{setini};
  }
}

TEST_F(Render, WindowsCombineAndReachIntoTheMargins) {
  SetExtraSpace(64);
  regs.tmw = 1;
  // Window 1 covers 0 to 100 and window 2 covers 50 to 200. Because window 1 starts at 0 it also
  // covers the left margin, so column -64 behaves like column 49.
  regs.wh = {0, 100, 50, 200};
  const struct {
    uint8_t select, logic;
    const char* shown;  // At the columns below.
  } cases[] = {
      {0x02, 0, "....####"}, {0x03, 0, "####...."}, {0x0A, 0, "......##"}, {0x0A, 1, "##..####"},
      {0x0A, 2, "..##..##"}, {0x0A, 3, "##..##.."}, {0x0E, 0, "....##.."},
  };
  for (const auto& c : cases) {
    regs.w12sel = c.select;
    regs.wbglog = c.logic;
    Draw(1);
    std::string shown;
    for (const int x : {-64, 49, 50, 100, 101, 200, 201, 319}) shown += IndexAt(x, 1) ? '#' : '.';
    EXPECT_EQ(shown, c.shown) << int{c.select} << " " << int{c.logic};
  }
}

TEST_F(Render, MarginsLeaveOutBg3AndClampedLayersAndCanBeClosed) {
  SetExtraSpace(40);
  regs.tm = 0x05;
  PpuSetWidescreenLayerClamp(ppu, 1);
  Draw(1);
  EXPECT_EQ(IndexAt(-1, 1), 0);
  EXPECT_EQ(IndexAt(0, 1), 1);
  EXPECT_EQ(IndexAt(256, 1), 0);

  PpuSetWidescreenLayerClamp(ppu, 0);
  ppu->asymmetric = true;
  // A negative width closes that side. Columns outside the open margin stay 0, unpainted, where an
  // open one would show at least the backdrop.
  PpuSetExtraSideSpace(ppu, 60, -5, 0);
  ASSERT_EQ(ppu->picture_left, 70);
  Draw(1);
  EXPECT_EQ(Pixel(-61, 1), 0u);
  EXPECT_EQ(IndexAt(-60, 1), 1);
  EXPECT_EQ(Pixel(256, 1), 0u);
}

TEST_F(Render, ExtBgLiesAmongTheSpritesByItsTopBit) {
  regs.bgmode = 7;
  regs.setini = kSetIniExtBg;
  regs.tm = 0x12;
  regs.obsel = 2;
  const struct {
    // The texel's low 7 bits are the colour and the top bit its priority. 0x85 beats a sprite of
    // priority 1 but loses to 2; 0x80 has colour 0 and stays transparent despite its priority. 129
    // is the sprite's colour 1, after the 128 background colours.
    int texel, sprite_priority, expected;
  } cases[] = {{0x85, 1, 5}, {0x85, 2, 129}, {0x05, 0, 129}, {0x80, 0, 129}};
  for (const auto& c : cases) {
    vram[0] = static_cast<uint16_t>(c.texel << 8);
    PutSprite(0, 0, 0, 0, c.sprite_priority << 4);
    Draw(1);
    EXPECT_EQ(IndexAt(0, 1), c.expected) << c.texel << " " << c.sprite_priority;
  }
}

TEST_F(Render, DirectColourTakesItsLowBitsFromThePalette) {
  regs.cgwsel = kCgwSelDirectColour;
  PutCharacter(0x4000, 8, 0, [](int, int) { return 0xFF; });
  // Texel 0xFF gives red 28, green 28 and blue 24; palette 5, binary 101, adds 2 to red and 4 to
  // blue. Mode 7 has no palette bits, so texel 0x9C below gives just 16, 12, 16.
  vram[0] = 5 << 10;
  for (const int mode : {3, 4}) {
    regs.bgmode = static_cast<uint8_t>(mode);
    Draw(1);
    EXPECT_EQ(Pixel(0, 1), Shown(Bgr(30, 28, 28))) << "mode " << mode;
  }
  vram[0] = 0x9C00;
  regs.bgmode = 7;
  Draw(1);
  EXPECT_EQ(Pixel(0, 1), Shown(Bgr(16, 12, 16)));
}

TEST_F(Render, PseudoHiresNeedsASurfaceAndIsAnnouncedOnce) {
  regs.setini = kSetIniPseudoHires;
  regs.ts = 4;
  Draw(1);
  EXPECT_FALSE(PpuHiresFrame(ppu));

  SetExtraSpace(0, true);
  // The refused surface must leave the bound one in use, as the hires pixel read at the end shows.
  EXPECT_FALSE(PpuBindHiresSurface(ppu, pixels.data(), 1026));
  testing::internal::CaptureStderr();
  Draw(1);
  Draw(2);
  PpuSetPixelsRequested(false);
  Draw(3);
  PpuReportFrameServices(stderr);
  std::string printed = testing::internal::GetCapturedStderr();
  // A text stream on Windows may end lines with a carriage return as well.
  std::erase(printed, '\r');
  EXPECT_EQ(printed,
            "[frame] counted reference fallback: mode=1 extbg=0 pseudo_hires=1\n"
            R"({"korvane_frame_services":{"provider":"span-ppu","span_lines":1,)"
            R"("reference_lines":2,"state_only_lines":1}})"
            "\n");
  EXPECT_EQ(korvane_execution_note_fallback("test"), 2u);
  EXPECT_EQ(IndexAt(0, 2), 1);
  EXPECT_EQ(HiresPixel(0, 2), Shown(PaletteColour(3)));
  EXPECT_EQ(Pixel(0, 3), 0u);
}

TEST_F(Render, ARowThatWouldNotFitItsSurfaceIsNotDrawn) {
  // Calls the PPU directly, not the fixture's SetExtraSpace, so rows grow to 272 pixels while the
  // surface stays as it was. On the last line an overlong row would run past its end.
  PpuSetExtraSpace(ppu, 8);
  Draw(224);
  EXPECT_EQ(std::ranges::count(pixels, 0u), 256 * 224);
}

struct LayerMask {
  LayerMask() { platform::SetEnv("KORVANE_LAYER_MASK", "0xFE"); }
};
// LayerMask comes first among the bases so that the variable is set before the fixture is
// constructed.
class RenderWithLayerMask : LayerMask, public Render {};

TEST_F(RenderWithLayerMask, HidesLayers) {
  // The mask clears bit 0, BG1, which leaves BG3's colour 3 to show.
  regs.tm = 0x05;
  Draw(1);
  EXPECT_EQ(IndexAt(0, 1), 3);
}

}  // namespace
