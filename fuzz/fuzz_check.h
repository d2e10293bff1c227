// Stops the fuzzer with a crash when a property of a reader does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(condition)                                                   \
  do {                                                                          \
    if (!(condition)) {                                                         \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                             \
    }                                                                           \
  } while (0)

// Bytes in an allocation of exactly their size. A std::string keeps a zero
// behind its text, so a reader handed one could read a byte past the end
// unseen; past this copy the address sanitizer stops it.
class ExactText {
 public:
  ExactText(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}
  std::string_view View() const { return std::string_view(bytes_.data(), bytes_.size()); }

 private:
  std::vector<char> bytes_;
};
