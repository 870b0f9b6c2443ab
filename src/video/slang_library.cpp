/*
 * Finds a usable librashader at run time and fills the table of its entry points. Get runs Search
 * once; Search opens the candidate paths in turn, and Bind looks up the exports of each file that
 * opens. The first file with the right ABI stays open, because the returned function pointers lead
 * into it.
 */
#include "video/slang_library.h"

#include <cstdio>

#include "platform/files.h"
#include "platform/shared_library.h"
#include "util/switches.h"
#include "util/text.h"

namespace libra {
namespace {

Library Bind(platform::SharedLibrary* file) {
  Library library{SlangStatus::kOk};
#define BIND(name)                                                           \
  library.name.function = reinterpret_cast<decltype(library.name.function)>( \
      platform::FindExport(file, "libra_" #name))
  BIND(instance_abi_version);
  BIND(instance_api_version);
  BIND(error_free);
  BIND(error_write);
  BIND(error_free_string);
  BIND(preset_create);
  BIND(preset_free);
  BIND(preset_get_runtime_params);
  BIND(preset_free_runtime_params);
  BIND(gl_filter_chain_create);
  BIND(gl_filter_chain_frame);
  BIND(gl_filter_chain_free);
  BIND(gl_filter_chain_set_param);
  BIND(gl_filter_chain_get_param);
#undef BIND
  return library;
}

Library Search() {
  const std::string name = Format("librashader%s", platform::SharedLibraryExtension());
  const std::string candidates[] = {TextOr(SwitchText("KORVANE_LIBRASHADER"), ""),
                                    platform::ExecutableFolder() + "/" + name, name};
  Library none;
  for (const std::string& path : candidates) {
    platform::SharedLibrary* file = path.empty() ? nullptr : platform::OpenSharedLibrary(path);
    if (!file) continue;
    const Library library = Bind(file);
    // Without this export the empty Entry returns 0, so the file fails the check below.
    const auto abi = static_cast<unsigned>(library.instance_abi_version());
    if (abi == kAbiVersion) {
      fprintf(stderr, "slang: loaded %s (C ABI %u, API %u)\n", path.c_str(), abi,
              static_cast<unsigned>(library.instance_api_version()));
      return library;
    }
    fprintf(stderr, "slang: %s has C ABI %u, this host needs %u; skipped\n", path.c_str(), abi,
            unsigned{kAbiVersion});
    // Later candidates are still tried; if none fits, the caller is told of a wrong version, not a
    // missing library.
    none.status = SlangStatus::kLibraryVersion;
    platform::CloseSharedLibrary(file);
  }
  if (none.status == SlangStatus::kLibraryMissing) {
    fprintf(stderr,
            "slang: %s not found (beside the executable, in KORVANE_LIBRASHADER, or on the library "
            "path)\n",
            name.c_str());
  }
  return none;
}

}  // namespace

// A failed search is kept as well, so a library installed later is found only after a restart.
const Library& Get() {
  static const Library library = Search();
  return library;
}

}  // namespace libra
