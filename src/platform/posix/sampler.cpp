/*
 * Interrupts the sampled thread with a periodic timer signal and turns the interrupted address
 * into a place relative to the program's image. Starting records the image's range and prepares
 * backtrace() before the timer is armed, because the handler relies on both. The callback pointer
 * is also the switch: the handler ignores a tick while it is null, and stopping deletes the timer
 * only if it was set.
 */
#include "platform/sampler.h"

#include <execinfo.h>
#include <signal.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <span>

#include "platform/system_info.h"

namespace platform {
namespace {

std::atomic<void (*)(Sample)> s_on_sample;
timer_t s_timer;
uint64_t s_image_base, s_image_size;

// One comparison checks both ends, because an address below the base wraps round to a huge number.
// With base 0x1000 and size 0x200, both 0x0fff and 0x1200 are outside.
bool InProgram(uint64_t address) { return address - s_image_base < s_image_size; }

Sample Locate(uint64_t rip) {
  if (InProgram(rip)) return {Sample::Place::kProgram, rip - s_image_base};

  void* frames[kMaxSampledFrames + 8];  // The handler's own come first.
  const std::span stack(frames, backtrace(frames, std::size(frames)));
  // The search starts at the interrupted frame, because the handler's own frames lie in the
  // program too and would pass for the caller.
  for (auto frame = std::ranges::find(stack, reinterpret_cast<void*>(rip)); frame != stack.end();
       ++frame) {
    if (const auto address = reinterpret_cast<uint64_t>(*frame); InProgram(address))
      return {Sample::Place::kCaller, address - s_image_base};
  }
  return {Sample::Place::kOutside, rip};
}

void OnTimer(int, siginfo_t*, void* context) {
  // The signal may arrive between a failed call and the thread's look at errno.
  const int interrupted_errno = errno;
  if (const auto on_sample = s_on_sample.load())
    on_sample(Locate(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]));
  errno = interrupted_errno;
}

}  // namespace

bool StartSampler(void (*on_sample)(Sample)) {
  // The dynamic linker lists the main program first.
  const Module program = LoadedModules().front();
  s_image_base = program.base;
  s_image_size = program.size;
  void* frame;
  backtrace(&frame, 1);  // The first call loads a library, which a handler must not.

  struct sigaction action = {};
  action.sa_sigaction = OnTimer;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigevent event = {};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = SIGPROF;
  event._sigev_un._tid = gettid();
  if (sigaction(SIGPROF, &action, nullptr) != 0 ||
      timer_create(CLOCK_MONOTONIC, &event, &s_timer) != 0)
    return false;

  s_on_sample = on_sample;
  constexpr timespec kMillisecond = {0, 1'000'000};
  const itimerspec period = {kMillisecond, kMillisecond};
  return timer_settime(s_timer, 0, &period, nullptr) == 0;
}

void StopSampler() {
  if (s_on_sample.exchange(nullptr)) timer_delete(s_timer);
}

}  // namespace platform
