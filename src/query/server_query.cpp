/*
 * Runs each of the three queries through ExchangeQuery with its own request letter and reply size,
 * then reads the received bytes into the caller's record. Any exchange outcome other than 0 is
 * returned unchanged.
 */
#include "query/server_query.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "query/reply_parse.h"
#include "query/udp_exchange.h"

int QueryServerInfo(const char* address, int port, ServerInfo& info,
                    std::chrono::milliseconds timeout) {
  std::vector<unsigned char> buffer;
  const UdpExchange ex = ExchangeQuery(address, port, 'T', buffer, kInfoReplySize, timeout);
  if (ex.outcome != 0) return ex.outcome;
  // The ping is the span from the first send to the answer.
  return InfoFromReply(buffer.data(), buffer.size(), ex.received, ex.sender,
                       PingMilliseconds(ex.answered - ex.sent), info);
}

int QueryPlayerReply(const char* address, int port, unsigned char* buffer, std::size_t capacity,
                     std::chrono::milliseconds timeout, std::size_t* copied) {
  if (copied != nullptr) *copied = 0;
  std::vector<unsigned char> reply;
  const UdpExchange ex = ExchangeQuery(address, port, 'U', reply, kPlayerReplySize, timeout);
  if (ex.outcome != 0) return ex.outcome;
  // An empty reply, or one whose fifth byte is not the player reply type, counts as no valid
  // reply.
  if (ex.received <= 0 || reply[4] != kPlayerReplyType) return -3;
  if (buffer != nullptr) {
    // A longer reply is cut to capacity, and copied reports the cut length.
    const std::size_t length = std::min(static_cast<std::size_t>(ex.received), capacity);
    std::memcpy(buffer, reply.data(), length);
    if (copied != nullptr) *copied = length;
  }
  return 0;
}

int QueryPlayers(const char* address, int port, unsigned char* buffer, std::size_t capacity,
                 std::chrono::milliseconds timeout) {
  // The outcome is dropped; QueryPlayerReply keeps it.
  QueryPlayerReply(address, port, buffer, capacity, timeout);
  return 0;
}

int QueryRules(const char* address, int port, RuleList& rules, QueryMessageSink& sink,
               std::chrono::milliseconds timeout) {
  std::vector<unsigned char> buffer;
  const UdpExchange ex = ExchangeQuery(address, port, 'V', buffer, kRulesReplySize, timeout);
  // Only -1 and -2 go through sink; other outcomes reach ParseRulesReply with the received count.
  if (ex.outcome == -1) {
    sink.ShowQueryMessage("-1");
    return -1;
  }
  if (ex.outcome == -2) {
    sink.ShowQueryMessage("-2");
    return -2;
  }
  return ParseRulesReply(buffer.data(), buffer.size(), ex.received, rules);
}
