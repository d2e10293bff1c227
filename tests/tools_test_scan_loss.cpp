// tarnwick-query scan over a lossy network: inside a network namespace of
// the test's own, nftables drops a share of the UDP datagrams at random.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>

#include "support/net_namespace.h"
#include "support/temp_dir.h"
#include "tools/tarnwick-sim/sim_process.h"

namespace {

using namespace std::chrono_literals;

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
