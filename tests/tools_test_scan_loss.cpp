// tarnwick-query scan over a lossy network: inside a network namespace of
// the test's own, nftables drops a share of the UDP datagrams at random.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <regex>
#include <sstream>
#include <string>

#include "support/net_namespace.h"
#include "support/temp_dir.h"
#include "tools/tarnwick-sim/sim_process.h"
#include "util/unique_fd.h"

namespace {

using namespace std::chrono_literals;

// A socket bound to an ephemeral port of 127.0.0.1; its port in port.
UniqueFd BoundUdp(int& port) {
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!fd.Valid() || ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return UniqueFd();
  }
  port = ntohs(address.sin_port);
  return fd;
}

// Inside the namespace: how many of 200 datagrams sent to a socket of its
// own arrive, and whether the port bound outside was free in here.
std::string DatagramsThrough(int outsidePort) {
  int port = 0;
  UniqueFd to = BoundUdp(port);
  UniqueFd from(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!to.Valid() || !from.Valid()) return "no socket";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(outsidePort));
  UniqueFd same(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const bool outsidePortFree = ::bind(same.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  for (int i = 0; i < 200; ++i) {
    ::sendto(from.Get(), "x", 1, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  // Until all are in, or none came for a second: loopback delivers at once,
  // what is still missing then was dropped.
  int arrived = 0;
  pollfd p{to.Get(), POLLIN, 0};
  while (arrived < 200 && ::poll(&p, 1, 1000) == 1) {
    char byte = 0;
    arrived += ::recv(to.Get(), &byte, 1, 0) == 1 ? 1 : 0;
  }
  return std::to_string(arrived) + (outsidePortFree ? " free" : " taken");
}

TEST(NetworkNamespace, IsPrivateAndDropsTheShareAsked) {
  int outsidePort = 0;
  const UniqueFd outside = BoundUdp(outsidePort);
  ASSERT_TRUE(outside.Valid());
  struct Case {
    int percent;
    int fewest;  // of 200 that arrive
    int most;
  };
  // 50%: 100 expected, sd 7; outside 60..140 once in 10^8.
  for (const Case& c : {Case{0, 200, 200}, Case{50, 60, 140}, Case{100, 0, 0}}) {
    SCOPED_TRACE(c.percent);
    const NamespaceRun run =
        RunInNetworkNamespace(c.percent, [&] { return DatagramsThrough(outsidePort); }, 60s);
    if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
    ASSERT_EQ(run.status, 0) << run.out;
    std::istringstream words(run.out);
    int arrived = -1;
    std::string port;
    words >> arrived >> port;
    EXPECT_GE(arrived, c.fewest) << run.out;
    EXPECT_LE(arrived, c.most) << run.out;
    EXPECT_EQ(port, "free");
  }
  // Outside, nothing was dropped.
  int port = 0;
  const UniqueFd here = BoundUdp(port);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(outsidePort));
  ASSERT_EQ(::sendto(here.Get(), "x", 1, 0, reinterpret_cast<sockaddr*>(&address), sizeof address), 1);
  pollfd p{outside.Get(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 10000), 1);
}

TEST(NetworkNamespace, ABodyThatHangsIsKilledAtTheLimit) {
  const auto started = std::chrono::steady_clock::now();
  const NamespaceRun run = RunInNetworkNamespace(
      0,
      [] {
        std::this_thread::sleep_for(std::chrono::hours(1));
        return std::string("woke");
      },
      2s);
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  EXPECT_EQ(run.status, -1);
  EXPECT_EQ(run.out, "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
}

constexpr int kServers = 400;
constexpr int kSilent = 40;
constexpr int kLive = kServers - kSilent;

struct LossyScan {
  std::string skipped;  // no namespace or no nft here
  int found = -1;       // live servers that answered
  int wrong = -1;       // answers from silent servers, or a server twice
  std::string problem;  // what went wrong inside, or ""
};

// One scan of today's servers (a challenge round each) with percent of the
// datagrams lost, in a namespace of its own.
LossyScan ScanWithLoss(int percent) {
  const NamespaceRun run = RunInNetworkNamespace(
      percent,
      []() -> std::string {
        SimProcess sim;
        if (!sim.Start(TARNWICK_SIM_BIN, {"--count", std::to_string(kServers), "--base-port", "0", "--dead",
                                          std::to_string(kSilent), "--dialect", "today"})) {
          return "problem the simulator did not start: " + sim.Error();
        }
        TempDir dir;
        std::string list;
        for (const SimProcess::Server& s : sim.Servers()) list += s.address + ":" + std::to_string(s.port) + "\n";
        WriteWholeFile(dir.File("list.txt"), list);
        const CapturedRun scan = RunCaptured(TARNWICK_QUERY_BIN, {"scan", dir.File("list.txt")}, 60s);
        if (scan.status != 0) return "problem scan exited " + std::to_string(scan.status) + ": " + scan.err;
        // Sequence N is line N of the list.
        std::vector<int> answers(sim.Servers().size(), 0);
        const std::regex answered("\"sequence\":([0-9]+),\"result\":0,");
        for (std::sregex_iterator i(scan.out.begin(), scan.out.end(), answered), end; i != end; ++i) {
          const std::size_t line = std::stoul((*i)[1]);
          if (line >= 1 && line <= answers.size()) ++answers[line - 1];
        }
        int found = 0;
        int wrong = 0;
        for (std::size_t i = 0; i < answers.size(); ++i) {
          const bool silent = sim.Servers()[i].answers == "-";
          if (answers[i] == 1 && !silent) ++found;
          if (answers[i] > 1 || (answers[i] > 0 && silent)) ++wrong;
        }
        return "found " + std::to_string(found) + " wrong " + std::to_string(wrong);
      },
      180s);
  LossyScan result;
  result.skipped = run.skipped;
  if (!run.skipped.empty()) return result;
  std::smatch m;
  if (run.status == 0 && std::regex_match(run.out, m, std::regex("found ([0-9]+) wrong ([0-9]+)"))) {
    result.found = std::stoi(m[1]);
    result.wrong = std::stoi(m[2]);
  } else {
    result.problem = "status " + std::to_string(run.status) + ": " + run.out;
  }
  return result;
}

TEST(ScanLoss, WithoutLossEveryLiveServerIsFound) {
  const LossyScan scan = ScanWithLoss(0);
  if (!scan.skipped.empty()) GTEST_SKIP() << scan.skipped;
  ASSERT_EQ(scan.problem, "");
  EXPECT_EQ(scan.found, kLive);
  EXPECT_EQ(scan.wrong, 0);
}

// A query of today's server takes 4 datagrams (request, challenge, request
// with it, reply), each lost with p = 0.05 on its way in: one attempt gets
// through with 0.95^4 = 0.815, so a single try misses about 67 of 360.
// With 2 retries, even counting each retry as a whole new attempt (a resent
// step keeps what got through, which only helps), a server is missed with
// at most 0.185^3 = 0.0064: 2.3 expected of 360. Missing more than 12 is a
// Poisson(2.3) tail of about 1e-6, so the bound fails a sound engine about
// once in a million runs and a single-try engine nearly always.
TEST(ScanLoss, RetriesFindNearlyAllAtFivePercent) {
  const LossyScan scan = ScanWithLoss(5);
  if (!scan.skipped.empty()) GTEST_SKIP() << scan.skipped;
  ASSERT_EQ(scan.problem, "");
  EXPECT_GE(scan.found, kLive - 12);
  EXPECT_EQ(scan.wrong, 0);
}

}  // namespace
