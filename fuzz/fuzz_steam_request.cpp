// The Steam master's request reader: what it accepts encodes back to a
// request that reads the same.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "master/steam_protocol.h"

namespace {

bool Same(const SteamRequest& a, const SteamRequest& b) {
  return a.region == b.region && a.seed == b.seed && a.filter == b.filter;
}

SteamRequest Sentinel() {
  SteamRequest request;
  request.region = 0x42;
  request.seed.octets = {1, 2, 3, 4};
  request.seed.port = 5;
  request.filter = "untouched";
  return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exactly the datagram's bytes: a read past them meets the address sanitizer.
  const std::vector<unsigned char> exact(data, data + size);
  SteamRequest request = Sentinel();
  if (!ReadSteamRequest(exact.data(), exact.size(), request)) {
    FUZZ_CHECK(Same(request, Sentinel()));
    return 0;
  }
  FUZZ_CHECK(request.filter.size() < size);
  const std::vector<unsigned char> encoded = EncodeSteamRequest(request);
  SteamRequest again = Sentinel();
  FUZZ_CHECK(ReadSteamRequest(encoded.data(), encoded.size(), again));
  FUZZ_CHECK(Same(again, request));
  return 0;
}
