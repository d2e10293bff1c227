// tarnwick-sim: simulated game servers on loopback for tests, benchmarks and
// `make run`.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/tarnwick-sim/sim_config.h"
#include "tools/tarnwick-sim/sim_loop.h"

namespace {

// Printed to standard output for --help and to standard error behind each command-line problem, so
// both show the same text.
const char kUsage[] =
    "usage: tarnwick-sim FILE [--bind ADDRESS] [--seed N] [--max-delayed M] [--log-requests]\n"
    "       tarnwick-sim --count N --base-port P [--dead K] [--delay MS] [--stop-after S]\n"
    "                    [--dialect 2004|today|goldsrc]\n"
    "                    [--bind ADDRESS] [--seed N] [--max-delayed M] [--log-requests]\n"
    "       tarnwick-sim --help|--version\n"
    "\n"
    "Serves simulated game servers on UDP, one port each, from a FILE of [server]\n"
    "sections or N generated ones on ports P, P+1, ... (P 0: any free ports), of\n"
    "which K never answer. Prints ADDRESS:PORT ANSWERS NAME per server, then\n"
    "'ready N'; stops on SIGINT or SIGTERM. --log-requests writes one line per\n"
    "request to standard error: 'request TYPE port PORT from ADDRESS:PORT', with\n"
    "' dropped D' behind it when the request was dropped because M delayed replies\n"
    "(default 100000) were already waiting, D counting such drops. Servers of\n"
    "today's or GoldSrc dialect add ' gets challenge', ' gets reply' or ' ignored'.\n"
    "--dialect gives the generated servers that dialect (default 2004).\n"
    "--help prints this text, --version the program's version; both exit 0.\n";

// Returns 2 so main can end with return Usage(...): a bad command line exits 2, while a file that
// cannot be read or a server that cannot be served exits 1.
int Usage(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "tarnwick-sim: %s\n", problem);
  std::fputs(kUsage, stderr);
  return 2;
}

// Only a whole decimal number in low..high passes: for --count, "12" passes while "12x", "" and
// "70000" fail. text is null when the option is the last argument, and that fails too.
bool Integer(const char* text, long long low, long long high, long long& value) {
  if (text == nullptr || *text == '\0') return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  value = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string file;
  GeneratedServers generated;
  bool haveCount = false;
  bool haveBase = false;
  SimOptions options;

  // Each option that takes a value reads it from next and steps past it with ++i. --help and
  // --version end the program as soon as they are reached.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    long long v = 0;
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::fputs("tarnwick-sim " TARNWICK_VERSION "\n", stdout);
      return 0;
    } else if (arg == "--count") {
      if (!Integer(next, 0, 60000, v)) return Usage("--count needs a number from 0 to 60000");
      generated.count = static_cast<int>(v);
      haveCount = true;
      ++i;
    } else if (arg == "--base-port") {
      if (!Integer(next, 0, 65535, v)) return Usage("--base-port needs a port from 0 to 65535");
      generated.basePort = static_cast<int>(v);
      haveBase = true;
      ++i;
    } else if (arg == "--dialect") {
      if (next == nullptr || !ParseSimDialect(next, generated.dialect)) {
        return Usage("--dialect needs 2004, today or goldsrc");
      }
      ++i;
    } else if (arg == "--dead") {
      if (!Integer(next, 0, 60000, v)) return Usage("--dead needs a number");
      generated.dead = static_cast<int>(v);
      ++i;
    } else if (arg == "--delay") {
      if (!Integer(next, 0, 600000, v)) return Usage("--delay needs milliseconds");
      generated.delayMs = static_cast<int>(v);
      ++i;
    } else if (arg == "--stop-after") {
      // At most a year, in whole seconds; a file's stop_after may hold fractions.
      if (!Integer(next, 0, 86400 * 365, v)) return Usage("--stop-after needs whole seconds");
      generated.stopAfterSeconds = static_cast<double>(v);
      ++i;
    } else if (arg == "--max-delayed") {
      if (!Integer(next, 1, 10000000, v)) return Usage("--max-delayed needs a number from 1 to 10000000");
      options.maxDelayedReplies = static_cast<std::size_t>(v);
      ++i;
    } else if (arg == "--log-requests") {
      options.requestLog = stderr;
    } else if (arg == "--bind") {
      if (next == nullptr) return Usage("--bind needs an address");
      options.bindAddress = next;
      ++i;
    } else if (arg == "--seed") {
      // The range is that of a 32-bit unsigned seed.
      if (!Integer(next, 0, 4294967295LL, v)) return Usage("--seed needs a number");
      options.seed = static_cast<unsigned>(v);
      ++i;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage(("unknown option " + arg).c_str());
    } else if (file.empty()) {
      file = arg;
    } else {
      return Usage("only one FILE");
    }
  }

  // --count and --base-port come both or neither; a FILE and generated servers may be given
  // together.
  if (haveCount != haveBase) return Usage("--count and --base-port go together");
  if (file.empty() && !haveCount) return Usage("give a FILE or --count and --base-port");
  // --dead without --count leaves the count at 0, so any dead count above 0 fails here.
  if (generated.dead > generated.count) return Usage("--dead cannot exceed --count");
  // Base 65530 with count 10 would end at 65539 and is refused; base 0 skips the check, since each
  // server then takes any free port.
  if (generated.basePort != 0 && generated.count > 0 &&
      generated.basePort + generated.count - 1 > 65535) {
    return Usage("the ports run past 65535");
  }

  std::vector<SimServer> servers;
  if (!file.empty()) {
    // The whole file is read into one string; carriage returns are trimmed off later by the
    // parser.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "tarnwick-sim: cannot read %s: %s\n", file.c_str(), std::strerror(errno));
      return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string error;
    // On failure nothing has been added to servers, and the error already names the line.
    if (!ParseSimFile(text.str(), servers, error)) {
      std::fprintf(stderr, "tarnwick-sim: %s: %s\n", file.c_str(), error.c_str());
      return 1;
    }
  }
  // Generated servers come after the file's, and RunSim lists them in this order.
  GenerateServers(generated, servers);
  // RunSim returns only on SIGINT, SIGTERM or a failure, and its result is the exit status.
  return RunSim(servers, options, stdout);
}
