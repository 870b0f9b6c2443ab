/*
 * Catches aborts and unhandled exceptions, and gathers what a crash report needs: a minidump, the
 * stacks of the process's threads and names for code addresses. The handlers start a countdown
 * that ends the process, then pass the crash to the callbacks given to InstallCrashHandlers.
 * CaptureThreadStacks copies one thread's stack into s_stack_copy and walks that copy before it
 * goes on to the next, so two captures must not run at once. With a fault, CaptureThreadStacks and
 * WriteMinidump take the calling thread for the one that crashed.
 */
#include "platform/crash.h"

#include "platform/windows/win32.h"

#include <dbghelp.h>
#include <tlhelp32.h>

#include <algorithm>
#include <csignal>

#include "platform/files.h"

namespace platform {
namespace {

void (*s_on_abort)(int signal);
void (*s_on_fault)(const Fault& fault);

// The report allocates, and the crash may have been inside the allocator. Only a handler that hangs
// is cut short: on a busy machine the minidump alone has taken more than a minute.
void EndProcessSoon(DWORD exit_code) {
  const auto end = [](void* code) WINAPI -> DWORD {
    Sleep(300'000);
    return TerminateProcess(GetCurrentProcess(), reinterpret_cast<uintptr_t>(code));
  };
  // Closing the handle does not stop the thread. The exit code travels inside the pointer
  // argument, so no memory has to be kept alive for it.
  Own(CreateThread(nullptr, 0, end, reinterpret_cast<void*>(uintptr_t{exit_code}), 0, nullptr));
}

void OnAbort(int signal) {
  EndProcessSoon(128 + signal);
  s_on_abort(signal);
  // Ends here, so that abort() never gets control back. SIGABRT is 22 on Windows, which makes the
  // exit code 150.
  TerminateProcess(GetCurrentProcess(), 128 + signal);
}

LONG WINAPI OnException(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  EndProcessSoon(record.ExceptionCode);
  Fault fault = {record.ExceptionCode, reinterpret_cast<uint64_t>(record.ExceptionAddress), nullptr,
                 0, pointers};
  if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters > 1) {
    const ULONG_PTR kind = record.ExceptionInformation[0];
    // Windows puts 0 here for a read, 1 for a write and 8 for an attempt to run code in memory
    // that is not executable.
    fault.access = kind == 0 ? "read" : kind == 1 ? "write" : "execute";
    fault.accessed_address = record.ExceptionInformation[1];
  }
  s_on_fault(fault);
  return EXCEPTION_EXECUTE_HANDLER;
}

EXCEPTION_POINTERS* PointersOf(const Fault& fault) {
  return static_cast<EXCEPTION_POINTERS*>(fault.native);
}

void LoadSymbols() {
  [[maybe_unused]] static const BOOL loaded = [] {
    SymSetOptions(SYMOPT_DEFERRED_LOADS | SYMOPT_UNDNAME | SYMOPT_LOAD_LINES);
    return SymInitialize(GetCurrentProcess(), nullptr, TRUE);
  }();
}

// DbgHelp allocates and locks, so it walks a copy of a stack, after its thread has been let go.
struct {
  uint64_t start;
  size_t size;
  char bytes[256 * 1024];
} s_stack_copy;

void CopyStack(uint64_t top) {
  MEMORY_BASIC_INFORMATION region;
  s_stack_copy.start = top;
  s_stack_copy.size = 0;
  if (!VirtualQuery(reinterpret_cast<void*>(top), &region, sizeof region)) return;
  // The region starts at the page that holds `top`. With top 0x14FE80 in a region of 0x1000 bytes
  // at 0x14F000, end is 0x150000 and 384 bytes are copied.
  const uint64_t end = reinterpret_cast<uint64_t>(region.BaseAddress) + region.RegionSize;
  ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<void*>(top), s_stack_copy.bytes,
                    std::min(end - top, sizeof s_stack_copy.bytes), &s_stack_copy.size);
}

BOOL CALLBACK ReadForWalk(HANDLE process, DWORD64 address, void* out, DWORD size, DWORD* read) {
  const uint64_t offset = address - s_stack_copy.start;
  if (read) *read = size;
  // An address below the copy wraps round to a huge offset, so the first test catches it too. What
  // the copy does not hold in full is read from live memory: 8 bytes at offset 996 of a 1000-byte
  // copy do not fit.
  if (offset > s_stack_copy.size || size > s_stack_copy.size - offset)
    return ReadProcessMemory(process, reinterpret_cast<void*>(address), out, size, nullptr);
  std::memcpy(out, s_stack_copy.bytes + offset, size);
  return TRUE;
}

bool NoteOtherThread(HANDLE thread, CONTEXT& context) {
  if (SuspendThread(thread) == static_cast<DWORD>(-1)) return false;
  // Nothing between suspending and resuming may allocate or take a lock, as the stopped thread may
  // hold it; hence the static buffer.
  context.ContextFlags = CONTEXT_FULL;
  const bool noted = GetThreadContext(thread, &context);
  if (noted) CopyStack(context.Rsp);
  ResumeThread(thread);
  return noted;
}

std::string NameOf(HANDLE thread) {
  static const auto describe =
      SystemFunction<HRESULT WINAPI(HANDLE, wchar_t**)>(L"kernel32.dll", "GetThreadDescription");
  wchar_t* description = nullptr;
  if (!describe || FAILED(describe(thread, &description))) return {};
  const std::string name = Narrow(description);
  LocalFree(description);
  return name;
}

ThreadStack Walk(DWORD id, HANDLE thread, CONTEXT context) {
  ThreadStack stack = {id, NameOf(thread), context.Rip, context.Rsp, context.Rbp};
  STACKFRAME64 frame = {};
  frame.AddrPC = {context.Rip, 0, AddrModeFlat};
  frame.AddrFrame = {context.Rbp, 0, AddrModeFlat};
  frame.AddrStack = {context.Rsp, 0, AddrModeFlat};
  // StackWalk64 changes both the frame and the context, which is why the context is passed by
  // value. The first step yields the thread's current place, and a program counter of 0 ends the
  // walk.
  while (stack.frames.size() < kMaxStackFrames &&
         StackWalk64(IMAGE_FILE_MACHINE_AMD64, GetCurrentProcess(), thread, &frame, &context,
                     ReadForWalk, SymFunctionTableAccess64, SymGetModuleBase64, nullptr) &&
         frame.AddrPC.Offset)
    stack.frames.push_back(frame.AddrPC.Offset);
  return stack;
}

}  // namespace

void InstallCrashHandlers(void (*on_abort)(int signal), void (*on_fault)(const Fault& fault)) {
  // The callbacks are set first, as a handler may run as soon as it is installed.
  s_on_abort = on_abort;
  s_on_fault = on_fault;
  ULONG spare_stack = 128 * 1024;  // The crash may be a stack overflow.
  SetThreadStackGuarantee(&spare_stack);
  std::signal(SIGABRT, OnAbort);
  SetUnhandledExceptionFilter(OnException);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}

bool WriteMinidump(const std::string& path, const Fault* fault) {
  constexpr int kContents = MiniDumpWithThreadInfo | MiniDumpWithIndirectlyReferencedMemory |
                            MiniDumpWithUnloadedModules | MiniDumpScanMemory;
  Handle file = Own(CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  MINIDUMP_EXCEPTION_INFORMATION exception = {GetCurrentThreadId(),
                                              fault ? PointersOf(*fault) : nullptr, FALSE};
  const bool written = MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file.get(),
                                         static_cast<MINIDUMP_TYPE>(kContents),
                                         fault ? &exception : nullptr, nullptr, nullptr);
  // The file was opened without sharing, so it must be closed before it can be deleted.
  file.reset();
  if (!written) RemoveFile(path);
  return written;
}

std::optional<std::vector<ThreadStack>> CaptureThreadStacks(const Fault* fault) {
  LoadSymbols();
  const Handle snapshot = Own(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return std::nullopt;
  std::vector<ThreadStack> stacks;
  THREADENTRY32 entry = {sizeof entry};
  for (BOOL more = Thread32First(snapshot.get(), &entry); more;
       more = Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
    const DWORD id = entry.th32ThreadID;
    const Handle thread = Own(OpenThread(
        THREAD_QUERY_INFORMATION | THREAD_GET_CONTEXT | THREAD_SUSPEND_RESUME, FALSE, id));
    CONTEXT context = {};
    if (id == GetCurrentThreadId()) {
      RtlCaptureContext(&context);
      // The crash's own registers, so that the walk begins at the fault and not in the handler.
      if (fault) context = *PointersOf(*fault)->ContextRecord;
      CopyStack(context.Rsp);
    } else if (!thread || !NoteOtherThread(thread.get(), context)) {
      // A thread that has ended since the snapshot, or cannot be opened, is left out.
      continue;
    }
    stacks.push_back(Walk(id, thread.get(), context));
  }
  return stacks;
}

Symbol Symbolize(uint64_t address) {
  LoadSymbols();
  Symbol symbol;
  SYMBOL_INFO_PACKAGE found = {{.SizeOfStruct = sizeof(SYMBOL_INFO), .MaxNameLen = 256}};
  // Name and line are looked up separately, so either can be missing while the other is found.
  if (SymFromAddr(GetCurrentProcess(), address, nullptr, &found.si)) symbol.name = found.si.Name;
  IMAGEHLP_LINE64 line = {sizeof line};
  DWORD displacement;
  if (SymGetLineFromAddr64(GetCurrentProcess(), address, &displacement, &line)) {
    symbol.file = line.FileName;
    symbol.line = line.LineNumber;
  }
  return symbol;
}

}  // namespace platform
