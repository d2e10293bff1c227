// One request datagram and one reply datagram with a game server.
#pragma once

#include <netinet/in.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <vector>

#include "query/query_dialect.h"
#include "query/reply_assembly.h"
#include "query/server_query.h"

struct UdpExchange {
  int outcome = 0;    // 0 sent, -1 no socket, -2 send failed
  int received = -1;  // the reply's length; -1 when no acceptable reply arrived
  sockaddr_in sender{};
  std::chrono::steady_clock::time_point sent;      // just before the send that was answered
  std::chrono::steady_clock::time_point answered;  // just after the receive ended
};

// The fragments of one query's reply, put together in the form its server is
// known for, or both Source and GoldSrc while that is unknown (the server's
// info may have been asked by another process). Only a whole reply of the
// type asked for ('I' or GoldSrc 'm' for 'T', 'D' for 'U', 'E' for 'V') completes it.
class SplitReply {
 public:
  SplitReply(unsigned char request, const ServerMemory& memory);
  // Takes one fragment (FE FF FF FF ...) whose real length was received;
  // one cut short by the receive buffer is ignored. The whole reply once
  // this fragment completed one, else nullptr.
  const std::vector<unsigned char>* Add(const unsigned char* fragment, std::size_t length,
                                        std::size_t received);
  void Reset();

 private:
  unsigned char request_;
  bool goldSrcKnown_;
  ReplyAssembler source_;
  ReplyAssembler goldSrc_;
};

// A fragment of a split reply starts FE FF FF FF; whole replies FF FF FF FF.
bool IsSplitFragment(const unsigned char* datagram, std::size_t length);

// One query of type request ('T', 'U' or 'V') to address:port (low 16 bits
// of port) in both dialects, until `timeout` after the first send:
//
// - sends the 6-byte request and today's request (ModernRequest, with the
//   challenge last remembered for the server for players and rules);
// - a challenge ('A') from the server is remembered (players and rules) and
//   answered with the request and the challenge, for at most
//   kMaxChallengeRounds requests of today's form in all;
// - fragments (FE FF FF FF) are put together in the server's split form
//   (GoldSrc when its info reply said so; both when unknown), and a whole
//   reply of the type asked for ends the wait;
// - any other datagram from that very address and port ends the wait: it is
//   the reply, or a failed receive when longer than singleLimit. Datagrams
//   from anyone else are dropped and the wait goes on.
//
// reply is cleared and holds the reply zero-padded to at least singleLimit
// bytes, or stays cleared (singleLimit zeros) when none was accepted.
UdpExchange ExchangeQuery(const char* address, int port, unsigned char request,
                          std::vector<unsigned char>& reply, std::size_t singleLimit,
                          std::chrono::milliseconds timeout);

// The 6-byte request of type request: four 0xFF bytes, the type, a zero.
std::array<unsigned char, 6> RequestDatagram(unsigned char request);

// Milliseconds of elapsed, counted in whole clock ticks as the queries always have.
double PingMilliseconds(std::chrono::steady_clock::duration elapsed);

// GoldSrc servers report this protocol in an 'I' reply too.
inline constexpr std::int32_t kGoldSrcProtocol = 48;

// The information query's verdict on one datagram from the queried server:
// buffer holds it zero-padded to size (kInfoReplySize), received is its real
// length; an 'I' or a GoldSrc 'm' reply. 0 and info filled (address and port from sender, pingMs), or -3 and
// info untouched.
int InfoFromReply(const unsigned char* buffer, std::size_t size, int received,
                  const sockaddr_in& sender, double pingMs, ServerInfo& info);
