// What the query benchmarks share: quantiles and a simulator that must start.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/tarnwick-sim/sim_process.h"

// The q-quantile (0..1) of values, by nearest rank.
inline double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(rank, values.size() - 1)];
}

// Starts tarnwick-sim with the servers of file (its text), or ends the benchmark.
inline void StartSim(SimProcess& sim, const std::string& file) {
  if (!sim.StartWithFile(TARNWICK_SIM_BIN, file)) {
    std::fprintf(stderr, "cannot start tarnwick-sim: %s\n", sim.Error().c_str());
    std::exit(1);
  }
}
