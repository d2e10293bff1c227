/*
 * Turns requests, replies and address texts of the Steam master protocol into bytes and back. The
 * small Take helpers read from the front of a string_view and consume only what they match;
 * TakeSteamAddress builds on them and serves both seeds in requests and the "HOST:PORT" split. The
 * readers fill a local value first and copy it out only on success, so a failed read leaves the
 * caller's request or reply untouched.
 */
#include "master/steam_protocol.h"

#include <algorithm>
#include <cstring>

namespace {

// A decimal number of 1 to maxDigits digits, at most max, taken from the
// front of text.
bool TakeNumber(std::string_view& text, std::size_t maxDigits, unsigned max, unsigned& value) {
  std::size_t digits = 0;
  unsigned number = 0;
  // Reads up to one digit more than maxDigits, so an over-long number fails instead of splitting:
  // "1000" with maxDigits 3 is refused rather than read as 100 with "0" left over. At most six
  // digits also keep number far from overflowing unsigned.
  while (digits < text.size() && digits <= maxDigits && text[digits] >= '0' && text[digits] <= '9') {
    number = number * 10 + static_cast<unsigned>(text[digits] - '0');
    ++digits;
  }
  // Text is cut only on success, so a failed number leaves its digits in place.
  if (digits == 0 || digits > maxDigits || number > max) return false;
  value = number;
  text.remove_prefix(digits);
  return true;
}

bool TakeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

SteamAddress RecordAt(const unsigned char* record) {
  SteamAddress address;
  std::copy(record, record + 4, address.octets.begin());
  // The port is big-endian: bytes 0x69 0x87 give 105 * 256 + 135 = 27015.
  address.port = static_cast<std::uint16_t>((record[4] << 8) | record[5]);
  return address;
}

}  // namespace

std::string SteamAddress::Dotted() const {
  return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) +
         "." + std::to_string(octets[3]);
}

std::string SteamAddress::Text() const { return Dotted() + ":" + std::to_string(port); }

std::uint64_t SteamAddress::Key() const {
  std::uint64_t key = 0;
  for (std::uint8_t octet : octets) key = (key << 8) | octet;
  return (key << 16) | port;
}

namespace {

// "a.b.c.d:port" at the front of text, taken off it.
bool TakeSteamAddress(std::string_view& text, SteamAddress& address) {
  SteamAddress parsed;
  for (std::size_t i = 0; i < 4; ++i) {
    unsigned octet = 0;
    // A dot must come before the second, third and fourth octets. On failure text may already be
    // partly consumed, but address is untouched.
    if ((i > 0 && !TakeChar(text, '.')) || !TakeNumber(text, 3, 255, octet)) return false;
    parsed.octets[i] = static_cast<std::uint8_t>(octet);
  }
  unsigned port = 0;
  if (!TakeChar(text, ':') || !TakeNumber(text, 5, 65535, port)) return false;
  parsed.port = static_cast<std::uint16_t>(port);
  address = parsed;
  return true;
}

}  // namespace

bool ParseSteamAddress(std::string_view text, SteamAddress& address) {
  SteamAddress parsed;
  // Unlike a request's seed, a whole address text may have nothing after the port.
  if (!TakeSteamAddress(text, parsed) || !text.empty()) return false;
  address = parsed;
  return true;
}

std::vector<unsigned char> EncodeSteamRequest(const SteamRequest& request) {
  std::vector<unsigned char> bytes{kSteamRequestType, request.region};
  const std::string seed = request.seed.Text();
  bytes.insert(bytes.end(), seed.begin(), seed.end());
  bytes.push_back(0);
  bytes.insert(bytes.end(), request.filter.begin(), request.filter.end());
  bytes.push_back(0);
  return bytes;
}

bool ReadSteamRequest(const unsigned char* data, std::size_t length, SteamRequest& request) {
  if (length < 2 || data[0] != kSteamRequestType) return false;
  const char* text = reinterpret_cast<const char*>(data + 2);
  const std::size_t rest = length - 2;
  // The search stays within the bytes after type and region, so a seed with no zero fails.
  const void* seedEnd = std::memchr(text, 0, rest);
  if (seedEnd == nullptr) return false;
  const std::size_t seedLength = static_cast<std::size_t>(static_cast<const char*>(seedEnd) - text);
  SteamRequest parsed;
  parsed.region = data[1];
  std::string_view seed(text, seedLength);
  if (!TakeSteamAddress(seed, parsed.seed)) return false;
  const char* filter = text + seedLength + 1;
  // Never negative: the seed's zero lies within rest. When that zero is the last byte, filterRoom
  // is 0 and the filter is empty.
  const std::size_t filterRoom = rest - seedLength - 1;
  const void* filterEnd = std::memchr(filter, 0, filterRoom);
  parsed.filter.assign(filter, filterEnd != nullptr
                                   ? static_cast<std::size_t>(static_cast<const char*>(filterEnd) - filter)
                                   : filterRoom);
  request = std::move(parsed);
  return true;
}

std::vector<unsigned char> EncodeSteamReply(const std::vector<SteamAddress>& records) {
  std::vector<unsigned char> bytes(kSteamReplyHeader.begin(), kSteamReplyHeader.end());
  bytes.reserve(bytes.size() + records.size() * kSteamRecordSize);
  for (const SteamAddress& record : records) {
    bytes.insert(bytes.end(), record.octets.begin(), record.octets.end());
    bytes.push_back(static_cast<unsigned char>(record.port >> 8));
    bytes.push_back(static_cast<unsigned char>(record.port & 0xFF));
  }
  return bytes;
}

SteamReplyStatus ReadSteamReply(const unsigned char* data, std::size_t length, SteamReply& reply) {
  if (length < kSteamReplyHeader.size()) return SteamReplyStatus::kShort;
  if (!std::equal(kSteamReplyHeader.begin(), kSteamReplyHeader.end(), data)) {
    return SteamReplyStatus::kWrongHeader;
  }
  const std::size_t body = length - kSteamReplyHeader.size();
  // An 18-byte reply leaves a 12-byte body, which is two records; 13 would be refused.
  if (body % kSteamRecordSize != 0) return SteamReplyStatus::kPartialRecord;
  if (body == 0) return SteamReplyStatus::kEmpty;

  SteamReply parsed;
  const std::size_t count = body / kSteamRecordSize;
  parsed.servers.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const SteamAddress record = RecordAt(data + kSteamReplyHeader.size() + i * kSteamRecordSize);
    // Set before the end check, so an ended reply's last is the end record itself.
    parsed.last = record;
    if (record.IsEnd()) {
      parsed.ended = true;
      break;
    }
    parsed.servers.push_back(record);
  }
  reply = std::move(parsed);
  return SteamReplyStatus::kOk;
}

bool SplitSteamMaster(const std::string& text, std::string& host, int& port) {
  const auto colon = text.rfind(':');
  // With no colon, rfind gives npos and the name is the whole text.
  const std::string name = text.substr(0, colon);
  // A colon left in the name, as in "a:b:27011", is refused.
  if (name.empty() || name.find(':') != std::string::npos) return false;
  int number = kDefaultSteamMasterPort;
  if (colon != std::string::npos) {
    std::string_view digits(text);
    digits.remove_prefix(colon + 1);
    unsigned value = 0;
    // "host:" with no digits, trailing characters or port 0 all fail here.
    if (!TakeNumber(digits, 5, 65535, value) || !digits.empty() || value == 0) return false;
    number = static_cast<int>(value);
  }
  host = name;
  port = number;
  return true;
}
