// tarnwick-master serving many list downloads at once: clients that each run
// the client's own download exchange (without game server queries) against
// the same master, next to one client alone.
//
// bench-master-clients [--clients N] [--records N]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_master_support.h"
#include "master/master_exchanges.h"
#include "tools/tarnwick-master/master_process.h"

namespace {

using bench_master::Clock;
using bench_master::CountingList;
using bench_master::Milliseconds;
using bench_master::QuietStatus;

struct Run {
  Clock::duration took{0};
  int records = 0;
  bool done = false;
};

// Returns a default Run (not done, zero records, zero time) when the reconnect does not end in
// kReplaced. The clock starts only after the reconnect, so took covers the list download alone,
// not the connection setup. Shutdown waits at most one second.
Run Download(int port) {
  Run run;
  auto link = MasterLink::Create(MasterEndpoint{"127.0.0.1", port});
  QuietStatus status;
  if (RunReconnect(*link, status) != ReconnectOutcome::kReplaced) return run;
  CountingList list;
  const auto start = Clock::now();
  run.done = RunListDownload(*link, list) == DownloadOutcome::kDone;
  run.took = Clock::now() - start;
  run.records = list.records;
  link->Shutdown(std::chrono::seconds(1));
  return run;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "bench-master-clients: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int clients = 50;
  int count = 1000;
  // Arguments are read in pairs, so a lone trailing argument is ignored. atoi gives 0 for a
  // non-number, which the greater-than-zero checks then reject as a usage error.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (arg == "--clients" && value > 0 && value <= 500) {
      clients = value;
    } else if (arg == "--records" && value > 0 && value <= 100000) {
      count = value;
    } else {
      return Fail("usage: bench-master-clients [--clients N] [--records N]");
    }
  }

  // mkdtemp rewrites the XXXXXX in place, so the name must be a writable array and not a string
  // literal.
  char folder[] = "/tmp/bench-master-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return Fail("no temporary folder");
  const std::string dir = folder;
  {
    std::ofstream seed(dir + "/seed.txt");
    for (int i = 1; i <= count; ++i) seed << "10." << (i >> 16) << '.' << ((i >> 8) & 255) << '.' << (i & 255) << '\n';
  }
  MasterProcess master;
  // Browsers on as many machines; here they all come from 127.0.0.1.
  // Seeded addresses are not ours to ask: no re-checks.
  if (!master.Start(TARNWICK_MASTER_BIN, {"--port", "0", "--db", dir + "/master.db", "--seed", dir + "/seed.txt",
                                          "--max-per-address", std::to_string(clients + 1), "--recheck-seconds", "0"})) {
    return Fail(master.Error());
  }

  // The lone download runs before any thread starts, so its time is taken with no competing
  // clients.
  const Run alone = Download(master.Port());
  std::vector<Run> runs(static_cast<std::size_t>(clients));
  const auto start = Clock::now();
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
      // Each thread writes only its own slot of runs, which is sized up front, so no lock is
      // needed. The port is captured by value.
      threads.emplace_back([&runs, i, port = master.Port()] { runs[static_cast<std::size_t>(i)] = Download(port); });
    }
    for (std::thread& thread : threads) thread.join();
  }
  // Wall time spans from before the first thread is created until the last join.
  const auto wall = Clock::now() - start;

  master.Stop();
  // Removal results are ignored, and rmdir only succeeds if nothing else was left in the folder.
  for (const char* name : {"/seed.txt", "/master.db", "/master.db-wal", "/master.db-shm"}) {
    std::remove((dir + name).c_str());
  }
  ::rmdir(dir.c_str());

  int complete = 0;
  long long records = 0;
  std::vector<double> times;
  for (const Run& run : runs) {
    // A run counts as complete only if it reached kDone and also received exactly the seeded
    // number of records.
    if (run.done && run.records == count) ++complete;
    records += run.records;
    times.push_back(Milliseconds(run.took));
  }
  std::sort(times.begin(), times.end());
  // clients is at least 1, so once this check passes, times is non-empty and front, back and the
  // median index are valid.
  if (!alone.done || complete != clients) return Fail("not every download reached #DONE# with every record");

  std::printf("tarnwick-master, list of %d records, %d clients downloading at once\n", count, clients);
  std::printf("  one client alone:   %9.1f ms  (%.1f us per record)\n", Milliseconds(alone.took),
              1000.0 * Milliseconds(alone.took) / count);
  std::printf("  %d at once, wall:   %9.1f ms  (%.0f records/s in all)\n", clients, Milliseconds(wall),
              static_cast<double>(records) / std::chrono::duration<double>(wall).count());
  // For an even count this takes the upper of the two middle values, for example index 25 of 50.
  std::printf("  per client: min %.1f ms, median %.1f ms, max %.1f ms\n", times.front(), times[times.size() / 2],
              times.back());
  std::printf("  ratio wall of %d at once / one alone: %.1f\n", clients, Milliseconds(wall) / Milliseconds(alone.took));
  return 0;
}
