// A list download through the client's own exchange code from tarnwick-master,
// whose servers are simulated by tarnwick-sim with a share of them silent:
// the time it takes, the time per record, and how much of it the protocol
// itself costs next to the information queries.
//
// bench-master-download [--records N] [--silent PERCENT] [--query-timeout MS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_master_support.h"
#include "master/master_exchanges.h"
#include "query/server_query.h"
#include "tools/tarnwick-master/master_process.h"
#include "tools/tarnwick-sim/sim_process.h"

namespace {

using bench_master::Clock;
using bench_master::Milliseconds;
using bench_master::QuietStatus;
using bench_master::Seconds;

// Handles each record as the program does when query is set: one
// information query, one row when the server answers.
class TimingList : public ListSink {
 public:
  // With query false, records are only counted, giving the protocol-only download.
  TimingList(bool query, std::chrono::milliseconds timeout) : query_(query), timeout_(timeout) {}

  // Boxes go to stderr so that stdout carries only the report.
  void ShowBox(const MasterBox& box) override { std::fprintf(stderr, "box: %s\n", box.text.c_str()); }
  void ClearList() override {}
  // The record is counted before the query check, so records is filled in both modes. Each query
  // is timed on its own and its time goes to the answering or the silent total, depending on
  // whether QueryServerInfo returned 0.
  void AddServer(const std::string& address, int port) override {
    ++records;
    if (!query_) return;
    ServerInfo info;
    const auto start = Clock::now();
    const bool answered = QueryServerInfo(address.c_str(), port, info, timeout_) == 0;
    const auto took = Clock::now() - start;
    if (answered) {
      ++rows;
      answeringTime += took;
    } else {
      ++silent;
      silentTime += took;
    }
  }
  void ShowCount() override {}
  void ShowRecordLimit() override {}
  void DownloadOver() override {}

  // These public totals are read by main once RunListDownload returns.
  int records = 0;
  int rows = 0;
  int silent = 0;
  Clock::duration answeringTime{0};
  Clock::duration silentTime{0};

 private:
  bool query_;
  std::chrono::milliseconds timeout_;
};

int Fail(const std::string& why) {
  std::fprintf(stderr, "bench-master-download: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 1000;
  int silentPercent = 10;
  // Queries default to kQueryTimeout unless --query-timeout gives a positive number of
  // milliseconds.
  std::chrono::milliseconds queryTimeout = kQueryTimeout;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (arg == "--records" && value > 0 && value <= 20000) {
      count = value;
    } else if (arg == "--silent" && value >= 0 && value <= 100) {
      silentPercent = value;
    } else if (arg == "--query-timeout" && value > 0) {
      queryTimeout = std::chrono::milliseconds(value);
    } else {
      return Fail("usage: bench-master-download [--records N] [--silent PERCENT] [--query-timeout MS]");
    }
  }
  // Integer division rounds down. 1000 records at 10 percent give 100 silent servers, but 15
  // records at 10 percent give 1. With at most 20000 records and 100 percent, the product stays at
  // 2,000,000, which fits in an int.
  const int dead = count * silentPercent / 100;

  char folder[] = "/tmp/bench-master-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return Fail("no temporary folder");
  const std::string dir = folder;

  SimProcess sim;
  // The server count and the silent count are passed to tarnwick-sim, and base port 0 is used. The
  // actual ports are then read back from Servers().
  if (!sim.Start(TARNWICK_SIM_BIN, {"--count", std::to_string(count), "--base-port", "0", "--dead",
                                    std::to_string(dead)})) {
    return Fail("tarnwick-sim: " + sim.Error());
  }
  // Silent servers spread through the list, the same way each run.
  std::vector<SimProcess::Server> servers = sim.Servers();
  // The fixed generator seed gives the same shuffled order of the seed file on every run.
  std::shuffle(servers.begin(), servers.end(), std::mt19937(42));
  {
    std::ofstream seed(dir + "/seed.txt");
    for (const auto& server : servers) seed << server.address << ':' << server.port << '\n';
  }
  MasterProcess master;
  if (!master.Start(TARNWICK_MASTER_BIN, {"--port", "0", "--db", dir + "/master.db", "--seed", dir + "/seed.txt"})) {
    return Fail(master.Error());
  }

  // One link serves both downloads in turn: the protocol-only pass first, then the pass with
  // queries.
  auto link = MasterLink::Create(MasterEndpoint{"127.0.0.1", master.Port()});
  QuietStatus status;
  if (RunReconnect(*link, status) != ReconnectOutcome::kReplaced) return Fail("cannot connect to tarnwick-master");

  TimingList bare(false, queryTimeout);
  auto start = Clock::now();
  const DownloadOutcome bareOutcome = RunListDownload(*link, bare);
  const auto bareTime = Clock::now() - start;

  TimingList full(true, queryTimeout);
  start = Clock::now();
  const DownloadOutcome fullOutcome = RunListDownload(*link, full);
  const auto fullTime = Clock::now() - start;

  link->Shutdown(std::chrono::seconds(2));
  master.Stop();
  sim.Stop();
  // Cleanup happens before the outcomes are checked, so the temporary files are removed even when
  // a download fails.
  std::remove((dir + "/seed.txt").c_str());
  std::remove((dir + "/master.db").c_str());
  std::remove((dir + "/master.db-wal").c_str());
  std::remove((dir + "/master.db-shm").c_str());
  ::rmdir(dir.c_str());

  if (bareOutcome != DownloadOutcome::kDone || fullOutcome != DownloadOutcome::kDone) {
    return Fail("a download did not reach #DONE#");
  }
  // Whatever is left after subtracting both query totals is time spent in the exchange and the
  // sink outside the queries.
  const Clock::duration outside = fullTime - full.answeringTime - full.silentTime;
  std::printf("list download of %d records (%d silent) from tarnwick-master, servers on tarnwick-sim\n",
              full.records, dead);
  std::printf("  protocol only, no queries:      %8.3f s  %8.3f ms per record\n", Seconds(bareTime),
              Milliseconds(bareTime) / bare.records);
  std::printf("  with the information queries:  %8.3f s  %8.3f ms per record, %d rows\n", Seconds(fullTime),
              Milliseconds(fullTime) / full.records, full.rows);
  // The per-query averages are printed only when there is at least one query of that kind, which
  // avoids dividing by zero.
  if (full.rows > 0) {
    std::printf("    answering server: %.3f ms per query\n", Milliseconds(full.answeringTime) / full.rows);
  }
  if (full.silent > 0) {
    std::printf("    silent server:    %.3f ms per query (time-out %lld ms)\n",
                Milliseconds(full.silentTime) / full.silent, static_cast<long long>(queryTimeout.count()));
  }
  std::printf("    outside the queries: %.3f ms per record\n", Milliseconds(outside) / full.records);
  // Silent-server waiting is given as a percentage of the whole download with queries.
  std::printf("  share of the download spent waiting on silent servers: %.1f%%\n",
              100.0 * Seconds(full.silentTime) / Seconds(fullTime));
  // A ratio above 1 shows how much longer the download takes once each record triggers an
  // information query.
  std::printf("  ratio with queries / protocol only: %.1f\n", Seconds(fullTime) / Seconds(bareTime));
  return 0;
}
