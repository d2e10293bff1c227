// The Steam master server's UDP protocol: its requests and replies as bytes.
//
// A request is 0x31, a region byte, the seed "a.b.c.d:port" and a filter,
// each text ending in a zero. A reply is FF FF FF FF 66 0A and then 6-byte
// records: four address bytes and the port, big-endian. The list ends with
// the record 0.0.0.0:0; the next page is asked with the last record of a
// reply as its seed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kDefaultSteamMaster[] = "hl2master.steampowered.com:27011";
inline constexpr int kDefaultSteamMasterPort = 27011;
inline constexpr std::uint8_t kSteamRegionAll = 0xFF;
// The master's own limit, as users report it.
inline constexpr int kDefaultSteamRequestsPerMinute = 30;
inline constexpr unsigned char kSteamRequestType = 0x31;
inline constexpr std::array<unsigned char, 6> kSteamReplyHeader = {0xFF, 0xFF, 0xFF, 0xFF, 0x66, 0x0A};
inline constexpr std::size_t kSteamRecordSize = 6;
// The most records the Steam master puts in one reply.
inline constexpr std::size_t kSteamRecordsPerReply = 231;

struct SteamAddress {
  std::array<std::uint8_t, 4> octets{};  // in wire order: 10.1.2.3 is {10, 1, 2, 3}
  std::uint16_t port = 0;

  // The record 0.0.0.0:0 that ends the list (and the first seed).
  bool IsEnd() const { return Key() == 0; }
  std::string Dotted() const;  // "a.b.c.d"
  std::string Text() const;    // "a.b.c.d:port", the form of a seed
  // The address and port in one number, distinct for distinct addresses.
  std::uint64_t Key() const;

  bool operator==(const SteamAddress& other) const { return Key() == other.Key(); }
  bool operator!=(const SteamAddress& other) const { return Key() != other.Key(); }
  bool operator<(const SteamAddress& other) const { return Key() < other.Key(); }
};

// Reads exactly "a.b.c.d:port": four decimal numbers 0 to 255 and a port 0
// to 65535, nothing before or after. False leaves address untouched.
bool ParseSteamAddress(std::string_view text, SteamAddress& address);

struct SteamRequest {
  std::uint8_t region = kSteamRegionAll;
  SteamAddress seed;   // 0.0.0.0:0 for the first page
  std::string filter;  // e.g. "\gamedir\hl2mp"; empty for every server
};

std::vector<unsigned char> EncodeSteamRequest(const SteamRequest& request);

// Reads a request of length bytes, reading nothing past them. The seed must
// end in a zero and begin with "a.b.c.d:port" (bytes after the port's digits
// are ignored); the filter may end with the datagram instead. Both leniencies
// are for qstat 2.17, which without a filter sends "a.b.c.d:portq" and no
// filter at all. False leaves request untouched.
bool ReadSteamRequest(const unsigned char* data, std::size_t length, SteamRequest& request);

// The reply header and records, in the order given (the caller adds the end
// record where the list ends).
std::vector<unsigned char> EncodeSteamReply(const std::vector<SteamAddress>& records);

enum class SteamReplyStatus {
  kOk,
  kShort,          // fewer bytes than the header
  kWrongHeader,    // not FF FF FF FF 66 0A
  kPartialRecord,  // the records do not fill whole 6-byte records
  kEmpty,          // a header and no record: nothing to page on from
};

struct SteamReply {
  // The records before the end record, in reply order.
  std::vector<SteamAddress> servers;
  // The reply held the end record; records after it are ignored.
  bool ended = false;
  // The reply's last record, the seed of the next request (the end record
  // itself when the list ended).
  SteamAddress last;
};

// Reads a reply of length bytes, reading nothing past them. On any status
// but kOk, reply is untouched.
SteamReplyStatus ReadSteamReply(const unsigned char* data, std::size_t length, SteamReply& reply);

// Splits "HOST[:PORT]" (PORT 1 to 65535, kDefaultSteamMasterPort when left
// out). False when there is no host or the port is not such a number.
bool SplitSteamMaster(const std::string& text, std::string& host, int& port);
