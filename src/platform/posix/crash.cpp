/*
 * Turns fatal signals into calls to two installed callbacks, and collects the stacks of the
 * process's threads for a report. The crash handler passes the signal's context on inside the
 * Fault, and the capture takes the crashed thread's registers from there. Other threads are
 * interrupted one after another by a real-time signal and answer through a single shared note, so
 * two captures must not overlap. Turning addresses into names is a separate step.
 */
#include "platform/crash.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/files.h"
#include "util/text.h"

namespace platform {
namespace {

void (*s_on_abort)(int signal);
void (*s_on_fault)(const Fault& fault);

const greg_t* RegistersOf(const void* context) {
  return static_cast<const ucontext_t*>(context)->uc_mcontext.gregs;
}

// The page fault's error code tells the access: bit 1 is set for a write, bit 4 for an instruction
// fetch. A code with neither, such as 4, is a read.
const char* AccessKind(const greg_t* registers) {
  constexpr greg_t kPageFaultWrite = 2, kPageFaultFetch = 16;
  if (registers[REG_ERR] & kPageFaultFetch) return "execute";
  return registers[REG_ERR] & kPageFaultWrite ? "write" : "read";
}

void OnCrashSignal(int signal, siginfo_t* info, void* context) {
  alarm(20);  // The report allocates, and the crash may have been inside the allocator.
  const greg_t* registers = RegistersOf(context);
  if (signal == SIGABRT)
    s_on_abort(signal);
  else
    s_on_fault({static_cast<uint32_t>(signal), static_cast<uint64_t>(registers[REG_RIP]),
                signal == SIGSEGV ? AccessKind(registers) : nullptr,
                reinterpret_cast<uint64_t>(info->si_addr), context});
  // Skips exit handlers and static destructors, which could trip over the broken state. The exit
  // code follows the shells' convention: SIGSEGV, which is 11, gives 139.
  _exit(128 + signal);
}

void Handle(int signal, void (*handler)(int, siginfo_t*, void*), int flags) {
  struct sigaction action = {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | flags;
  sigaction(signal, &action, nullptr);
}

// A stack, noted without allocating, so that a signal handler can do it.
struct StackNote {
  static constexpr int kRoom = kMaxStackFrames + 8;  // The handler's own frames come first.
  greg_t rip, rsp, rbp;
  void* frames[kRoom];
  int count;

  void Take(const void* context) {
    const greg_t* registers = RegistersOf(context);
    rip = registers[REG_RIP];
    rsp = registers[REG_RSP];
    rbp = registers[REG_RBP];
    count = backtrace(frames, kRoom);
  }
};

// Another thread's stack can be walked only by that thread, so it is asked by a signal.
StackNote s_answer;
// The thread that is being asked and the one that has answered, 0 for none. s_answer itself is
// plain memory: the store to s_answered publishes it, so it is read only after that.
std::atomic<pid_t> s_asked, s_answered;

void OnStackRequest(int, siginfo_t*, void* context) {
  pid_t self = gettid();
  if (!s_asked.compare_exchange_strong(self, 0)) return;  // The asker has given up.
  s_answer.Take(context);
  s_answered = self;
}

// Graphics drivers start their threads with every signal blocked.
bool Blocks(const std::string& task, int signal) {
  const std::string status = ReadWholeFile(task + "/status").value_or("");
  const size_t field = status.find("SigBlk:");
  // A status that cannot be read counts as blocked, which spares the wait for a thread that may be
  // gone. The mask is hexadecimal with signal 1 in bit 0, so signal 60 is bit 59.
  return field == status.npos ||
         (std::strtoull(&status[field + 7], nullptr, 16) >> (signal - 1) & 1);
}

std::optional<StackNote> AskThread(pid_t thread, const std::string& task) {
  constexpr int64_t kPoll = 100'000, kPatience = 250'000'000;
  const int signal = SIGRTMAX - 4;
  if (Blocks(task, signal)) return std::nullopt;
  Handle(signal, OnStackRequest, SA_RESTART);
  // Cleared before the request goes out, so that an earlier answer from the same thread is not
  // taken for this one.
  s_answered = 0;
  s_asked = thread;
  // The wait is at most 2500 sleeps of 0.1 ms, so a thread that never runs the handler cannot hang
  // the report.
  if (tgkill(getpid(), thread, signal) == 0)
    for (int64_t waited = 0; s_answered != thread && waited < kPatience; waited += kPoll)
      SleepNanoseconds(kPoll);
  // Withdraws a request that nobody took: a handler that runs later finds 0 and leaves s_answer
  // alone.
  s_asked = 0;
  return s_answered == thread ? std::optional(s_answer) : std::nullopt;
}

StackNote NoteOwnStack(const Fault* fault) {
  ucontext_t here;
  getcontext(&here);
  StackNote note;
  // With a fault the registers are those of the crash, but the walk still starts here, inside the
  // handler. Describe() cuts off the surplus frames.
  note.Take(fault ? fault->native : &here);
  return note;
}

ThreadStack Describe(pid_t thread, const std::string& task, const StackNote& note) {
  ThreadStack stack = {static_cast<uint32_t>(thread),
                       std::string(Trim(ReadWholeFile(task + "/comm").value_or(""))),
                       static_cast<uint64_t>(note.rip), static_cast<uint64_t>(note.rsp),
                       static_cast<uint64_t>(note.rbp)};
  for (void* frame : std::span(note.frames, note.count))
    stack.frames.push_back(reinterpret_cast<uint64_t>(frame));
  // Drops the frames of the signal handling, which come before the interrupted one: with rip C,
  // the walk H, I, C, D becomes C, D. When rip is not among them the list stays whole, up to the
  // limit.
  if (const auto at = std::ranges::find(stack.frames, stack.rip); at != stack.frames.end())
    stack.frames.erase(stack.frames.begin(), at);
  stack.frames.resize(std::min(stack.frames.size(), kMaxStackFrames));
  return stack;
}

}  // namespace

void InstallCrashHandlers(void (*on_abort)(int signal), void (*on_fault)(const Fault& fault)) {
  // Stored before any handler is installed, because the handler calls them without a check for
  // null.
  s_on_abort = on_abort;
  s_on_fault = on_fault;
  void* frame;
  backtrace(&frame, 1);  // The first call loads a library, which a handler must not.

  static char spare_stack[256 * 1024];  // The crash may be a stack overflow.
  const stack_t stack = {.ss_sp = spare_stack, .ss_size = sizeof spare_stack};
  stack_t old_stack = {};
  sigaltstack(nullptr, &old_stack);
  // Applies to the calling thread only. An alternate stack that is already set stays in use.
  if (old_stack.ss_flags & SS_DISABLE) sigaltstack(&stack, nullptr);
  // SA_RESETHAND restores the default action on entry, so a second crash of the same kind inside
  // the handler ends the process instead of starting another report.
  for (const int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE})
    Handle(signal, OnCrashSignal, SA_ONSTACK | SA_RESETHAND);
}

bool WriteMinidump(const std::string&, const Fault*) { return false; }

std::optional<std::vector<ThreadStack>> CaptureThreadStacks(const Fault* fault) {
  const StackNote own = NoteOwnStack(fault);
  std::vector<ThreadStack> stacks;
  // Each entry is named by a thread's id. A thread that blocks the signal or does not answer in
  // time is left out of the result.
  for (const std::string& name : ListFolder("/proc/self/task")) {
    const pid_t thread = std::atoi(name.c_str());
    const std::string task = "/proc/self/task/" + name;
    if (const auto note = thread == gettid() ? own : AskThread(thread, task))
      stacks.push_back(Describe(thread, task, *note));
  }
  if (stacks.empty()) return std::nullopt;
  return stacks;
}

Symbol Symbolize(uint64_t address) {
  Symbol symbol;
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(address), &info) || !info.dli_sname) return symbol;
  char* readable = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, nullptr);
  // A name that is not a mangled C++ one, such as a C function's, is kept as it is. The readable
  // copy comes from malloc, hence the free(), which accepts null.
  symbol.name = readable ? readable : info.dli_sname;
  std::free(readable);
  return symbol;
}

}  // namespace platform
