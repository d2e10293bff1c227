// The messages of the master connection: their exact bytes, the buffers they
// are read into and how replies are recognised.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Receive buffers. A message keeps at most size - 1 characters.
inline constexpr std::size_t kVersionReplySize = 1024;
inline constexpr std::size_t kPingReplySize = 512;
inline constexpr std::size_t kListReplySize = 1024;
// The longest message text either side keeps: the largest buffer less its NUL.
inline constexpr std::size_t kMaxMessageLength = 1023;

// Each message travels with its NUL: sizeof of these is the count of bytes sent.
inline constexpr char kVersionCommand[] = "#VERSION#";
inline constexpr char kPingCommand[] = "#PING#";
inline constexpr char kGetServersCommand[] = "#GETSERVERS#";
inline constexpr char kOkCommand[] = "#OK#";
inline constexpr char kAddServerCommand[] = "#ADDSERVER#";
inline constexpr char kSendingListToken[] = "#SENDINGLIST#";
inline constexpr char kDoneToken[] = "#DONE#";

// Where a downloaded record's fields go, and so their caps (size - 1 characters).
inline constexpr std::size_t kRecordAddressSize = 250;
inline constexpr std::size_t kRecordPortSize = 50;

// The bytes that go on the wire for text: the text and one NUL.
std::string WireMessage(std::string_view text);

// "#ADDSERVER#(%s)(%d)" filled in, with its NUL.
std::string AddServerMessage(const char* address, int port);

// A server record as the master sends it, "(%s)(%d)", without its NUL.
std::string ServerRecordText(const char* address, int port);

// True when a zero-cleared receive buffer of `size` bytes begins with token
// and its NUL, that is when the message is exactly token.
bool IsTokenReply(const char* buffer, std::size_t size, const char* token);

// True when the version text of a zero-cleared buffer is exactly ClientVersion.
bool IsClientVersion(const char* buffer, std::size_t size);

struct ServerRecord {
  std::string address;  // field 1, at most kRecordAddressSize - 1 characters
  int port = 0;         // the decimal prefix of field 2 (capped at kRecordPortSize - 1 characters)
};

// Takes a list message apart as the download does: any text is a record, and
// one without parentheses gives an empty address and port 0.
ServerRecord ParseServerRecord(const char* text);
