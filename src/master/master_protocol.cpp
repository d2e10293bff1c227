/*
 * Builds the exact bytes of master messages and recognises replies: each message is its text plus
 * one NUL, and tokens are compared together with their NUL.
 */
#include "master/master_protocol.h"

#include <cstring>

#include "master/master_constants.h"
#include "util/text_fields.h"

std::string WireMessage(std::string_view text) {
  std::string bytes(text);
  bytes.push_back('\0');
  return bytes;
}

std::string AddServerMessage(const char* address, int port) {
  return WireMessage(kAddServerCommand + ServerRecordText(address, port));
}

std::string ServerRecordText(const char* address, int port) {
  // "(%s)(%d)"
  return "(" + std::string(address != nullptr ? address : "") + ")(" + std::to_string(port) + ")";
}

bool IsTokenReply(const char* buffer, std::size_t size, const char* token) {
  // The NUL is compared too. For "#DONE#" seven bytes must match, so "#DONE#X" fails on its
  // seventh byte, and a buffer shorter than seven fails.
  const std::size_t compared = std::strlen(token) + 1;
  return buffer != nullptr && size >= compared && std::memcmp(buffer, token, compared) == 0;
}

bool IsClientVersion(const char* buffer, std::size_t size) {
  return IsTokenReply(buffer, size, ClientVersion);
}

ServerRecord ParseServerRecord(const char* text) {
  char address[kRecordAddressSize] = {};
  char port[kRecordPortSize] = {};
  // Each field is cut to its buffer size less one, so a long address cannot overrun address.
  ExtractField(text, address, sizeof address, 1);
  ExtractField(text, port, sizeof port, 2);
  return ServerRecord{address, ParseDecimalPrefix(port)};
}
