// The requests of today's servers next to the 2004 ones, the challenge they
// answer with, and what the program remembers of each server between queries.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

inline constexpr unsigned char kChallengeReplyType = 'A';

// Most requests of one query to a server that keeps challenging: the first
// one and two answers to a challenge.
inline constexpr int kMaxChallengeRounds = 3;

using Challenge = std::array<unsigned char, 4>;

// Today's request for type 'T', 'U' or 'V'. Info: FF FF FF FF 'T' "Source
// Engine Query\0", followed by the challenge when there is one. Players and
// rules: FF FF FF FF, the type, then the challenge or FF FF FF FF.
std::vector<unsigned char> ModernRequest(unsigned char request, const std::optional<Challenge>& challenge);

// The challenge of an 'A' reply (FF FF FF FF 'A' and four bytes), or nothing.
std::optional<Challenge> ChallengeInReply(const unsigned char* datagram, std::size_t length);

// What the program has learnt about one server, shared by every query in the
// process. Bounded: beyond kRememberedServers the oldest entry is forgotten.
inline constexpr std::size_t kRememberedServers = 4096;

struct ServerMemory {
  std::optional<Challenge> challenge;  // the last one the server gave for players or rules
  bool goldSrc = false;                // it answered info with 'm' or protocol 48
  bool splitWithoutSize = false;       // see SplitWithoutSize
};

ServerMemory RecallServer(const sockaddr_in& server);
void RememberChallenge(const sockaddr_in& server, const Challenge& challenge);
void RememberGoldSrc(const sockaddr_in& server);
void RememberSplitWithoutSize(const sockaddr_in& server);
void ForgetAllServers();  // for tests

// One line per request sent and per reply datagram taken, for users who
// debug a server; off (empty) unless set.
using QueryTrace = std::function<void(const std::string& line)>;
void SetQueryTrace(QueryTrace trace);
bool QueryTraceOn();
void TraceDatagram(const char* what, const sockaddr_in& peer, const unsigned char* data, std::size_t length);
