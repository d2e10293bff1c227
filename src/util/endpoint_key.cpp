/*
 * Packs an IPv4 address and a port into one 64-bit key.
 */
#include "util/endpoint_key.h"

#include <arpa/inet.h>

std::uint64_t EndpointKey(std::uint32_t address, int port) {
  return std::uint64_t{address} << 16 | static_cast<std::uint16_t>(port & 0xFFFF);
}

std::optional<std::uint64_t> EndpointKey(const std::string& address, int port) {
  in_addr converted{};
  if (inet_aton(address.c_str(), &converted) == 0) return std::nullopt;
  return EndpointKey(ntohl(converted.s_addr), port);
}
