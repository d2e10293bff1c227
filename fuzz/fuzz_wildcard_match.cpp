// The name_match matcher against a plain table matcher: the input's first
// byte says where the pattern ends and the text begins.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tools/tarnwick-master/steam_filter.h"

namespace {

// match[i][j]: the first i pattern characters match the first j text ones.
bool ReferenceMatch(const std::string& pattern, const std::string& text) {
  const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  std::vector<std::vector<bool>> match(pattern.size() + 1, std::vector<bool>(text.size() + 1, false));
  match[0][0] = true;
  for (std::size_t i = 1; i <= pattern.size(); ++i) {
    for (std::size_t j = 0; j <= text.size(); ++j) {
      if (pattern[i - 1] == '*') {
        match[i][j] = match[i - 1][j] || (j > 0 && match[i][j - 1]);
      } else {
        match[i][j] = j > 0 && match[i - 1][j - 1] && lower(pattern[i - 1]) == lower(text[j - 1]);
      }
    }
  }
  return match[pattern.size()][text.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 1 + kMaxSteamPattern + 256) return -1;
  const std::size_t split = std::min<std::size_t>(data[0] % (kMaxSteamPattern + 1), size - 1);
  // Each in its own allocation, so a read past either end is caught.
  const ExactText pattern(data + 1, split);
  const ExactText text(data + 1 + split, size - 1 - split);
  FUZZ_CHECK(WildcardMatch(pattern.View(), text.View()) ==
             ReferenceMatch(std::string(pattern.View()), std::string(text.View())));
  return 0;
}
