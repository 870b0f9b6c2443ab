// Files for tests: a scratch folder, and the way to the source and build trees.
#pragma once

#include <string>
#include <string_view>

#include "util/bytes.h"

// A fresh folder, with a blank and non-ASCII letters in its name. It is removed afterwards unless
// the test failed, so whatever the test wrote can be looked at.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

  // Writes a file, and the folders above it. Gives its path.
  std::string Write(std::string_view name, std::string_view contents) const;

 private:
  std::string path_;
};

// Writes FOLDER/NAME for a tool that makes test files; throws std::runtime_error, naming the file,
// when it cannot.
void WriteInFolder(const std::string& folder, std::string_view name, ByteSpan bytes);

std::string SourcePath(std::string_view relative);
std::string BuildPath(std::string_view relative);
