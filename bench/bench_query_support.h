// What the query benchmarks share: quantiles and a simulator that must start.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_quantile.h"
#include "tools/tarnwick-sim/sim_process.h"

// Starts tarnwick-sim with the servers of file (its text), or ends the benchmark.
inline void StartSim(SimProcess& sim, const std::string& file) {
  if (!sim.StartWithFile(TARNWICK_SIM_BIN, file)) {
    std::fprintf(stderr, "cannot start tarnwick-sim: %s\n", sim.Error().c_str());
    std::exit(1);
  }
}
