// The whole program, with stopwatches around the parts of a frame. It takes the usual command line,
// measures from frame VELLAGRIM_BENCH_FROM on, and prints one line of JSON at the end.
//
// A frame is timed from its first step until the presenter asks for its picture.
#include <cinttypes>
#include <cstdio>

#include "execution/interpreter/interp816.h"
#include "game/game.h"
#include "host/host_state.h"
#include "machine/cart/cart_chip.h"
#include "platform/clock.h"
#include "util/switches.h"

namespace {

class Stopwatch {
 public:
  void Start() { started_ = platform::MonotonicNanoseconds(); }
  void Stop() { total_ += platform::MonotonicNanoseconds() - started_; }
  double seconds() const { return static_cast<double>(total_) / 1e9; }

 private:
  int64_t started_ = 0, total_ = 0;
};

uint64_t InterpretedInstructions() { return interp816_domain_insns(kDomainScpu); }
uint64_t ChipInstructions() {
  return cart_chips_work().superfx_instructions + interp816_domain_insns(kDomainSa1);
}

struct Meters {
  uint32_t frames = 0;
  Stopwatch frame, cpu, picture, sound;
  uint64_t interpreted_before = 0, chip_before = 0;
} s_meters;

// Callgrind is told to zero its counts here.
[[gnu::noinline]] void BeginMeasuring() {
  s_meters = {.interpreted_before = InterpretedInstructions(), .chip_before = ChipInstructions()};
}

void BeforeFrame(uint32_t frame) {
  static const int64_t first = SwitchNumber("VELLAGRIM_BENCH_FROM", 1);
  if (frame == first) BeginMeasuring();
  ++s_meters.frames;
  s_meters.frame.Start();
  if (kGameHost.before_frame) kGameHost.before_frame(frame);
}

// All that the guest does in a field: both tiers, slices, the beam, DMA and the PPU's registers.
// The APU follows afterwards, and then its samples are rendered.
int RunField() {
  s_meters.cpu.Start();
  const int result = kGameInfo.run_frame();
  s_meters.cpu.Stop();
  s_meters.sound.Start();
  return result;
}

void AfterSound(const FrameReport* report) {
  s_meters.sound.Stop();
  if (kGameHost.after_frame) kGameHost.after_frame(report);
}

void DrawField() {
  s_meters.picture.Start();
  kGameInfo.draw_ppu_frame();
  s_meters.picture.Stop();
}

bool BeforePresenting(const uint32_t*, int, int, int, int, PictureView*) {
  s_meters.frame.Stop();
  return false;
}

void Report() {
  std::printf(
      "{\"bench\":{\"frames\":%u,\"width\":%d,\"frame\":%.9f,\"cpu\":%.9f,\"picture\":%.9f,"
      "\"sound\":%.9f,\"interpreted\":%" PRIu64 ",\"chip\":%" PRIu64 "}}\n",
      s_meters.frames, g_host.frame_width, s_meters.frame.seconds(), s_meters.cpu.seconds(),
      s_meters.picture.seconds(), s_meters.sound.seconds(),
      InterpretedInstructions() - s_meters.interpreted_before,
      ChipInstructions() - s_meters.chip_before);
}

void Shutdown() {
  Report();
  if (kGameHost.shutdown) kGameHost.shutdown();
}

}  // namespace

int main(int argc, char** argv) {
  static RtlGameInfo info = kGameInfo;
  info.run_frame = RunField;
  info.draw_ppu_frame = DrawField;

  static GameHost host = kGameHost;
  host.game_info = &info;
  host.before_frame = BeforeFrame;
  host.after_frame = AfterSound;
  host.present_surface = BeforePresenting;
  host.shutdown = Shutdown;
  return korvane_desktop_main(&host, argc, argv);
}
