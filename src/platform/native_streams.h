// The descriptor operations that each platform implements in its own way. Private to platform/.
#pragma once

#include <cstdio>
#include <span>
#include <string_view>

namespace platform::native {

// Whether the stream leads to a terminal, a file or a pipe.
bool HasReader(std::FILE* stream);

// The descriptors made here are binary, and child processes do not inherit them. -1 is none.
bool MakePipe(int& read_end, int& write_end);
int DuplicateDescriptor(std::FILE* stream);
void CloseDescriptor(int descriptor);

// Makes the stream, which need not be open, write to where `descriptor` does.
bool PointStreamAt(std::FILE* stream, int descriptor);

// The count of bytes, or 0 at the end and on failure.
size_t ReadSome(int descriptor, std::span<char> buffer);
bool WriteAll(int descriptor, std::string_view text);

// A sanitizer ends the process without its exit handlers.
void RunAfterSanitizerReport(void (*action)());

// On this thread a write to a pipe without a reader fails instead of ending the process.
void SurviveBrokenPipes();

}  // namespace platform::native
