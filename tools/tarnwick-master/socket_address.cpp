/*
 * Turns dotted IPv4 text and a port into the address a socket binds, refusing any text inet_pton
 * does not read as IPv4.
 */
#include "tools/tarnwick-master/socket_address.h"

#include <arpa/inet.h>

#include <cstdint>

std::optional<sockaddr_in> BindAddress(const std::string& bind, int port, std::string& error) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, bind.c_str(), &address.sin_addr) != 1) {
    error = "not an IPv4 address: " + bind;
    return std::nullopt;
  }
  return address;
}
