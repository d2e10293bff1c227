// A network namespace of a test's own, with only the loopback up and, when
// asked, UDP datagrams lost at random in it: for tests and benchmarks whose
// traffic must stay private or must meet a lossy network.
#pragma once

#include <chrono>
#include <functional>
#include <string>

// Brings the loopback interface of the current namespace up: a new
// namespace has it down. Returns "" or why it cannot be done.
std::string BringLoopbackUp();

// Moves the calling process into a fresh network namespace (inside a user
// namespace that maps it to root, when it is not root) and brings lo up.
// Call it single-threaded: in a forked child or at a program's start.
// Returns "" or why it cannot be done.
std::string EnterNetworkNamespace();

// Drops percent (0..100) of the UDP datagrams that arrive in the current
// namespace, at random, by an nftables rule on the input hook; 0 drops none.
// Returns "" or why it cannot be done (no nft, no rights).
std::string SetUdpLoss(int percent);

struct NamespaceRun {
  std::string skipped;  // why the body did not run (no namespace, no nft), or ""
  int status = -1;      // 0 when the body returned; 128 + signal; -1 when killed at the limit
  std::string out;      // what the body returned
};

// Runs body in a forked child inside a fresh namespace with percent UDP loss
// and hands back what it returned. The body may start programs, which stay
// in the namespace; everything it started is killed at the limit.
NamespaceRun RunInNetworkNamespace(int percent, const std::function<std::string()>& body,
                                   std::chrono::milliseconds limit);
