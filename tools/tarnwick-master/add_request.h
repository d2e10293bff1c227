// Checks of what clients and seed files hand the reference master.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct ServerAddress {
  std::string address;  // canonical dotted IPv4 text
  int port = 0;
  bool operator==(const ServerAddress& other) const { return address == other.address && port == other.port; }
};

// The IPv4 address of dotted text as four decimal numbers 0-255 without
// leading zeros, in host order; no value for anything else.
std::optional<std::uint32_t> ParseDottedIpv4(std::string_view text);

// A port given as 1 to 5 decimal digits with a value from 1 to 65535.
std::optional<int> ParsePortText(std::string_view text);

// Why an address cannot be listed, or empty when it can. Addresses nobody
// can reach as a game server are refused (0.0.0.0/8, multicast, reserved and
// broadcast), and loopback ones unless the reporter is on the same host.
std::string RefusedAddress(std::uint32_t address, bool reporterIsLocal);

// The private or shared range address is in ("10.0.0.0/8", "100.64.0.0/10",
// "169.254.0.0/16", "172.16.0.0/12" or "192.168.0.0/16"), or empty when in none.
std::string PrivateRange(std::uint32_t address);

// "#ADDSERVER#(%s)(%d)" exactly, with nothing before or after. On failure
// returns no value and says why in `problem`.
std::optional<ServerAddress> ParseAddServer(std::string_view message, std::string& problem);

// One line of a seed file: HOST or HOST:PORT, HOST a dotted address or a name
// that resolves. Blank lines and lines starting with '#' give no value and
// no problem.
std::optional<ServerAddress> ParseSeedLine(std::string_view line, std::string& problem);

// Text from a peer made safe for one log line: printable ASCII only, cut short.
std::string LogSafe(std::string_view text, std::size_t limit = 80);
