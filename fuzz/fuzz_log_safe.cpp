// Peer text made safe for the log: printable ASCII only, within the limit,
// and what was printable kept as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "tools/tarnwick-master/add_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return -1;
  const std::size_t limit = data[0];  // 0 to 255, the default 80 among them
  const ExactText exact(data + 1, size - 1);
  const std::string_view text = exact.View();
  const std::string safe = LogSafe(text, limit);
  FUZZ_CHECK(safe.size() <= limit + 3);
  for (char c : safe) {
    const auto u = static_cast<unsigned char>(c);
    FUZZ_CHECK(u >= 0x20 && u < 0x7F);
  }
  const std::size_t kept = std::min(limit, text.size());
  FUZZ_CHECK(safe.size() == kept + (text.size() > limit ? 3 : 0));
  for (std::size_t i = 0; i < kept; ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    FUZZ_CHECK(u >= 0x20 && u < 0x7F ? safe[i] == text[i] : safe[i] == '?');
  }
  return 0;
}
