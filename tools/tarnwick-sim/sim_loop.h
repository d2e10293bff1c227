// Serves many simulated game servers from one thread with epoll.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/tarnwick-sim/sim_config.h"

struct SimOptions {
  std::string bindAddress = "127.0.0.1";
  unsigned seed = 1;  // for the random losses
  // One line per request received, "request T port P from ADDRESS:PORT", so a
  // test can see from outside which servers were asked and for what.
  // A request whose reply would wait behind this many delayed ones is
  // dropped, and counted.
  std::size_t maxDelayedReplies = 100000;
  std::FILE* requestLog = nullptr;
};

// Binds every server, prints "ADDRESS:PORT ANSWERS NAME" per server and then
// "ready N" to out, and answers requests until SIGINT or SIGTERM. Returns the
// process exit status: 0 after a signal, 1 when a port cannot be bound.
int RunSim(const std::vector<SimServer>& servers, const SimOptions& options, std::FILE* out);
