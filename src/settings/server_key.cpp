/*
 * Splits the key at its last colon and requires inet_pton to accept the left part as IPv4; the
 * right part must then pass the port checks.
 */
#include "settings/server_key.h"

#include <arpa/inet.h>

std::optional<ServerKey> ParseServerKey(const std::string& key) {
  const std::size_t colon = key.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  ServerKey parsed;
  parsed.address = key.substr(0, colon);
  in_addr address{};
  if (inet_pton(AF_INET, parsed.address.c_str(), &address) != 1) return std::nullopt;
  const std::string port = key.substr(colon + 1);
  // Capping the port at five digits keeps std::stoi from overflowing; 99999 passes here and fails
  // the range check below.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  parsed.port = std::stoi(port);
  if (parsed.port < 1 || parsed.port > 65535) return std::nullopt;
  return parsed;
}
