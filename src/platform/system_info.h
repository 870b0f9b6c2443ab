// What a crash report says about the computer that it was made on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct SystemInfo {
  const char* platform = "";  // "windows" or "linux".
  std::string version;        // Major, minor and build.
  uint32_t architecture = 0;  // As Windows numbers them: 9 is x86-64.
  uint32_t processors = 0;
  uint64_t total_memory = 0;
  uint64_t available_memory = 0;
  uint32_t link_time = 0;  // From the program's PE header; 0 where it has none.
};
SystemInfo QuerySystem();

// Empty when the processor does not tell.
std::string ProcessorBrand();

// The program and each library in its address space.
struct Module {
  uint64_t base;
  uint64_t size;
  std::string path;
};
std::vector<Module> LoadedModules();

}  // namespace platform
