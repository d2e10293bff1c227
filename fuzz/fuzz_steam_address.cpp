// The seed address reader: what it accepts prints as text that reads back
// to the same address, and that text is the canonical one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "master/steam_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64) return -1;  // longer than any address; nothing new to find
  const ExactText exact(data, size);
  const std::string_view text = exact.View();
  SteamAddress address;
  address.octets = {9, 8, 7, 6};
  address.port = 5;
  const SteamAddress sentinel = address;
  if (!ParseSteamAddress(text, address)) {
    FUZZ_CHECK(address == sentinel);
    return 0;
  }
  const std::string printed = address.Text();
  FUZZ_CHECK(printed.size() <= text.size());
  SteamAddress again = sentinel;
  FUZZ_CHECK(ParseSteamAddress(printed, again));
  FUZZ_CHECK(again == address);
  FUZZ_CHECK(again.Text() == printed);
  return 0;
}
