// The honest download load against tarnwick-master on its two stores: SQLite,
// PostgreSQL with one master, and PostgreSQL with two masters sharing the
// clients, side by side in one run. Skipped, with a line saying so, when
// PostgreSQL cannot start here.
//
// bench-master-store [--seconds N] [--records N]
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "bench/bench_master_support.h"
#include "support/pg_cluster.h"
#include "tools/tarnwick-master/master_process.h"

namespace {

using namespace bench_master;

constexpr int kClients = 4;

int Fail(const std::string& why) {
  std::fprintf(stderr, "bench-master-store: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 5;
  int records = 200;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (arg == "--seconds" && value >= 1 && value <= 60) {
      seconds = value;
    } else if (arg == "--records" && value > 0 && value <= 10000) {
      records = value;
    } else {
      return Fail("usage: bench-master-store [--seconds N] [--records N]");
    }
  }
  PgCluster cluster;
  if (!cluster.Start()) {
    std::printf("tarnwick-master on PostgreSQL: skipped, PostgreSQL cannot start here (%s)\n",
                cluster.Error().c_str());
    return 0;
  }

  char folder[] = "/tmp/bench-master-store-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return Fail("no temporary folder");
  const std::string dir = folder;
  {
    std::ofstream seed(dir + "/seed.txt");
    for (int i = 1; i <= records; ++i) seed << "8.8." << (i >> 8) << '.' << (i & 255) << '\n';
  }
  const auto length = std::chrono::seconds(seconds);
  struct Row {
    const char* name;
    HonestFigures figures;
  };
  std::vector<Row> rows;
  {
    MasterProcess sqlite;
    if (!sqlite.Start(TARNWICK_MASTER_BIN,
                      {"--port", "0", "--db", dir + "/master.db", "--seed", dir + "/seed.txt"})) {
      return Fail(sqlite.Error());
    }
    rows.push_back({"SQLite, one master", HonestLoad({sqlite.Port()}, records, kClients, length)});
  }
  {
    MasterProcess first;
    MasterProcess second;
    if (!first.Start(TARNWICK_MASTER_BIN, {"--port", "0", "--db", cluster.Uri(), "--seed", dir + "/seed.txt"}) ||
        !second.Start(TARNWICK_MASTER_BIN, {"--port", "0", "--db", cluster.Uri()})) {
      return Fail(first.Error() + second.Error());
    }
    rows.push_back({"PostgreSQL, one master", HonestLoad({first.Port()}, records, kClients, length)});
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
    std::printf("  %-26s %12.1f %10.1f %7d %11.2f\n", row.name, row.figures.PerSecond(),
                Milliseconds(row.figures.worst), row.figures.failed,
                row.figures.PerSecond() / std::max(rows.front().figures.PerSecond(), 1e-9));
  }
  return 0;
}
