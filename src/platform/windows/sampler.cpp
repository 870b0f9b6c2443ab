#include "platform/sampler.h"

#include "platform/windows/win32.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "platform/clock.h"
#include "platform/system_info.h"

namespace platform {
namespace {

struct Sampler {
  void (*on_sample)(Sample) = nullptr;
  Handle target;
  Handle thread;
  std::atomic<bool> stop = false;
  uint64_t image_base = 0, image_size = 0;
  ULONG_PTR stack_low = 0, stack_high = 0;
  std::vector<uint64_t> stack_copy;  // Word for word as long as the target's stack.
};
Sampler s_sampler;

bool InProgram(uint64_t address) { return address - s_sampler.image_base < s_sampler.image_size; }

bool OnStack(uint64_t address) {
  return address >= s_sampler.stack_low && address < s_sampler.stack_high;
}

uint64_t CopyBase() { return reinterpret_cast<uint64_t>(s_sampler.stack_copy.data()); }

// The part of the copy that stands for the stack from `rsp` up.
std::span<uint64_t> CopyFrom(uint64_t rsp) {
  return std::span(s_sampler.stack_copy).subspan((rsp - s_sampler.stack_low) / sizeof(uint64_t));
}

// Unwinding takes locks that the target may hold, so it is held only while its stack is copied.
std::optional<CONTEXT> NoteTarget() {
  if (SuspendThread(s_sampler.target.get()) == static_cast<DWORD>(-1)) return std::nullopt;
  CONTEXT context = {};
  context.ContextFlags = CONTEXT_FULL;
  const bool noted = GetThreadContext(s_sampler.target.get(), &context);
  if (noted && !InProgram(context.Rip) && OnStack(context.Rsp)) {
    const std::span<uint64_t> copy = CopyFrom(context.Rsp);
    std::memcpy(copy.data(), reinterpret_cast<void*>(s_sampler.stack_high - copy.size_bytes()),
                copy.size_bytes());
  }
  ResumeThread(s_sampler.target.get());
  return noted ? std::optional(context) : std::nullopt;
}

// Makes every frame pointer, saved or in a register, point into the copy.
void MoveToCopy(CONTEXT& context) {
  const auto move = [](uint64_t& word) {
    if (OnStack(word)) word += CopyBase() - s_sampler.stack_low;
  };
  for (uint64_t& word : CopyFrom(context.Rsp)) move(word);
  for (uint64_t* word : {&context.Rsp, &context.Rbp, &context.Rbx, &context.Rsi, &context.Rdi,
                         &context.R12, &context.R13, &context.R14, &context.R15})
    move(*word);
}

bool UnwindOneFrame(CONTEXT& context) {
  if (context.Rip == 0 || !OnStack(context.Rsp - CopyBase() + s_sampler.stack_low)) return false;
  DWORD64 module = 0, frame = 0;
  void* handler_data = nullptr;
  if (RUNTIME_FUNCTION* function = RtlLookupFunctionEntry(context.Rip, &module, nullptr)) {
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, module, context.Rip, function, &context, &handler_data,
                     &frame, nullptr);
  } else {  // A leaf, with nothing on the stack but its return address.
    context.Rip = *reinterpret_cast<uint64_t*>(context.Rsp);
    context.Rsp += sizeof(uint64_t);
  }
  return true;
}

Sample Locate(CONTEXT context) {
  const uint64_t rip = context.Rip;
  if (InProgram(rip)) return {Sample::Place::kProgram, rip - s_sampler.image_base};
  if (OnStack(context.Rsp)) {
    MoveToCopy(context);
    for (int depth = 0; depth < kMaxSampledFrames && UnwindOneFrame(context); ++depth)
      if (InProgram(context.Rip))
        return {Sample::Place::kCaller, context.Rip - s_sampler.image_base};
  }
  return {Sample::Place::kOutside, rip};
}

DWORD WINAPI SampleUntilStopped(void*) {
  // On a crowded computer a suspension can last far longer than the period. The target then gets
  // some time to itself, so that it is slowed and not stopped.
  constexpr int64_t kPeriod = 1'000'000, kLongestRest = 50'000'000, kRestPerHold = 4;
  for (int64_t held = 0; !s_sampler.stop;) {
    SleepNanoseconds(std::clamp(kRestPerHold * held, kPeriod, kLongestRest));
    const int64_t start = MonotonicNanoseconds();
    const std::optional<CONTEXT> context = NoteTarget();
    held = MonotonicNanoseconds() - start;
    if (context) s_sampler.on_sample(Locate(*context));
  }
  return 0;
}

}  // namespace

bool StartSampler(void (*on_sample)(Sample)) {
  const std::vector<Module> modules = LoadedModules();
  s_sampler.target =
      Own(OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE,
                     GetCurrentThreadId()));
  if (modules.empty() || !s_sampler.target) return false;
  s_sampler.image_base = modules.front().base;
  s_sampler.image_size = modules.front().size;
  GetCurrentThreadStackLimits(&s_sampler.stack_low, &s_sampler.stack_high);
  s_sampler.stack_copy.resize((s_sampler.stack_high - s_sampler.stack_low) / sizeof(uint64_t));

  s_sampler.on_sample = on_sample;
  s_sampler.stop = false;
  s_sampler.thread = Own(CreateThread(nullptr, 0, SampleUntilStopped, nullptr, 0, nullptr));
  return s_sampler.thread != nullptr;
}

void StopSampler() {
  s_sampler.stop = true;
  if (const Handle thread = std::move(s_sampler.thread))
    WaitForSingleObject(thread.get(), INFINITE);
}

}  // namespace platform
