/*
 * Sets up a lone picture unit with a beam and surfaces that belong to the test, and supplies
 * helpers to fill its memory, run a field and draw it. Running and drawing are separate: RunField
 * steps the beam and records the writes, then Replay applies them line by line while it renders.
 * The unit reaches the beam through the global console pointer, which each fixture sets and
 * clears.
 */
#include "ppu/ppu_fixture.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"
#include "support/test_files.h"
#include "util/media_files.h"

ByteStream::ByteStream() {
  saving = true;
  // One callback serves both directions. The position moves only after the length check, so it
  // never passes the end and the subtraction cannot wrap; a load that asks for too much fails
  // before it copies.
  func = [](SaveLoadStream* base, void* data, size_t length) {
    auto& self = *static_cast<ByteStream*>(base);
    if (self.saving) self.bytes.resize(self.position + length);
    if (length > self.bytes.size() - self.position) return RtlStateStreamFail(base);
    uint8_t* stored = self.bytes.data() + self.position;
    std::memcpy(self.saving ? stored : data, self.saving ? data : stored, length);
    self.position += length;
  };
}

// Takes the callback from the default constructor, then turns the stream round to loading.
ByteStream::ByteStream(ByteArray saved) : ByteStream() {
  saving = false;
  bytes = std::move(saved);
}

PpuTest::PpuTest() : ppu(ppu_init()), regs(ppu->regs), vram(ppu->memory.vram) {
  snes.ppu = ppu;
  snes.ppu_beam = snes.wrio_bit7 = 1;
  snes.vpos = 225;
  g_snes = &snes;
  // The hook captures nothing and finds the beam through g_snes, so tests move it by setting hpos
  // and vpos.
  g_ppu_beam_hook = [](uint16_t, uint16_t* hclock, uint16_t* line, bool) {
    *hclock = g_snes->hpos;
    *line = g_snes->vpos;
    return true;
  };
  // Comes before the settings below, which a reset would undo.
  ppu_reset(ppu);
  ppu_rasterReset();
  PpuSetPixelsRequested(true);
  SetExtraSpace(0);
  regs.inidisp = 15;
  for (int i = 0; i < 256; ++i) ppu->memory.cgram[i] = PaletteColour(i);
  ParkSprites();
}

PpuTest::~PpuTest() {
  // The picture needs the unit's row width and mode, so it is written before the unit is freed.
  if (HasFailure()) LeavePicture();
  g_snes = nullptr;
  ppu_free(ppu);
}

void PpuTest::LeavePicture() const {
  std::vector<uint32_t> picture;
  for (size_t i = 0; i < pixels.size(); ++i) {
    // A high-resolution row has two dots per pixel, the left one from the second surface, which
    // doubles the width worked out below.
    if (ppu->hires_frame) picture.push_back(hires_pixels[i]);
    picture.push_back(pixels[i]);
  }
  const int width = static_cast<int>(picture.size()) / kPpuPictureLines;
  const TempFolder folder;
  const std::string path = folder / "picture.png";
  if (platform::WriteWholeFile(path, EncodePng({picture.data(), width, kPpuPictureLines, width})))
    std::printf("The picture is in %s\n", path.c_str());
}

void PpuTest::SetExtraSpace(int extra, bool with_hires_surface) {
  // Must come first, since the row width that sizes both surfaces depends on it.
  PpuSetExtraSpace(ppu, static_cast<uint16_t>(extra));
  const int pitch = 4 * ppu->row_width();
  pixels = hires_pixels = std::vector<uint32_t>(ppu->row_width() * kPpuPictureLines);
  // Assigning a smaller vector can keep the old capacity, and an overrun into that would go
  // unnoticed.
  pixels.shrink_to_fit();
  hires_pixels.shrink_to_fit();
  // The vectors may have moved, so both surfaces are bound again on every call.
  ASSERT_TRUE(PpuBindHiresSurface(ppu, with_hires_surface ? hires_pixels.data() : nullptr, pitch));
  PpuBeginDrawing(ppu, pixels.data(), pitch, kPpuRenderSpans);
}

void PpuTest::Write(uint8_t reg, std::initializer_list<int> values) {
  // Keeps the low eight bits, so callers may pass sums or negative high bytes; several values go
  // to the same port in turn.
  for (const int value : values) ppu_write(ppu, reg, static_cast<uint8_t>(value));
}

void PpuTest::PutCharacter(int base, int bpp, int number,
                           const std::function<int(int, int)>& colour) {
  // A character takes 4 * bpp words, with each pair of bit planes in eight of them. Plane 3 of the
  // pixel at x = 2, y = 3 is bit 8 + 7 - 2 = 13 of word 8 + 3 = 11. The bits are ORed in, so the
  // words are cleared first.
  uint16_t* words = &vram[base + number * 4 * bpp];
  std::fill_n(words, 4 * bpp, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      for (int plane = 0; plane < bpp; ++plane)
        words[plane / 2 * 8 + y] |= (colour(x, y) >> plane & 1) << (plane % 2 * 8 + 7 - x);
}

void PpuTest::PutSprite(int number, int x, int y, int tile, int attributes, bool large) {
  int offset = 4 * number;
  for (const int byte : {x, y, tile, attributes})
    ppu->memory.oam[offset++] = static_cast<uint8_t>(byte);
  uint8_t& high = ppu->memory.high_oam[number / 4];
  const int shift = 2 * (number % 4);
  // Each sprite has two bits here, bit 8 of x and the size. A large sprite 5 at x = 300 stores 44
  // in OAM and sets bits 2 and 3 of byte 1; x = -8 becomes 0x1F8.
  high = static_cast<uint8_t>((high & ~(3 << shift)) | ((x >> 8 & 1) | large << 1) << shift);
}

void PpuTest::ParkSprites() {
  // Row 224 is the first below a picture of 224 lines.
  for (int number = 0; number < kPpuSpriteCount; ++number) PutSprite(number, 0, 224);
}

void PpuTest::RandomiseMemory(std::mt19937& random) {
  // Sparse bits leave holes in every layer for those behind it to show through.
  const int thinning = random() % 3;
  for (uint16_t& word : vram) {
    word = static_cast<uint16_t>(random());
    // Each AND halves the share of set bits, from a half to a quarter or an eighth.
    for (int i = 0; i < thinning; ++i) word &= random();
  }
  for (uint16_t& colour : ppu->memory.cgram) colour = static_cast<uint16_t>(random());
  for (uint8_t& byte : ppu->memory.oam) byte = static_cast<uint8_t>(random());
  for (uint8_t& byte : ppu->memory.high_oam) byte = static_cast<uint8_t>(random());
}

void PpuTest::RandomiseRegisters(std::mt19937& random) {
  // The second pass gives registers written twice both their bytes. The sweep includes the data
  // ports, so it can also change memory filled beforehand.
  for (int pass = 0; pass < 2; ++pass)
    for (uint8_t reg = 0; reg <= kSetIni; ++reg) Write(reg, {static_cast<int>(random() & 0xFF)});
  // Clears forced blank, which would hide the picture, and keeps a random brightness.
  regs.inidisp &= 15;
}

void PpuTest::RunField(const std::function<void(int)>& during) {
  ppu_rasterBeginPicture(ppu);
  for (int step = 0; step < 262; ++step) {
    // Goes through 225 to 261 and then 0 to 224, so writes made in vertical blank come before the
    // picture they affect.
    snes.vpos = (225 + step) % 262;
    if (snes.vpos < 225) ppu_runLineState(ppu, snes.vpos);
    // Called after the line's own state has run, so a write made here shows from the next line.
    during(snes.vpos);
  }
  snes.vpos = 225;
  ppu_checkOverscan(ppu);
  ppu_handleVblank(ppu);
  // Closes the field, which Replay can then draw.
  ppu_rasterFieldBoundary();
}

void PpuTest::Replay() {
  ASSERT_TRUE(ppu_rasterRenderBegin(ppu));
  for (int line = 1; line <= kPpuPictureLines; ++line) {
    // Applies what was recorded up to the previous line, so writes show one line later, as on the
    // beam.
    ppu_rasterApplyLine(ppu, line - 1);
    ppu_renderRasterLine(ppu, line);
  }
  ppu_rasterRenderEnd(ppu);
}

int PpuTest::IndexAt(int x, int line) {
  // Works at full brightness and with the fixture's palette, whose colours all differ; a blended
  // colour usually matches none.
  for (int index = 0; index < 256; ++index)
    if (Shown(PaletteColour(index)) == Pixel(x, line)) return index;
  return -1;
}
