// Many information queries at once: one non-blocking UDP socket and one
// thread with an event loop, however many servers are asked.
//
// Each target gets the information request in both forms (the 2004 one and
// today's, whose challenges are answered as QueryServerInfo answers them) and
// a deadline of its own, `timeout` after its first send. A target that has
// not answered is sent the step it misses (the first request, or the
// challenged one) again at `retries` even points inside that deadline, so
// loss costs no time. A reply counts only from the queried address and port
// and is read as QueryServerInfo reads it (split replies of either form
// included), so a target's result is what QueryServerInfo would have given it.
//
// One query per endpoint (numeric address and port): a target for an
// endpoint already asked joins that query and gets its result. Sends are
// paced by a token bucket and held while as many targets are in flight as
// the receive buffer has room for replies. Pings and deadlines run on the
// monotonic clock. Memory grows with the targets waiting or in flight, not
// with the targets seen.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

#include "query/server_query.h"

struct ScanTarget {
  std::string address;  // dotted IPv4 text, read as QueryServerInfo reads it
  int port = 0;         // as QueryServerInfo takes it (low 16 bits)
  std::uint64_t sequence = 0;  // the caller's own tag, handed back with the result
};

struct ScanResult {
  std::uint64_t sequence = 0;
  int result = -3;  // as QueryServerInfo: 0, -1 no socket, -2 not sent, -3 no valid reply in time
  ServerInfo info;  // filled when result is 0
};

// Requests sent again to a target that has not answered, by default and at most.
inline constexpr int kDefaultQueryRetries = 2;
inline constexpr int kMaxQueryRetries = 5;

// The least rate a paced scan takes; below it a scan would never end in practice.
inline constexpr double kLeastQueriesPerSecond = 1.0;

struct ScanOptions {
  // Sends per second, at least kLeastQueriesPerSecond; 0 sends as fast as the
  // replies can be taken.
  double queriesPerSecond = 1000.0;
  // Most sends in one burst after the bucket has filled.
  int burst = 50;
  std::chrono::milliseconds timeout = kQueryTimeout;
  // Sends of the missing step at even points inside the timeout (0 to kMaxQueryRetries).
  int retries = kDefaultQueryRetries;
  // Asked of the kernel for the receive buffer; Stats() says what it granted.
  int receiveBufferBytes = 8 * 1024 * 1024;
  // The clock the kernel stamps arrivals on; tests step it. Empty: CLOCK_REALTIME.
  std::function<timespec()> wallClock;
};

struct ScanStats {
  std::uint64_t added = 0;
  std::uint64_t sent = 0;            // targets asked
  std::uint64_t datagramsSent = 0;   // both forms of the request and the answers to challenges
  std::uint64_t duplicateReplies = 0;  // replies after a server's query ended, until its deadline
  std::uint64_t answered = 0;
  std::uint64_t failed = 0;
  // Datagrams from no address and port in flight. One from a queried server
  // ends its query as QueryServerInfo's would: 0 when it is a valid
  // information reply, else -3 (counted in failed).
  std::uint64_t strayDatagrams = 0;
  std::uint64_t kernelDrops = 0;     // datagrams the kernel dropped for a full buffer (SO_RXQ_OVFL)
  std::uint64_t retriesSent = 0;     // requests sent again to targets that had not answered
  std::uint64_t joined = 0;          // targets that took the result of a query already under way
  int receiveBufferGranted = 0;      // SO_RCVBUF as the kernel reports it
  int inFlightCap = 0;               // most targets asked at once, so that their replies fit that buffer
  bool kernelTimestamps = false;     // the kernel was seen stamping arrivals before the first send
};

struct ScanCallbacks {
  // One call per target, on the scan's thread, in the order results are known.
  std::function<void(const ScanResult&)> onResult;
  // Once, on the scan's thread, after EndInput() when the last target has ended.
  std::function<void()> onEnd;
  // On the scan's thread when the loop is about to wait after handing over
  // results: where a consumer flushes what it wrote of them.
  std::function<void()> onIdle;
};

class ScanEngine {
 public:
  // Starts the scan's thread; a socket that cannot be opened fails every
  // target with -1, an address that does not convert fails it with -2.
  ScanEngine(ScanOptions options, ScanCallbacks callbacks);
  ~ScanEngine();  // Stop(); not from a callback

  ScanEngine(const ScanEngine&) = delete;
  ScanEngine& operator=(const ScanEngine&) = delete;

  // Any thread; targets may keep coming while the scan runs. Ignored after
  // EndInput() or Stop().
  void Add(ScanTarget target);
  void Add(std::vector<ScanTarget> targets);
  // Any thread: no more targets; onEnd follows the last result.
  void EndInput();
  // Any thread but the scan's: true once onEnd has run, false when `wait`
  // passed first or the scan was stopped.
  bool WaitForEnd(std::chrono::milliseconds wait);
  // Any thread: ends the scan within 50 ms; no callback runs once it has
  // returned (a callback that is running is waited for; from a callback it
  // only stops further ones). Idempotent.
  void Stop();

  ScanStats Stats() const;

 private:
  class Loop;
  std::unique_ptr<Loop> loop_;
};
