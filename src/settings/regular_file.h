// Reading a small regular file whole, safely: no hang on a FIFO, no
// unbounded read.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

struct RegularFile {
  enum class State { kOk, kMissing, kUnreadable, kTooLarge };
  State state = State::kMissing;
  std::string text;
  mode_t mode = 0;  // permission bits, when the file was found
};

// The whole text of path when it is a regular file of at most limit bytes.
RegularFile ReadRegularFile(const std::string& path, std::size_t limit);
