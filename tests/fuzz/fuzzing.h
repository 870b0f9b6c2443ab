// What all fuzz targets share. scripts/fuzz starts each in an empty folder of its own, so a target
// writes the files that it wants read under plain relative names.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/common_interface_defs.h>

#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "util/bytes.h"

// A broken promise is a finding, like a crash.
inline void Require(bool holds, const char* promise) {
  if (holds) return;
  __sanitizer_report_error_summary(promise);  // Standard error is closed while fuzzing.
  std::abort();
}

inline void WriteInput(const std::string& path, ByteSpan bytes) {
  Require(platform::WriteWholeFile(path, bytes), "the working folder can be written");
}
