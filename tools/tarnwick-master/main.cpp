// tarnwick-master: a reference master server for Tarnwick.
#include <pthread.h>
#include <sys/signalfd.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "query/server_query.h"
#include "tools/tarnwick-master/add_request.h"
#include "tools/tarnwick-master/master_server.h"
#include "tools/tarnwick-master/metrics_endpoint.h"
#include "tools/tarnwick-master/postgres_store.h"
#include "tools/tarnwick-master/server_store.h"
#include "tools/tarnwick-master/socket_address.h"
#include "util/unique_fd.h"

namespace {

// Printed to stdout by --help and to stderr by Usage. The ranges it names match the Number checks
// in main and must be changed along with them.
const char kUsage[] =
    "usage: tarnwick-master [--port 6612] [--bind 127.0.0.1] [--db PATH|postgresql://...]\n"
    "                       [--protocol-version TEXT] [--seed FILE] [--idle-timeout SECONDS]\n"
    "                       [--verify-timeout MS] [--max-clients 512] [--max-per-address 8]\n"
    "                       [--message-seconds 10] [--add-burst 5] [--adds-per-minute 10]\n"
    "                       [--allow-private] [--log-summary-seconds 60] [--log-messages]\n"
    "                       [--steam-port PORT] [--steam-limit 30]\n"
    "                       [--steam-replies-per-second 2000] [--recheck-seconds 300]\n"
    "                       [--expire-hours 24] [--metrics-port PORT]\n"
    "                       [--metrics-bind 127.0.0.1] [--check]\n"
    "       tarnwick-master --help|--version\n"
    "\n"
    "Serves the Tarnwick master protocol over TCP. Servers live in an SQLite database\n"
    "(default $XDG_DATA_HOME/tarnwick/master.db) or, with --db postgresql://..., in a\n"
    "PostgreSQL database that several masters share. --seed adds the HOST[:PORT] lines\n"
    "of FILE to it. A reported server is listed once it answers the information query.\n"
    "Logs to standard error; stops on SIGINT or SIGTERM. --port 0 takes any free port.\n"
    "--check reads the options, opens the store (creating it when missing) and reads\n"
    "the seed file, then exits: 0 when the master could start with them, 1 if not.\n"
    "--protocol-version TEXT is what the master answers a client's version request\n"
    "(default 1). --version followed by a TEXT that does not begin with - means the\n"
    "same; --version alone, or followed by an option, prints the program's version\n"
    "and exits 0, as --help prints this text.\n"
    "\n"
    "Limits: --max-clients connections in all (when full, the one idle longest is\n"
    "dropped for a new one); --max-per-address from one address; a message must end\n"
    "within --message-seconds of its first byte; each address may send --add-burst\n"
    "add messages at once and --adds-per-minute on average. Reported servers in\n"
    "private ranges (10/8, 100.64/10, 169.254/16, 172.16/12, 192.168/16) are refused\n"
    "unless --allow-private is given. Repeated events of one kind from one address\n"
    "are logged once and summarised every --log-summary-seconds.\n"
    "--log-messages logs every message received, with the client's address.\n"
    "\n"
    "--steam-port also answers the Steam master protocol over UDP on that port (0: any\n"
    "free port), from the same list: 231 servers a reply in the order of their\n"
    "addresses, region ignored, the filters \\gamedir\\ \\map\\ \\empty\\1 \\full\\1\n"
    "\\noplayers\\1 \\dedicated\\1 (or \\type\\d) \\appid\\ \\name_match\\ (with * wildcards)\n"
    "\\nand\\ \\nor\\ (at most 32 conditions, patterns of 64 characters; other\n"
    "requests are dropped), and at most --steam-limit replies a minute to one address\n"
    "(0: no limit) and --steam-replies-per-second to all together (0: no limit),\n"
    "so that forged source addresses cannot turn the master on anyone. The filters\n"
    "read what the checks of each server learned: listed servers are asked again\n"
    "every --recheck-seconds (0: never), spread over that time, those with no facts\n"
    "yet at once, and a server that has failed every check for --expire-hours (a\n"
    "decimal number) leaves the list.\n"
    "\n"
    "--metrics-port serves Prometheus metrics over HTTP, GET /metrics, on that port\n"
    "(0: any free port) of the address --metrics-bind names (default 127.0.0.1:\n"
    "the counters are for the operator, not for the internet).\n";

// 2 is the status for every bad option, apart from 0 for --help and --version and 1 for failures
// at start.
int Usage(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "tarnwick-master: %s\n", problem.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

// Parses the whole text in base 10 into [low, high]. Empty text, trailing characters such as
// "10s", out-of-range values and strtoll overflow (via errno) all fail. A null text also fails, so
// an option with no value after it reports its usage.
bool Number(const char* text, long long low, long long high, long long& value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text, &end, 10);
  return errno == 0 && *end == '\0' && value >= low && value <= high;
}

// A decimal number of hours, as whole seconds (at least one).
std::optional<std::chrono::seconds> Hours(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double hours = std::strtod(text, &end);
  // The negated test also rejects NaN. Examples: "0.001" gives 3.6 s, rounded to 4 s, and "24"
  // gives 86400 s.
  if (errno != 0 || *end != '\0' || !(hours >= 0.001 && hours <= 8760)) return std::nullopt;
  return std::chrono::seconds(static_cast<long long>(hours * 3600.0 + 0.5));
}

// Creates each missing folder of path's parent, private to the user.
void MakeParents(const std::string& path) {
  // The search starts at index 1, so a leading '/' does not call mkdir on an empty path. For
  // "/a/b/c.db" it makes "/a" and "/a/b". Errors, such as for folders that already exist, are
  // ignored, and a bare file name makes nothing.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), 0700);
  }
}

std::string DefaultDatabase() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // Only absolute values are used. Otherwise the database is a file in the working directory.
  if (data != nullptr && data[0] == '/') return std::string(data) + "/tarnwick/master.db";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share/tarnwick/master.db";
  return "tarnwick-master.db";
}

bool LoadSeed(const std::string& file, ServerStore& store) {
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "tarnwick-master: cannot read %s: %s\n", file.c_str(), std::strerror(errno));
    return false;
  }
  std::vector<ServerAddress> servers;
  std::string line;
  int number = 0;
  // Blank and '#' lines give no value and an empty problem, so they are skipped silently. Other
  // bad lines are logged with their line number and skipped, without stopping the load.
  while (std::getline(in, line)) {
    ++number;
    std::string problem;
    if (auto server = ParseSeedLine(line, problem)) {
      servers.push_back(*server);
    } else if (!problem.empty()) {
      LogLine("seed " + file + ":" + std::to_string(number) + " ignored: " + problem);
    }
  }
  // Every parsed line goes to the store in one AddAll call. A negative result is a store failure
  // that stops start-up; otherwise it counts the servers that were new.
  const int added = store.AddAll(servers);
  if (added < 0) {
    LogLine("could not store the seed: " + store.LastError());
    return false;
  }
  LogLine("seed " + file + ": " + std::to_string(servers.size()) + " servers, " + std::to_string(added) + " new");
  return true;
}

void SayCannotOpen(const std::string& database, const std::string& why) {
  // The address may hold a password: name only the kind of store.
  std::fprintf(stderr, "tarnwick-master: cannot open %s: %s\n",
               IsPostgresUri(database) ? "the PostgreSQL database" : database.c_str(), why.c_str());
}

// The store, its folder made first for a file; nothing, with the reason said, when it cannot be opened.
std::unique_ptr<ServerStore> OpenStore(const std::string& database) {
  // A PostgreSQL address is not a file path, so folders are made only for a file store.
  if (!IsPostgresUri(database)) MakeParents(database);
  std::string error;
  std::unique_ptr<ServerStore> store = OpenServerStore(database, error);
  if (!store) SayCannotOpen(database, error);
  return store;
}

// What --check does: everything start-up does short of taking the ports (a
// master may be serving on them) and of changing the list.
int Check(const MasterServerOptions& options, const std::string& database, const std::string& seed) {
  std::string error;
  // Fails with BindAddress's reason when the --bind text and --port do not form an address.
  if (!BindAddress(options.bind, options.port, error)) {
    std::fprintf(stderr, "tarnwick-master: %s\n", error.c_str());
    return 1;
  }
  const std::unique_ptr<ServerStore> store = OpenStore(database);
  if (!store) return 1;
  // ListVersion is read so that a store that opens but cannot be queried also fails the check.
  if (store->ListVersion() < 0) {
    SayCannotOpen(database, store->LastError());
    return 1;
  }
  if (!seed.empty()) {
    // The seed file is only opened here, not parsed, so bad lines inside it are reported only by
    // LoadSeed at a real start.
    std::ifstream in(seed);
    if (!in) {
      std::fprintf(stderr, "tarnwick-master: cannot read %s: %s\n", seed.c_str(), std::strerror(errno));
      return 1;
    }
  }
  std::fprintf(stderr, "tarnwick-master: the options and the store are usable\n");
  return 0;
}

}  // namespace

// Exits 0 for help and version, 2 for a bad option, and 1 when the check, store, seed, listener or
// metrics endpoint fails; otherwise it returns Run's status.
int main(int argc, char** argv) {
  MasterServerOptions options;
  std::string database = DefaultDatabase();
  std::string seed;
  bool checkOnly = false;
  // 0 is a real value (any free port), which is why "no endpoint" is -1.
  int metricsPort = -1;  // no endpoint
  std::string metricsBind = "127.0.0.1";
  bool metricsBindGiven = false;
  // Each option takes the next argument as its value, so the loop steps by two. Flag options
  // decrement i to make the step one. A repeated option overrides the earlier one, and --help
  // exits as soon as the loop reaches it.
  for (int i = 1; i < argc; i += 2) {
    const std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    long long value = 0;
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--log-messages") {
      options.logMessages = true;
      --i;  // takes no value
    } else if (arg == "--check") {
      checkOnly = true;
      --i;
    } else if (arg == "--allow-private") {
      options.allowPrivate = true;
      --i;
    } else if (arg == "--port") {
      if (!Number(next, 0, 65535, value)) return Usage("--port needs a port from 0 to 65535");
      options.port = static_cast<int>(value);
    } else if (arg == "--bind") {
      if (next == nullptr) return Usage("--bind needs an IPv4 address");
      options.bind = next;
    } else if (arg == "--db") {
      if (next == nullptr || *next == '\0') return Usage("--db needs a path or a postgresql:// address");
      database = next;
    } else if (arg == "--version" && (next == nullptr || next[0] == '-')) {
      // Alone, the program's version; with a text, the older name of --protocol-version.
      std::fputs("tarnwick-master " TARNWICK_VERSION "\n", stdout);
      return 0;
    } else if (arg == "--protocol-version" || arg == "--version") {
      if (next == nullptr) return Usage(arg + " needs a text");
      if (std::strlen(next) > 1023) return Usage(arg + " text is longer than 1023 characters");
      options.version = next;
    } else if (arg == "--seed") {
      if (next == nullptr) return Usage("--seed needs a file");
      seed = next;
    } else if (arg == "--idle-timeout") {
      if (!Number(next, 1, 86400, value)) return Usage("--idle-timeout needs seconds from 1 to 86400");
      options.idleTimeout = std::chrono::seconds(value);
    } else if (arg == "--verify-timeout") {
      if (!Number(next, 1, 60000, value)) return Usage("--verify-timeout needs milliseconds from 1 to 60000");
      options.verifyTimeout = std::chrono::milliseconds(value);
    } else if (arg == "--max-clients") {
      if (!Number(next, 1, 100000, value)) return Usage("--max-clients needs a number from 1 to 100000");
      options.maxClients = static_cast<std::size_t>(value);
    } else if (arg == "--max-per-address") {
      if (!Number(next, 1, 100000, value)) return Usage("--max-per-address needs a number from 1 to 100000");
      options.perAddress.maxConnections = static_cast<int>(value);
    } else if (arg == "--message-seconds") {
      if (!Number(next, 1, 3600, value)) return Usage("--message-seconds needs seconds from 1 to 3600");
      options.messageTimeout = std::chrono::seconds(value);
    } else if (arg == "--add-burst") {
      if (!Number(next, 1, 100000, value)) return Usage("--add-burst needs a number from 1 to 100000");
      // Burst and rate are read as whole numbers but stored as doubles for the token bucket.
      options.perAddress.addBurst = static_cast<double>(value);
    } else if (arg == "--adds-per-minute") {
      if (!Number(next, 1, 1000000, value)) return Usage("--adds-per-minute needs a number from 1 to 1000000");
      options.perAddress.addsPerMinute = static_cast<double>(value);
    } else if (arg == "--steam-port") {
      if (!Number(next, 0, 65535, value)) return Usage("--steam-port needs a port from 0 to 65535");
      options.steam.port = static_cast<int>(value);
    } else if (arg == "--steam-limit") {
      if (!Number(next, 0, 1000000, value)) return Usage("--steam-limit needs a number from 0 to 1000000");
      options.steam.repliesPerMinute = static_cast<int>(value);
    } else if (arg == "--steam-replies-per-second") {
      if (!Number(next, 0, 1000000, value)) {
        return Usage("--steam-replies-per-second needs a number from 0 to 1000000");
      }
      options.steam.repliesPerSecond = static_cast<int>(value);
    } else if (arg == "--recheck-seconds") {
      if (!Number(next, 0, 7 * 86400, value)) return Usage("--recheck-seconds needs seconds from 0 to 604800");
      options.recheck.period = std::chrono::seconds(value);
    } else if (arg == "--expire-hours") {
      const auto hours = Hours(next);
      if (!hours) return Usage("--expire-hours needs hours from 0.001 to 8760");
      options.recheck.expireAfter = *hours;
    } else if (arg == "--metrics-port") {
      if (!Number(next, 0, 65535, value)) return Usage("--metrics-port needs a port from 0 to 65535");
      metricsPort = static_cast<int>(value);
    } else if (arg == "--metrics-bind") {
      std::string ignored;
      // The address is checked with port 0 and the result discarded, so a bad --metrics-bind fails
      // here with usage rather than at start.
      if (next == nullptr || !BindAddress(next, 0, ignored)) return Usage("--metrics-bind needs an IPv4 address");
      metricsBind = next;
      metricsBindGiven = true;
    } else if (arg == "--log-summary-seconds") {
      if (!Number(next, 1, 86400, value)) return Usage("--log-summary-seconds needs seconds from 1 to 86400");
      options.logSummaryPeriod = std::chrono::seconds(value);
    } else {
      return Usage("unknown option " + arg);
    }
  }
  // An address alone would serve nothing, which the operator did not mean.
  if (metricsBindGiven && metricsPort < 0) return Usage("--metrics-bind needs --metrics-port");

  // --check returns before the signal setup, the seed load and any listening socket.
  if (checkOnly) return Check(options, database, seed);

  // Signals are read from a descriptor by the loop; every thread started
  // from here on inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Blocked signals stay pending for the signalfd, instead of taking the default action that ends
  // the process.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A write to a peer that has gone away then fails with EPIPE instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  // The descriptor is non-blocking and closed on exec, and it is handed to server.Run at the end.
  UniqueFd signals(::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK));

  std::unique_ptr<ServerStore> store = OpenStore(database);
  if (!store) return 1;
  std::string error;
  // A seed file that cannot be read or stored stops start-up with status 1; bad lines inside it do
  // not.
  if (!seed.empty() && !LoadSeed(seed, *store)) return 1;

  const auto verifyTimeout = options.verifyTimeout;
  // The Steam UDP side binds the same address as TCP, and rechecks use the same timeout as the
  // first check of a reported server.
  options.steam.bind = options.bind;
  options.recheck.timeout = verifyTimeout;
  // The verifier queries a candidate with the --verify-timeout copied into the lambda. A nonzero
  // result from QueryServerInfo gives no facts, so the server is not listed.
  MasterServer server(options, *store, [verifyTimeout](const ServerAddress& candidate) -> std::optional<ServerFacts> {
    ServerInfo info;
    if (QueryServerInfo(candidate.address.c_str(), candidate.port, info, verifyTimeout) != 0) return std::nullopt;
    return FactsOf(info);
  });
  if (!server.Listen(error)) {
    std::fprintf(stderr, "tarnwick-master: %s\n", error.c_str());
    return 1;
  }
  // Scrapes read the counters on the endpoint's own threads.
  MetricsEndpoint metrics([&server] { return server.Metrics().Render(); });
  if (metricsPort >= 0) {
    if (!metrics.Start(metricsBind, metricsPort, error)) {
      std::fprintf(stderr, "tarnwick-master: %s\n", error.c_str());
      return 1;
    }
    // metrics.Port() is logged rather than metricsPort, so that --metrics-port 0 shows the port
    // actually taken.
    LogLine("metrics on http://" + metricsBind + ":" + std::to_string(metrics.Port()) + "/metrics");
  }
  // Run receives the signal descriptor, and its result becomes the exit status.
  const int status = server.Run(signals.Get());
  metrics.Stop();
  return status;
}
