#include "fuzz/fuzzed_machine.h"

#include <algorithm>
#include <array>
#include <span>

#include "apu/apu.h"
#include "apu/audio_output.h"
#include "coprocessors/cx4/cx4.h"
#include "game/game.h"
#include "machine/cart/cart.h"
#include "machine/console/runtime.h"
#include "machine/dma/dma.h"
#include "machine/frame/frame_driver.h"
#include "machine/snapshot/snapshot.h"
#include "ppu/hd_capture.h"
#include "ppu/line_job.h"
#include "support/chip_cartridges.h"

namespace {

// Addresses that do something when touched.
struct Window {
  uint32_t base, size;
};

constexpr Window kConsoleWindows[] = {
    {0x2100, 0x34}, {0x2100, 0x10}, {0x2123, 0x1D}, {0x2140, 4},    {0x2180, 4},
    {0x4016, 2},    {0x4200, 0x20}, {0x4200, 0x0E}, {0x4300, 0x80}, {0x4300, 0x0B},
};

constexpr uint16_t kEntry = 0x8000;

struct Store {
  uint32_t address;
  uint8_t value;
};

struct Board {
  uint8_t map_mode, chipset;
  std::array<Window, 6> windows;  // Repeated ones are the likelier.
  uint8_t maker = 0x33;
  // What a program for the chip does first, which random stores seldom do in the right order.
  std::span<const Store> prologue = {};
};

constexpr Board Plain(uint8_t map_mode, uint8_t chipset, Window a, Window b, uint8_t maker = 0x33) {
  return {map_mode, chipset, {a, a, a, a, a, b}, maker};
}

constexpr Window kDspData = {0x308000, 1}, kDspStatus = {0x30C000, 1};
// The SA-1 leaves its reset for the same program, whose stores it then makes from its side.
constexpr Store kSa1Start[] = {{0x2203, kEntry & 0xFF}, {0x2204, kEntry >> 8}, {0x2200, 0}};
// A block of $800 bytes, unpacked from bank $C0 on its way to video memory by DMA channel 0.
constexpr Store kSdd1Unpack[] = {{0x4800, 1}, {0x4801, 1}, {0x4300, 1},    {0x4301, 0x18},
                                 {0x4302, 0}, {0x4303, 0}, {0x4304, 0xC0}, {0x4305, 0},
                                 {0x4306, 8}, {0x420B, 1}};
// The CX4 is pointed at the wireframe program that its native job knows, which the image holds at
// $02:9000, and whose vertices and segments the stores then put in its data RAM.
constexpr uint32_t kCx4ProgramAt = 0x029000, kCx4ProgramSize = 0x800;
constexpr Store kCx4Wireframe[] = {{0x7F49, 0},    {0x7F4A, 0x80}, {0x7F4B, 0x02},
                                   {0x7F4D, 0x08}, {0x7F4E, 0},    {0x6295, 0x07}};
constexpr Board kBoards[] = {
    Plain(0x20, 0x02, {0x2100, 0x34}, {0x700000, 0x8000}),  // LoROM
    Plain(0x31, 0x02, {0x2100, 0x34}, {0x306000, 0x2000}),  // HiROM
    Plain(0x20, 0x03, kDspData, kDspStatus),                // DSP-1
    Plain(0x21, 0x03, {0x6000, 1}, {0x7000, 1}),            // DSP-1 on HiROM
    Plain(0x20, 0x05, kDspData, kDspStatus),                // DSP-2
    Plain(0x30, 0x05, kDspData, kDspStatus, 0xB2),          // DSP-3
    Plain(0x30, 0x03, kDspData, kDspStatus),                // DSP-4
    // SuperFX, SA-1, S-DD1 and Cx4.
    {0x20,
     0x15,
     {{{0x3000, 0x20},
       {0x301E, 2},
       {0x3030, 0x10},
       {0x303A, 1},
       {0x3100, 0x200},
       {0x700000, 0x20000}}}},
    {0x23,
     0x35,
     {{{0x2200, 0x10},
       {0x2200, 0x5C},
       {0x2230, 0x10},
       {0x2300, 0x10},
       {0x3000, 0x800},
       {0x400000, 0x20000}}},
     0x33,
     kSa1Start},
    {0x32,
     0x45,
     {{{0x4800, 2}, {0x4800, 8}, {0x4300, 7}, {0x420B, 1}, {0x4304, 1}, {0xC00000, 0x400000}}},
     0x33,
     kSdd1Unpack},
    {0x20,
     0xF3,
     {{{0x7F40, 0x20},
       {0x7F47, 9},
       {0x7F4F, 1},
       {0x7F60, 0xA0},
       {0x6000, 0xC00},
       {0x6000, 0x2000}}},
     0x33,
     kCx4Wireframe},
};

constexpr size_t kMostAccesses = 400;

enum Opcode : uint8_t {
  kLdaImmediate = 0xA9,
  kLdaLong = 0xAF,
  kStaLong = 0x8F,
  kJmp = 0x4C,
  kSei = 0x78,
  kRti = 0x40,
  kWai = 0xCB,
};

void AppendAccess(ByteArray& code, Opcode opcode, uint32_t address) {
  AppendLe<uint32_t>(code, opcode | address << 8);
}

void AppendStore(ByteArray& code, Store store) {
  code.insert(code.end(), {kLdaImmediate, store.value});
  AppendAccess(code, kStaLong, store.address);
}

ByteArray AssembleAccesses(FuzzedDataProvider& input, const Board& board) {
  ByteArray code = {kSei};
  AppendStore(code, {0x2100, 0x0F});  // The screen is on.
  if (input.ConsumeBool()) {
    for (const Store& store : board.prologue) AppendStore(code, store);
  }
  const bool console_too = input.ConsumeBool();
  for (size_t left = input.ConsumeIntegralInRange<size_t>(0, kMostAccesses); left > 0; --left) {
    const uint8_t choice = input.ConsumeIntegral<uint8_t>();
    const Window window = console_too && choice & 1 ? input.PickValueInArray(kConsoleWindows)
                                                    : input.PickValueInArray(board.windows);
    const uint32_t address = window.base + input.ConsumeIntegralInRange(0u, window.size - 1);
    if (choice >= 0xC0)
      AppendAccess(code, kLdaLong, address);
    else
      AppendStore(code, {address, input.ConsumeIntegral<uint8_t>()});
  }
  switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0: break;  // On into the raw bytes.
    case 1: code.push_back(kWai); [[fallthrough]];
    default: code.push_back(kJmp), AppendLe(code, kEntry);
  }
  return code;
}

// From $FFB0 to the last vector.
ByteArray MakeHeader(FuzzedDataProvider& input, const Board& board, uint16_t handler) {
  ByteArray header(0x50, ' ');
  header[0x0D] = 5;     // Expansion RAM.
  header[0x0F] = 0x10;  // The custom chip that is a Cx4.
  std::ranges::copy(std::array<uint8_t, 11>{board.map_mode, board.chipset, 8, 3, 1, board.maker, 0,
                                            0xFF, 0xFF, 0, 0},
                    &header[0x25]);
  for (size_t vector = 0x30; vector < header.size(); vector += 2) StoreLe(&header[vector], handler);
  StoreLe(&header[0x4C], kEntry);
  for (int left = input.ConsumeIntegralInRange(0, 7); left > 0; --left) {
    const size_t offset = input.ConsumeIntegralInRange<size_t>(0, header.size() - 1);
    header[offset] = input.ConsumeIntegral<uint8_t>();
  }
  return header;
}

void Tile(std::span<uint8_t> memory, ByteSpan pattern) {
  if (pattern.empty()) return;
  for (size_t at = 0; at < memory.size(); at += pattern.size())
    std::copy_n(pattern.begin(), std::min(pattern.size(), memory.size() - at), &memory[at]);
}

// As though the program had spent its first seconds filling the memories and starting the SPC700.
void Preload(ByteSpan pattern) {
  Tile({reinterpret_cast<uint8_t*>(&g_ppu->memory), sizeof g_ppu->memory}, pattern);
  Tile({reinterpret_cast<uint8_t*>(&g_snes->apu->ram), sizeof g_snes->apu->ram}, pattern);
  for (size_t i = 0; i + 1 < std::min<size_t>(pattern.size(), 256); i += 2) {
    apu_cpuWrite(g_snes->apu, 0xF2, pattern[i] & 0x7F);
    apu_cpuWrite(g_snes->apu, 0xF3, pattern[i + 1]);
  }
  g_snes->apu->core->pc = 0x0200;
}

// A DSP-2, -3 or -4 runs only the firmware that it finds in the working folder. Every board is
// given the same, or none, so that what an earlier input left there never matters.
void PlaceDspFirmware(bool present, ByteSpan pattern) {
  constexpr size_t kFirmwareSize = 8192;
  ByteArray firmware(kFirmwareSize);
  Tile(firmware, pattern);
  for (const char* name : {"dsp2.rom", "dsp3.rom", "dsp4.rom"}) {
    if (present)
      WriteInput(name, firmware);
    else
      platform::RemoveFile(name);
  }
}

// Where the image is large enough to hold it.
void PlaceCx4Program(std::span<uint8_t> image) {
  static const ByteArray program = [] {
    cx4_set_wireframe_digests(Cx4WireframeDigests());
    TestCartridge cart = Cx4WireframeCartridge();
    return ByteArray(&cart.at(kCx4ProgramAt), &cart.at(kCx4ProgramAt) + kCx4ProgramSize);
  }();
  constexpr size_t offset = (kCx4ProgramAt >> 16) << 15 | (kCx4ProgramAt & 0x7FFF);
  if (image.size() >= offset + program.size()) std::ranges::copy(program, &image[offset]);
}

SnesHdCapture* HdCapture() {
  static SnesHdCapture* const capture = SnesHdCaptureCreate();
  return capture;
}

// The player's one machine lives until the exit, so the core has no such function.
void FreeMachine() {
  if (!g_snes) return;
  (void)SnesHdCaptureBind(HdCapture(), nullptr, kPpuPictureLines);
  cart_load(g_snes->cart, CartType::kNone, {}, 0);
  apu_free(g_snes->apu);
  ppu_free(g_snes->ppu);
  delete g_snes->cart;
  delete g_snes->dma;
  delete g_snes->cpu;
  delete std::exchange(g_snes, nullptr);
}

}  // namespace

bool BootImage(ByteSpan image) {
  FreeMachine();
  RtlRegisterGame(&kGameInfo);
  snes_beam_frame_driver_reset();
  return SnesInit(image);
}

bool BootFuzzedCartridge(FuzzedDataProvider& input) {
  constexpr uint32_t kSizes[] = {0x10000, 0x10000, 0x10000, 0x8000, 0x8200, 0x18000, 0x120000};
  const Board board = input.PickValueInArray(kBoards);
  const size_t size = input.PickValueInArray(kSizes) + (input.ConsumeIntegral<uint8_t>() > 250);
  const bool preload = input.ConsumeBool(), handlers_return = input.ConsumeBool();
  const bool firmware = input.ConsumeBool();
  ByteArray code = AssembleAccesses(input, board);
  const ByteArray header = MakeHeader(input, board, kEntry + code.size());
  if (handlers_return) code.push_back(kRti);
  const ByteArray raw = input.ConsumeRemainingBytes<uint8_t>();

  ByteArray image(size);
  Tile(image, raw);
  const size_t bank_at = (board.map_mode & 0x0F) == 1 && size >= 0x10000 ? 0x8000 : 0;
  std::ranges::copy(code, &image[bank_at]);
  std::ranges::copy(header, &image[bank_at + 0x7FB0]);
  if (board.prologue.data() == kCx4Wireframe) PlaceCx4Program(image);
  PlaceDspFirmware(firmware, raw);
  if (!BootImage(image)) return false;
  if (preload) Preload(raw);
  return true;
}

void PlayFrames(int count, uint32_t buttons) {
  constexpr int kExtra = 71, kWidth = kPpuPictureWidth + 2 * kExtra, kAudioFrames = 534;
  static std::vector<uint32_t> pixels(kWidth * kPpuMaxLine), hires_pixels(pixels.size());
  static std::vector<int16_t> samples(2 * kAudioFrames);
  PpuSetPixelsRequested(true);
  for (; count > 0; --count) {
    RtlRunFrame(buttons);
    PpuBeginDrawing(g_ppu, pixels.data(), kWidth * sizeof(uint32_t), kPpuRenderSpans);
    PpuSetExtraSpace(g_ppu, kExtra);
    Require(PpuBindHiresSurface(g_ppu, hires_pixels.data(), kWidth * sizeof(uint32_t)) &&
                SnesHdCaptureBind(HdCapture(), g_ppu, kPpuPictureLines),
            "the surfaces can be bound");
    kGameInfo.draw_ppu_frame();
    RtlRenderAudio(samples.data(), kAudioFrames, 2);
  }
}

ByteArray TakeSnapshot() {
  uint32_t position;
  snes_beam_frame_driver_get_position(&position, nullptr);
  if (!cpu_pc24_resumable(position)) return {};
  ByteArray snapshot(RtlSaveSnapshotToMemoryLocal({}));
  if (!snapshot.empty()) snapshot.resize(RtlSaveSnapshotToMemoryLocal(snapshot));
  return snapshot;
}
