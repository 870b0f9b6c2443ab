/*
 * Drives the process's global machine for tests. BootMachine() has to come first, as the calls
 * that run the machine or read its picture, sound and memory work on whichever machine it left in
 * place. TestGame() is one table for the whole process, so a slot that a test changes stays
 * changed for later tests in that process.
 */
#include "support/test_machine.h"

#include <stdexcept>

#include "apu/apu.h"
#include "machine/console/runtime.h"
#include "machine/frame/frame_driver.h"
#include "machine/snapshot/snapshot.h"
#include "ppu/line_job.h"

RtlGameInfo& TestGame() {
  static RtlGameInfo game = snes_beam_frame_driver_game_info("test");
  return game;
}

void BootMachine(ByteSpan image, std::string_view image_path) {
  // A replaced machine is never freed; keeping it in reach tells the leak checker so.
  static auto* const machines = new std::vector<Snes*>;
  RtlRegisterGame(&TestGame());
  snes_beam_frame_driver_reset();
  const bool booted = SnesInit(image, image_path);
  // Kept ahead of the check, so that a refused machine stays in reach too.
  machines->push_back(g_snes);
  if (!booted) throw std::runtime_error("the image was refused");
}

void RunFrames(int count, uint32_t input) {
  for (int frame = 0; frame < count; ++frame) RtlRunFrame(input);
}

std::vector<uint32_t> DrawField() {
  // Static, so that the pointer handed to the PPU outlives this call.
  static std::vector<uint32_t> surface(kPpuPictureWidth * kPpuMaxLine);
  PpuBeginDrawing(g_ppu, surface.data(), kPpuPictureWidth * sizeof(uint32_t), kPpuRenderSpans);
  const bool requested = PpuSetPixelsRequested(true);
  TestGame().draw_ppu_frame();
  PpuSetPixelsRequested(requested);
  return {surface.begin(), surface.begin() + kPpuPictureWidth * kPpuPictureLines};
}

std::vector<int16_t> TakeAudio() {
  Dsp* dsp = g_snes->apu->dsp.get();
  std::vector<int16_t> samples;
  for (uint32_t i = 0; i < dsp_available(dsp); ++i)
    samples.insert(samples.end(), {dsp_peek(dsp, i).left, dsp_peek(dsp, i).right});
  dsp_advance(dsp, dsp_available(dsp));
  return samples;
}

uint16_t WramWord(uint32_t offset) { return LoadLe<uint16_t>(g_ram + offset); }
ByteArray WramCopy() { return {g_ram, g_ram + kWramSize}; }

ByteArray SaveState() {
  // The call with no buffer gives the size; the second has to fill exactly that many bytes.
  ByteArray state(RtlSaveSnapshotToMemoryLocal({}));
  if (state.empty() || RtlSaveSnapshotToMemoryLocal(state) != state.size())
    throw std::runtime_error("the save failed");
  return state;
}
