// A server as the lists store it: "ADDRESS:PORT", a dotted IPv4 address and a
// port from 1 to 65535. No wx.
#pragma once

#include <optional>
#include <string>

struct ServerKey {
  std::string address;
  int port = 0;
};

// Nothing for any other text: no colon, an address that is not dotted IPv4,
// a port that is empty, longer than five digits, not all digits, or out of range.
std::optional<ServerKey> ParseServerKey(const std::string& key);
