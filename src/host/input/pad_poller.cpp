/*
 * Polls the opened pads on a thread of its own and hands the main thread whole snapshots.
 * PadPollerConfigure settles whether that happens and PadPollerStart launches the loop, whose
 * rounds each update SDL, collect the devices and publish them. The main thread calls
 * PadPollerLatch and then looks devices up in the snapshot it holds, which does not change until
 * it latches again. PadPollerStop joins the thread before it reports the counters.
 */
#include "host/input/pad_poller.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <string_view>
#include <utility>

#include "host/config/config.h"
#include "host/host_state.h"
#include "machine/console/host_services.h"

namespace {

constexpr uint64_t kPollPeriodNs = 2'000'000;
constexpr uint64_t kSlowUpdateNs = 4'000'000;
constexpr size_t kMaxDevices = 16;

using PadSnapshot = std::vector<std::pair<SDL_JoystickID, PadState>>;

// Three slots: one for each thread, and one in between that they swap theirs with. Neither ever
// waits, and neither touches a slot that the other has.
class PadExchange {
 public:
  PadSnapshot& writing() { return slots_[writing_]; }
  // The three indices are always a permutation of 0, 1 and 2. From writing 0, shared 1 and reading
  // 2, a publish leaves 4 (slot 0, fresh) in shared and makes slot 1 the next to write; a latch
  // then takes slot 0 and gives slot 2 back.
  void Publish() { writing_ = shared_.exchange(writing_ | kFresh) & ~kFresh; }

  void Latch() {
    // Without this test, a second latch with no publish in between would swap the older slot back
    // in.
    if (shared_.load() & kFresh) reading_ = shared_.exchange(reading_) & ~kFresh;
  }
  const PadSnapshot& reading() const { return slots_[reading_]; }

 private:
  static constexpr uint32_t kFresh = 4;

  PadSnapshot slots_[3];
  uint32_t writing_ = 0;
  std::atomic<uint32_t> shared_ = 1;
  uint32_t reading_ = 2;
};

struct {
  bool active = false;
  SDL_Thread* thread = nullptr;
  std::atomic<bool> stop = false;
  PadExchange exchange;

  // The thread's until it has been joined.
  uint64_t polls = 0, longest_ns = 0, slow_updates = 0;
} s_poller;

void UpdateJoysticks() {
  const uint64_t start = SDL_GetTicksNS();
  SDL_UpdateJoysticks();
  const uint64_t duration = SDL_GetTicksNS() - start;
  ++s_poller.polls;
  s_poller.longest_ns = std::max(s_poller.longest_ns, duration);
  s_poller.slow_updates += duration > kSlowUpdateNs;
}

int SDLCALL PadPollerMain(void*) {
  while (!s_poller.stop) {
    UpdateJoysticks();
    PadSnapshot& snapshot = s_poller.exchange.writing();
    snapshot.clear();
    for (const SDL_JoystickID id : ListJoysticks()) {
      const std::optional<PadState> pad = LivePadState(id);
      if (pad && snapshot.size() < kMaxDevices) snapshot.emplace_back(id, *pad);
    }
    s_poller.exchange.Publish();
    SDL_DelayNS(kPollPeriodNs);
  }
  return 0;
}

void SetActive(bool active) {
  s_poller.active = active;
  // The hint keeps SDL's event pump from updating joysticks itself, which would put the slow
  // drivers back on the main thread.
  SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, active ? "0" : "1");
}

bool PollerWanted() {
  // The environment overrides the configuration; a text that is none of these six falls through to
  // it.
  const char* text = HostGetenv("CONTROLLER_THREAD");
  const std::string_view setting = text ? text : "";
  if (setting == "1" || setting == "on" || setting == "true") return true;
  if (setting == "0" || setting == "off" || setting == "false") return false;
  return g_config.controller_thread;
}

}  // namespace

bool PadPollerConfigure(bool headless) {
  if (!headless && PollerWanted()) SetActive(true);
  return s_poller.active;
}

void PadPollerStart() {
  if (!s_poller.active) return;
  s_poller.stop = false;
  s_poller.thread = SDL_CreateThread(PadPollerMain, "snes-pad-poll", nullptr);
  if (s_poller.thread) {
    host_report_breadcrumb(
        "controller thread: on (SDL_UpdateJoysticks at 500 Hz off the main thread)");
    return;
  }
  host_report_breadcrumb(
      "controller thread: SDL_CreateThread failed (%s); polling on the main thread",
      SDL_GetError());
  // Hands the updates back to SDL's event pump, since no thread does them now.
  SetActive(false);
}

void PadPollerStop() {
  if (!s_poller.thread) return;
  s_poller.stop = true;
  // The join comes first because the counters are plain integers that the thread writes. Clearing
  // the pointer makes a second stop do nothing.
  SDL_WaitThread(std::exchange(s_poller.thread, nullptr), nullptr);
  host_report_breadcrumb(
      "controller thread: polls=%" PRIu64 " update_max_ms=%.3f updates_over_4ms=%" PRIu64,
      s_poller.polls, static_cast<double>(s_poller.longest_ns) / 1e6, s_poller.slow_updates);
  SetActive(false);
}

bool PadPollerActive() { return s_poller.active; }

void PadPollerLatch() { s_poller.exchange.Latch(); }

std::optional<PadState> LatchedPadState(SDL_JoystickID instance) {
  for (const auto& [id, pad] : s_poller.exchange.reading())
    if (id == instance) return pad;
  return std::nullopt;
}

std::vector<SDL_JoystickID> ListJoysticks() {
  int count = 0;
  SDL_JoystickID* list = SDL_GetJoysticks(&count);
  // On failure the list is null and the count 0, which makes an empty vector.
  std::vector<SDL_JoystickID> ids(list, list + count);
  SDL_free(list);
  return ids;
}

std::optional<PadState> LivePadState(SDL_JoystickID instance) {
  std::optional<PadState> pad;
  SDL_LockJoysticks();  // The main thread may be closing the device.
  if (SDL_Gamepad* gamepad = SDL_GetGamepadFromID(instance)) {
    pad.emplace();
    for (int button = 0; button < SDL_GAMEPAD_BUTTON_COUNT; ++button) {
      if (SDL_GetGamepadButton(gamepad, static_cast<SDL_GamepadButton>(button)))
        pad->buttons |= PadButtonBit(button);
    }
    for (int axis = 0; axis < kPadAxes; ++axis)
      pad->axes[axis] = SDL_GetGamepadAxis(gamepad, static_cast<SDL_GamepadAxis>(axis));
  } else if (SDL_Joystick* joystick = SDL_GetJoystickFromID(instance)) {
    pad.emplace();
    // A device that is not open as a gamepad has only its raw axes read, kPadAxes of them at most.
    for (int axis = 0; axis < std::min(SDL_GetNumJoystickAxes(joystick), kPadAxes); ++axis)
      pad->axes[axis] = SDL_GetJoystickAxis(joystick, axis);
  }
  SDL_UnlockJoysticks();
  return pad;
}
