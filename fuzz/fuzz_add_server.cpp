// The add request reader of the reference master: a refusal says why, and
// what it accepts is written back by the client's encoder to a message
// that reads the same.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "master/master_protocol.h"
#include "tools/tarnwick-master/add_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxMessageLength) return -1;  // the receive keeps no more
  const ExactText exact(data, size);
  const std::string_view message = exact.View();
  std::string problem;
  const std::optional<ServerAddress> added = ParseAddServer(message, problem);
  if (!added) {
    FUZZ_CHECK(!problem.empty());
    return 0;
  }
  FUZZ_CHECK(added->port >= 1 && added->port <= 65535);
  FUZZ_CHECK(ParseDottedIpv4(added->address).has_value());

  std::string wire = AddServerMessage(added->address.c_str(), added->port);
  FUZZ_CHECK(!wire.empty() && wire.back() == '\0');
  wire.pop_back();  // the reader sees the text without its NUL
  std::string again;
  const std::optional<ServerAddress> reread = ParseAddServer(wire, again);
  FUZZ_CHECK(reread.has_value() && *reread == *added);
  FUZZ_CHECK(wire.size() <= message.size());  // the canonical text is the shortest
  return 0;
}
