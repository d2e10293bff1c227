// One request datagram and one reply datagram with a game server.
#pragma once

#include <netinet/in.h>

#include <array>
#include <chrono>
#include <cstddef>

#include "query/server_query.h"

struct UdpExchange {
  int outcome = 0;    // 0 sent, -1 no socket, -2 send failed
  int received = -1;  // the reply's length; -1 when no acceptable reply arrived
  sockaddr_in sender{};
  std::chrono::steady_clock::time_point sent;      // just before the send
  std::chrono::steady_clock::time_point answered;  // just after the receive ended
};

// Sends the 6-byte request of type request to address:port (low 16 bits of
// port) and waits until `timeout` after the send for one datagram from that
// very address and port; datagrams from anyone else are dropped and the wait
// goes on. buffer is cleared first and holds the reply, zero-padded, or stays
// cleared when none was accepted. A datagram larger than size counts as a
// failed receive.
UdpExchange ExchangeDatagram(const char* address, int port, unsigned char request,
                             unsigned char* buffer, std::size_t size,
                             std::chrono::milliseconds timeout);

// The 6-byte request of type request: four 0xFF bytes, the type, a zero.
std::array<unsigned char, 6> RequestDatagram(unsigned char request);

// Milliseconds of elapsed, counted in whole clock ticks as the queries always have.
double PingMilliseconds(std::chrono::steady_clock::duration elapsed);

// The information query's verdict on one datagram from the queried server:
// buffer holds it zero-padded to size (kInfoReplySize), received is its real
// length. 0 and info filled (address and port from sender, pingMs), or -3 and
// info untouched.
int InfoFromReply(const unsigned char* buffer, std::size_t size, int received,
                  const sockaddr_in& sender, double pingMs, ServerInfo& info);
