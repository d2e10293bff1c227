// What one information query costs next to a bare UDP round trip of the same
// size (the same 6-byte request and the same reply) with the same server,
// measured in one run, interleaved in rounds so that drift hits both alike.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_query_support.h"
#include "query/server_query.h"
#include "tools/tarnwick-sim/sim_process.h"

namespace {

using Clock = std::chrono::steady_clock;

double Microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// One request and its reply on a socket that stays open.
bool BareRoundTrip(int fd, const sockaddr_in& to, unsigned char* reply, std::size_t size) {
  const unsigned char request[6] = {0xFF, 0xFF, 0xFF, 0xFF, 'T', 0x00};
  if (sendto(fd, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 6) {
    return false;
  }
  return recv(fd, reply, size, 0) > 0;
}

// The same with a socket opened and closed around it, as each query does.
bool FreshSocketRoundTrip(const sockaddr_in& to, unsigned char* reply, std::size_t size) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  const bool ok = fd >= 0 && BareRoundTrip(fd, to, reply, size);
  if (fd >= 0) close(fd);
  return ok;
}

}  // namespace

int main() {
  SimProcess sim;
  StartSim(sim, "[server]\nname = cost\n");
  const int port = sim.Servers()[0].port;

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  timeval wait{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

  constexpr int kRounds = 40;
  constexpr int kPerRound = 100;
  std::vector<double> query, bare, fresh;
  unsigned char reply[kInfoReplySize];
  int failures = 0;
  for (int round = 0; round < kRounds + 1; ++round) {
    const bool warmUp = round == 0;
    auto start = Clock::now();
    for (int i = 0; i < kPerRound; ++i) {
      ServerInfo info;
      if (QueryServerInfo("127.0.0.1", port, info) != 0) ++failures;
    }
    if (!warmUp) query.push_back(Microseconds(Clock::now() - start) / kPerRound);

    start = Clock::now();
    for (int i = 0; i < kPerRound; ++i) {
      if (!BareRoundTrip(fd, to, reply, sizeof reply)) ++failures;
    }
    if (!warmUp) bare.push_back(Microseconds(Clock::now() - start) / kPerRound);

    start = Clock::now();
    for (int i = 0; i < kPerRound; ++i) {
      if (!FreshSocketRoundTrip(to, reply, sizeof reply)) ++failures;
    }
    if (!warmUp) fresh.push_back(Microseconds(Clock::now() - start) / kPerRound);
  }
  close(fd);

  const double q = Quantile(query, 0.5);
  const double b = Quantile(bare, 0.5);
  const double f = Quantile(fresh, 0.5);
  std::printf("median of %d rounds of %d round trips each, microseconds per round trip\n", kRounds,
              kPerRound);
  std::printf("  QueryServerInfo                  %9.1f\n", q);
  std::printf("  bare round trip, open socket     %9.1f\n", b);
  std::printf("  bare round trip, socket per trip %9.1f\n", f);
  std::printf("ratio query / bare round trip:               %.2f\n", q / b);
  std::printf("ratio query / round trip with its own socket: %.2f\n", q / f);
  std::printf("failed round trips: %d\n", failures);
  return failures == 0 ? 0 : 1;
}
