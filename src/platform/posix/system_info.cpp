/*
 * Collects system facts from uname(), sysconf() and the dynamic linker, which calls AddModule()
 * once for each loaded object with the vector to fill.
 */
#include "platform/system_info.h"

#include <link.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>

#include "platform/files.h"

namespace platform {
namespace {

int AddModule(dl_phdr_info* object, size_t, void* modules) {
  // The size spans all loadable segments, gaps included: 0x0 to 0x1000 and 0x3000 to 0x3800 give
  // 0x3800. An object without any keeps start above end and is skipped.
  uint64_t start = UINT64_MAX, end = 0;
  for (const auto& segment : std::span(object->dlpi_phdr, object->dlpi_phnum)) {
    if (segment.p_type != PT_LOAD) continue;
    start = std::min(start, segment.p_vaddr);
    end = std::max(end, segment.p_vaddr + segment.p_memsz);
  }
  // The linker gives the main program an empty name, so its path is looked up instead.
  if (start < end)
    static_cast<std::vector<Module>*>(modules)->push_back(
        {object->dlpi_addr + start, end - start,
         *object->dlpi_name ? object->dlpi_name : ExecutablePath()});
  // Any other value would end the walk early.
  return 0;
}

}  // namespace

SystemInfo QuerySystem() {
  utsname kernel{};
  uname(&kernel);
  const uint64_t page = sysconf(_SC_PAGESIZE);
  return {.platform = "linux",
          .version = kernel.release,
          .architecture = 9,
          .processors = static_cast<uint32_t>(sysconf(_SC_NPROCESSORS_ONLN)),
          .total_memory = page * sysconf(_SC_PHYS_PAGES),
          .available_memory = page * sysconf(_SC_AVPHYS_PAGES)};
}

std::vector<Module> LoadedModules() {
  std::vector<Module> modules;
  dl_iterate_phdr(AddModule, &modules);
  return modules;
}

}  // namespace platform
