// Finding the game servers of the local networks: the information request
// goes to the broadcast address of every local IPv4 interface that is up and
// has one, and to 127.0.0.1, on a range of ports, and every server that
// answers in time is collected once.
//
// Both dialects are spoken, as the single query speaks them: the 2004
// request is answered at once; today's servers answer today's request with a
// challenge from their own address, and the request with the challenge goes
// back to that address alone. Replies are read by the single query's reader.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "query/server_query.h"

inline constexpr int kLanFirstPort = 27015;
inline constexpr int kLanLastPort = 27020;

struct LanProbeOptions {
  int firstPort = kLanFirstPort;  // both ends in the range, 1 to 65535
  int lastPort = kLanLastPort;
  // How long replies are waited for after the requests went out.
  std::chrono::milliseconds wait = kQueryTimeout;
  bool loopback = true;  // 127.0.0.1 is asked too
  bool broadcast = true;  // the interfaces' broadcast addresses are asked (tests of the host ask only 127.0.0.1)
};

struct LanServer {
  std::uint32_t address = 0;  // IPv4, host order, as the server answered from
  int port = 0;
  ServerInfo info;            // as QueryServerInfo fills it; info.pingMs is pingMs
  double pingMs = 0.0;        // from the send the reply answered
};

// The broadcast addresses (host order) of the local IPv4 interfaces that are
// up and have one, each once.
std::vector<std::uint32_t> LocalBroadcastAddresses();

// Asks and waits, blocking the calling thread for about options.wait.
// onServer, when set, is called on this thread for each server as its reply
// is read; stop, when given, ends the wait early once it turns true (it is
// looked at every 50 ms at most). Returns the servers in the order they
// answered, one per address and port. A range that is not 1 <= first <=
// last <= 65535, or a socket that cannot be opened, finds nothing.
std::vector<LanServer> ProbeLan(const LanProbeOptions& options,
                                const std::function<void(const LanServer&)>& onServer = {},
                                const std::atomic<bool>* stop = nullptr);
