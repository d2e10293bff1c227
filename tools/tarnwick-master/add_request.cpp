/*
 * Checks the two ways server addresses reach the master: add messages from clients and lines of a
 * seed file. Both paths parse dotted IPv4 text into a host-order number and a port, then print the
 * number again with Canonical, so equal addresses give equal ServerAddress text. ParseSeedLine
 * applies RefusedAddress itself; ParseAddServer calls neither RefusedAddress nor PrivateRange,
 * leaving both to its caller.
 */
#include "tools/tarnwick-master/add_request.h"

#include <arpa/inet.h>

#include <cctype>

#include "master/master_constants.h"
#include "master/master_protocol.h"
#include "util/resolve.h"

std::optional<std::uint32_t> ParseDottedIpv4(std::string_view text) {
  std::uint32_t value = 0;
  int parts = 0;
  std::size_t i = 0;
  while (parts < 4) {
    std::size_t start = i;
    unsigned part = 0;
    // At most three digits are read per part, so "1234.0.0.0" stops after "123" and then fails at
    // the missing dot.
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && i - start < 3) {
      part = part * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
    }
    const std::size_t digits = i - start;
    if (digits == 0 || part > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
    value = (value << 8) | part;
    ++parts;
    if (parts < 4) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
  }
  if (i != text.size()) return std::nullopt;
  return value;
}

std::optional<int> ParsePortText(std::string_view text) {
  // Five digits at most keeps the value within 99999 before the range check. Leading zeros pass,
  // so "06612" gives 6612, while "0" and "65536" fail.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

std::string RefusedAddress(std::uint32_t address, bool reporterIsLocal) {
  const std::uint32_t first = address >> 24;
  if (first == 0) return "not a host address";
  if (first >= 224) return "multicast, reserved or broadcast address";
  if (first == 127 && !reporterIsLocal) return "loopback address from another host";
  return std::string();
}

std::string PrivateRange(std::uint32_t address) {
  struct Range {
    std::uint32_t base;
    int bits;
    const char* text;
  };
  static const Range kRanges[] = {
      {0x0A000000u, 8, "10.0.0.0/8"},        {0x64400000u, 10, "100.64.0.0/10"},
      {0xA9FE0000u, 16, "169.254.0.0/16"},   {0xAC100000u, 12, "172.16.0.0/12"},
      {0xC0A80000u, 16, "192.168.0.0/16"},
  };
  for (const Range& range : kRanges) {
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - range.bits);
    if ((address & mask) == range.base) return range.text;
  }
  return std::string();
}

namespace {

std::string Canonical(std::uint32_t address) {
  // The parsed value is in host order and in_addr holds network order, hence htonl before
  // inet_ntop prints the dotted form.
  const in_addr in{htonl(address)};
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &in, text, sizeof text);
  return text;
}

}  // namespace

std::optional<ServerAddress> ParseAddServer(std::string_view message, std::string& problem) {
  const std::string_view prefix = kAddServerCommand;
  if (message.substr(0, prefix.size()) != prefix) {
    problem = "not an add message";
    return std::nullopt;
  }
  std::string_view rest = message.substr(prefix.size());
  std::string_view fields[2];
  for (std::string_view& field : fields) {
    const std::size_t close = rest.find(')');
    if (rest.empty() || rest.front() != '(' || close == std::string_view::npos) {
      problem = "malformed record";
      return std::nullopt;
    }
    field = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
  }
  if (!rest.empty()) {
    problem = "malformed record";
    return std::nullopt;
  }
  const auto address = ParseDottedIpv4(fields[0]);
  if (!address) {
    problem = "not a dotted IPv4 address";
    return std::nullopt;
  }
  const auto port = ParsePortText(fields[1]);
  if (!port) {
    problem = "port not from 1 to 65535";
    return std::nullopt;
  }
  return ServerAddress{Canonical(*address), *port};
}

std::optional<ServerAddress> ParseSeedLine(std::string_view line, std::string& problem) {
  problem.clear();
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
  if (line.empty() || line.front() == '#') return std::nullopt;

  // The last colon splits off the port. With no colon the whole line is the host and
  // DefaultGamePort applies, while an empty port after a colon fails.
  const std::size_t colon = line.rfind(':');
  const std::string host(line.substr(0, colon));
  int port = DefaultGamePort;
  if (colon != std::string_view::npos) {
    const auto parsed = ParsePortText(line.substr(colon + 1));
    if (!parsed) {
      problem = "port not from 1 to 65535";
      return std::nullopt;
    }
    port = *parsed;
  }
  auto address = ParseDottedIpv4(host);
  if (!address) {
    char resolved[32] = {};
    // A name's resolved text must itself parse as dotted IPv4. An empty host, as in ":6612", is
    // refused without a lookup.
    if (host.empty() || ResolveHost(host.c_str(), resolved, sizeof resolved) != 0) {
      problem = "host does not resolve";
      return std::nullopt;
    }
    address = ParseDottedIpv4(resolved);
    if (!address) {
      problem = "host does not resolve";
      return std::nullopt;
    }
  }
  // Passing true lets loopback seeds through. Private ranges are not checked on this path.
  const std::string refused = RefusedAddress(*address, true);
  if (!refused.empty()) {
    problem = refused;
    return std::nullopt;
  }
  return ServerAddress{Canonical(*address), port};
}

std::string LogSafe(std::string_view text, std::size_t limit) {
  std::string safe;
  for (char c : text.substr(0, limit)) {
    const auto u = static_cast<unsigned char>(c);
    // Control bytes, DEL and non-ASCII bytes become '?', so one peer text stays on one log line.
    // The limit counts bytes.
    safe.push_back(u >= 0x20 && u < 0x7F ? c : '?');
  }
  if (text.size() > limit) safe += "...";
  return safe;
}
