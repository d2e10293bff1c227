// tarnwick-master and its store, in one run:
// (1) the honest download load on its two stores: SQLite, PostgreSQL with one
//     master, and PostgreSQL with two masters sharing the clients;
// (2) the PostgreSQL database cut off (its connection dropped, new ones left
//     unanswered) for a while, then back: pings and downloads meanwhile,
//     servers added meanwhile stored afterwards, and a SIGTERM during a
//     second outage;
// (3) adds to a list of 100,000 servers: the longest the loop is held, seen
//     as the slowest of pings sent every millisecond, beside the same pings
//     with no add.
// The PostgreSQL parts are skipped, with a line saying so, when PostgreSQL
// cannot start here. Seeded servers are never asked (--recheck-seconds 0):
// their addresses are not ours.
//
// bench-master-store [--seconds N] [--records N] [--outage-seconds N] [--listed N]
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>

#include "bench/bench_master_support.h"
#include "bench/bench_quantile.h"
#include "master/master_protocol.h"
#include "support/pg_cluster.h"
#include "support/tcp_gate.h"
#include "support/udp_fake_server.h"
#include "tools/tarnwick-master/master_process.h"

namespace {

using namespace bench_master;

// Clients downloading at once in each store row; the table header prints this same count.
constexpr int kClients = 4;

// Prints the reason to stderr and returns 1, which main passes on as the exit status.
int Fail(const std::string& why) {
  std::fprintf(stderr, "bench-master-store: %s\n", why.c_str());
  return 1;
}

void Seed(const std::string& path, int count) {
  std::ofstream seed(path);
  // Public addresses that nobody is asked about: re-checks are off.
  for (int i = 1; i <= count; ++i) seed << "11." << (i >> 16) << '.' << ((i >> 8) & 255) << '.' << (i & 255) << '\n';
}

// Reports 127.0.0.1:serverPort to the master, as a game server does.
bool SendAdd(int masterPort, int serverPort) {
  // The add message goes out with one NUL byte appended after it.
  const UniqueFd fd = ConnectLoopback(masterPort);
  const std::string message = AddServerMessage("127.0.0.1", serverPort) + std::string(1, '\0');
  // True only when the socket was made and the whole message went out in one send; a short send
  // counts as a failure. MSG_NOSIGNAL makes a closed peer fail the send instead of raising
  // SIGPIPE.
  return fd.Valid() && ::send(fd.Get(), message.data(), message.size(), MSG_NOSIGNAL) ==
                           static_cast<ssize_t>(message.size());
}

// Downloads again and again from its own thread, timing each. Bounded whatever the clock says.
class Downloader {
 public:
  // The thread starts in the constructor body, after every member exists, so the lambda's use of
  // `this` sees initialised fields. The 1,000,000 cap ends the loop even if Stop is never called.
  Downloader(int port, int records) {
    thread_ = std::thread([this, port, records] {
      for (int n = 0; n < 1'000'000 && !stopping_; ++n) {
        const auto begin = Clock::now();
        const bool done = HonestDownload(port, records);
        // Each result is stored with its start time, in times_ when whole and in failures_
        // otherwise. The lock covers these pushes; the shown caller reads them through Within only
        // after Stop has joined the thread.
        std::lock_guard<std::mutex> guard(mutex_);
        (done ? times_ : failures_).emplace_back(begin, Milliseconds(Clock::now() - begin));
      }
    });
  }
  ~Downloader() { Stop(); }
  // Setting the flag does not cut short the download in progress; join waits for it to finish. A
  // second call, such as the one from the destructor, finds the thread not joinable and does
  // nothing.
  void Stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Of downloads begun within [from, to), the times of whole ones (ms) and how many failed.
  std::pair<std::vector<double>, int> Within(Clock::time_point from, Clock::time_point to) const {
    // Downloads are picked by when they began. A download begun at to − 1 ms that ends well after
    // `to` still counts, with its full time.
    std::vector<double> whole;
    for (const auto& [begin, ms] : times_) {
      if (begin >= from && begin < to) whole.push_back(ms);
    }
    int failed = 0;
    for (const auto& [begin, ms] : failures_) failed += begin >= from && begin < to ? 1 : 0;
    return {whole, failed};
  }

 private:
  std::vector<std::pair<Clock::time_point, double>> times_;
  std::vector<std::pair<Clock::time_point, double>> failures_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::thread thread_;
};

// The -1 defaults mark figures not yet measured; they stay -1 when a step never ran.
struct OutageFigures {
  std::string skipped;  // why it could not run
  std::vector<double> pings;
  int pingsLost = 0;
  std::vector<double> downloads;
  int downloadsFailed = 0;
  int added = 0;
  int stored = 0;
  double storedAfterReturn = -1;  // s from the database's return to the last add stored
  int outageLogged = 0;  // log lines saying the store went away
  int returnLogged = 0;
  // Seconds from sending SIGTERM until Stop returned.
  double stopSeconds = -1;
  int stopStatus = -1;
};

// The master reaches PostgreSQL only through the TcpGate, so cutting the gate cuts the database
// off while the master itself keeps running. Pings and downloads run for 1 s before the cut, then
// throughout the outage.
OutageFigures Outage(PgCluster& cluster, const std::string& dir, int records, int outageSeconds) {
  OutageFigures figures;
  if (!cluster.CreateDatabase("outage")) {
    figures.skipped = "no database";
    return figures;
  }
  // The gate listens on its own port and forwards to the cluster; the master's URI below points at
  // gate.Port(), not at the cluster.
  TcpGate gate(cluster.Port());
  MasterProcess master;
  if (!master.Start(TARNWICK_MASTER_BIN, {"--port", "0", "--db", cluster.Uri("outage", gate.Port()), "--seed",
                                          dir + "/seed.txt", "--recheck-seconds", "0", "--verify-timeout", "300",
                                          "--add-burst", "1000"},
                    std::chrono::seconds(60))) {
    figures.skipped = master.Error();
    return figures;
  }
  constexpr int kAdds = 10;
  std::vector<std::unique_ptr<UdpFakeServer>> servers;
  for (int i = 0; i < kAdds; ++i) servers.push_back(std::make_unique<UdpFakeServer>());
  {
    Pinger pinger(master.Port(), std::chrono::milliseconds(10));
    Downloader downloader(master.Port(), records);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto cut = Clock::now();
    gate.Cut();
    // Adds spread over the outage.
    for (int i = 0; i < kAdds; ++i) {
      // The division acts on whole seconds. With outageSeconds = 30 the adds go at 0, 3, …, 27 s.
      // With 5 they go at 0, 0, 1, 1, 2, 2, 3, 3, 4, 4 s.
      std::this_thread::sleep_until(cut + std::chrono::seconds(outageSeconds) * i / kAdds);
      figures.added += SendAdd(master.Port(), servers[static_cast<std::size_t>(i)]->Port()) ? 1 : 0;
    }
    std::this_thread::sleep_until(cut + std::chrono::seconds(outageSeconds));
    const auto back = Clock::now();
    gate.Restore();
    // Each server gets up to 60 s to show its "added" line, one after another. storedAfterReturn
    // therefore includes any time spent waiting on servers that never appear.
    for (const auto& server : servers) {
      if (master.WaitForLog("added 127.0.0.1:" + std::to_string(server->Port()), std::chrono::seconds(60))) {
        ++figures.stored;
      }
    }
    figures.storedAfterReturn = Seconds(Clock::now() - back);
    pinger.Stop();
    downloader.Stop();
    // Only pings and downloads begun between the cut and the restore count toward the outage
    // figures.
    figures.pings = pinger.RoundTrips(cut, back);
    figures.pingsLost = pinger.Lost();
    std::tie(figures.downloads, figures.downloadsFailed) = downloader.Within(cut, back);
    figures.outageLogged = master.CountLines("the store cannot be reached");
    // The return line is given 10 s beyond the wait for the stored servers.
    figures.returnLogged = master.WaitForLog("the store is back", std::chrono::seconds(10)) ? 1 : 0;
  }
  // A second outage, ended by SIGTERM while a server waits to be stored.
  UdpFakeServer waiting;
  // The second cut begins after the pinger and downloader have gone out of scope. The wait's
  // result is ignored, so the SIGTERM step runs even if the second outage line never shows.
  gate.Cut();
  master.WaitForLog("the store cannot be reached", std::chrono::seconds(20), 2);
  // This add arrives while the store is unreachable. The 1 s pause lets the master hold the server
  // before the timed SIGTERM.
  SendAdd(master.Port(), waiting.Port());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto asked = Clock::now();
  figures.stopStatus = master.Stop(SIGTERM, std::chrono::seconds(30));
  figures.stopSeconds = Seconds(Clock::now() - asked);
  return figures;
}

struct StallFigures {
  std::string skipped;
  int listed = 0;
  int added = 0;
  std::vector<double> quiet;   // pings with no add
  std::vector<double> adding;  // pings while adds come
};

// Runs on SQLite with `listed` seeded servers and re-checks off. The 120 s start timeout leaves
// room to load a large seed.
StallFigures AddStall(const std::string& dir, int listed) {
  StallFigures figures;
  figures.listed = listed;
  Seed(dir + "/many.txt", listed);
  MasterProcess master;
  if (!master.Start(TARNWICK_MASTER_BIN, {"--port", "0", "--db", dir + "/many.db", "--seed", dir + "/many.txt",
                                          "--recheck-seconds", "0", "--verify-timeout", "300",
                                          "--add-burst", "1000"},
                    std::chrono::seconds(120))) {
    figures.skipped = master.Error();
    return figures;
  }
  constexpr int kAdds = 20;
  std::vector<std::unique_ptr<UdpFakeServer>> servers;
  for (int i = 0; i < kAdds; ++i) servers.push_back(std::make_unique<UdpFakeServer>());
  // One ping per millisecond. The 2 s sleep gives a baseline of pings before any add.
  Pinger pinger(master.Port(), std::chrono::milliseconds(1));
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto addsBegin = Clock::now();
  // Adds go one at a time, each waiting up to 10 s for its log line, so no two adds overlap.
  for (const auto& server : servers) {
    SendAdd(master.Port(), server->Port());
    if (master.WaitForLog("added 127.0.0.1:" + std::to_string(server->Port()), std::chrono::seconds(10))) {
      ++figures.added;
    }
  }
  // The 100 ms after the last add stays in the adding window, so a stall that follows the last log
  // line is still caught.
  const auto addsEnd = Clock::now() + std::chrono::milliseconds(100);
  std::this_thread::sleep_until(addsEnd);
  pinger.Stop();
  figures.quiet = pinger.RoundTrips(start, addsBegin);
  figures.adding = pinger.RoundTrips(addsBegin, addsEnd);
  master.Stop();
  for (const char* name : {"/many.txt", "/many.db", "/many.db-wal", "/many.db-shm"}) std::remove((dir + name).c_str());
  return figures;
}

}  // namespace

// Options come in name–value pairs, and a trailing lone argument is ignored. A non-number reads as
// 0 through atoi, fails every range check and prints the usage.
int main(int argc, char** argv) {
  int seconds = 5;
  int records = 200;
  int outageSeconds = 30;
  int listed = 100000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (arg == "--seconds" && value >= 1 && value <= 60) {
      seconds = value;
    } else if (arg == "--records" && value > 0 && value <= 10000) {
      records = value;
    } else if (arg == "--outage-seconds" && value >= 1 && value <= 600) {
      outageSeconds = value;
    } else if (arg == "--listed" && value > 0 && value <= 1000000) {
      listed = value;
    } else {
      return Fail("usage: bench-master-store [--seconds N] [--records N] [--outage-seconds N] [--listed N]");
    }
  }
  RaiseDescriptorLimit();

  char folder[] = "/tmp/bench-master-store-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return Fail("no temporary folder");
  const std::string dir = folder;
  // This seed of `records` addresses serves the outage test and every store row.
  Seed(dir + "/seed.txt", records);

  // The add-stall test runs first and needs no PostgreSQL; if it cannot start, the whole run
  // fails.
  const StallFigures stall = AddStall(dir, listed);
  if (!stall.skipped.empty()) return Fail(stall.skipped);
  std::printf("tarnwick-master adding to a list of %d servers: %d adds, a ping every millisecond\n", stall.listed,
              stall.added);
  std::printf("  %-22s %8s %8s %8s %8s\n", "pings", "count", "p50 ms", "p99 ms", "max ms");
  // Pointers into stall keep the pairs from copying the ping vectors.
  for (const auto& [name, pings] : {std::make_pair("with no add", &stall.quiet), std::make_pair("while adding", &stall.adding)}) {
    std::printf("  %-22s %8zu %8.2f %8.2f %8.2f\n", name, pings->size(), Quantile(*pings, 0.5), Quantile(*pings, 0.99),
                Quantile(*pings, 1.0));
  }
  // The quantile at 1.0 is the slowest ping while adding, which is the figure compared with the 10
  // ms goal.
  std::printf("  the loop's longest stall while adding (goal 10 ms): at most %.2f ms\n\n", Quantile(stall.adding, 1.0));

  PgCluster cluster;
  // When PostgreSQL cannot start, the run ends here with status 0. That skips the outage test and
  // every store row, the SQLite one included.
  if (!cluster.Start()) {
    std::printf("tarnwick-master on PostgreSQL: skipped, PostgreSQL cannot start here (%s)\n",
                cluster.Error().c_str());
    return 0;
  }
  const OutageFigures outage = Outage(cluster, dir, records, outageSeconds);
  if (!outage.skipped.empty()) return Fail(outage.skipped);
  std::printf("tarnwick-master with its PostgreSQL database cut off for %d s (%d records listed)\n", outageSeconds,
              records);
  std::printf("  pings meanwhile:     %zu answered, p99 %.2f ms, max %.2f ms, %d lost (goal: all, p99 <= 50 ms)\n",
              outage.pings.size(), Quantile(outage.pings, 0.99), Quantile(outage.pings, 1.0), outage.pingsLost);
  std::printf("  downloads meanwhile: %zu whole, p99 %.2f ms, max %.2f ms, %d failed\n", outage.downloads.size(),
              Quantile(outage.downloads, 0.99), Quantile(outage.downloads, 1.0), outage.downloadsFailed);
  std::printf("  servers added meanwhile: %d sent, %d stored within %.1f s of the database's return\n", outage.added,
              outage.stored, outage.storedAfterReturn);
  std::printf("  log lines: the outage %d, its end %d\n", outage.outageLogged, outage.returnLogged);
  std::printf("  SIGTERM during a second outage: exit status %d after %.2f s (goal <= 2 s)\n\n", outage.stopStatus,
              outage.stopSeconds);

  const auto length = std::chrono::seconds(seconds);
  struct Row {
    const char* name;
    HonestFigures figures;
  };
  std::vector<Row> rows;
  {
    MasterProcess sqlite;
    if (!sqlite.Start(TARNWICK_MASTER_BIN, {"--port", "0", "--db", dir + "/master.db", "--seed", dir + "/seed.txt",
                                            "--recheck-seconds", "0"})) {
      return Fail(sqlite.Error());
    }
    // Each master lives in its own block, so the SQLite master object is destroyed before the
    // PostgreSQL masters start.
    rows.push_back({"SQLite, one master", HonestLoad({sqlite.Port()}, records, kClients, length)});
  }
  {
    MasterProcess first;
    MasterProcess second;
    // Only the first master is seeded, and both use the same database URI. The second lists
    // whatever the first stored there.
    if (!first.Start(TARNWICK_MASTER_BIN, {"--port", "0", "--db", cluster.Uri(), "--seed", dir + "/seed.txt",
                                           "--recheck-seconds", "0"}) ||
        !second.Start(TARNWICK_MASTER_BIN, {"--port", "0", "--db", cluster.Uri(), "--recheck-seconds", "0"})) {
      return Fail(first.Error() + second.Error());
    }
    rows.push_back({"PostgreSQL, one master", HonestLoad({first.Port()}, records, kClients, length)});
    // Passing both ports lets HonestLoad share its clients between the two masters.
    rows.push_back(
        {"PostgreSQL, two masters", HonestLoad({first.Port(), second.Port()}, records, kClients, length)});
  }
  for (const char* name : {"/seed.txt", "/master.db", "/master.db-wal", "/master.db-shm"}) {
    std::remove((dir + name).c_str());
  }
  ::rmdir(dir.c_str());

  std::printf("tarnwick-master on its stores: %d clients downloading a list of %d records, %d s each\n", kClients,
              records, seconds);
  std::printf("  %-26s %12s %10s %7s %11s\n", "store", "downloads/s", "worst ms", "failed", "vs SQLite");
  for (const Row& row : rows) {
    // Each row's rate is shown against the first row, SQLite. The 1e-9 floor keeps a row with no
    // downloads from dividing by zero.
    std::printf("  %-26s %12.1f %10.1f %7d %11.2f\n", row.name, row.figures.PerSecond(),
                Milliseconds(row.figures.worst), row.figures.failed,
                row.figures.PerSecond() / std::max(rows.front().figures.PerSecond(), 1e-9));
  }
  return 0;
}
