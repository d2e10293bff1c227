// How closely the shown ping follows a server's real delay: tarnwick-sim
// servers answering after 0, 5 and 50 ms, queried one after another.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_query_support.h"
#include "query/server_query.h"
#include "tools/tarnwick-sim/sim_process.h"

int main() {
  const int delays[] = {0, 5, 50};
  std::string file;
  for (int d : delays) {
    file += "[server]\nname = delay " + std::to_string(d) + "\ndelay_ms = " + std::to_string(d) + "\n";
  }
  SimProcess sim;
  StartSim(sim, file);

  constexpr int kQueries = 200;
  std::printf("pingMs minus the server's delay, %d queries per server (milliseconds)\n", kQueries);
  std::printf("%8s %10s %10s %10s %10s %8s\n", "delay", "median", "p10", "p90", "max", "failed");
  for (std::size_t i = 0; i < sim.Servers().size(); ++i) {
    const int port = sim.Servers()[i].port;
    std::vector<double> excess;
    int failed = 0;
    // A few queries first so that the caches are warm.
    for (int k = 0; k < 5; ++k) {
      ServerInfo warm;
      QueryServerInfo("127.0.0.1", port, warm);
    }
    for (int k = 0; k < kQueries; ++k) {
      ServerInfo info;
      if (QueryServerInfo("127.0.0.1", port, info) != 0) {
        ++failed;
        continue;
      }
      excess.push_back(info.pingMs - delays[i]);
    }
    std::printf("%8d %10.3f %10.3f %10.3f %10.3f %8d\n", delays[i], Quantile(excess, 0.5),
                Quantile(excess, 0.1), Quantile(excess, 0.9), Quantile(excess, 1.0), failed);
  }
  return 0;
}
