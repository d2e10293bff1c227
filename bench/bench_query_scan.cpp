// bench-query-scan: tarnwick-query scan against tarnwick-sim, with and
// without loss, next to qstat and GameDig on the same list when they are
// installed; 100,000 servers unpaced; the scan engine's ping error and stop
// time. Each figure is the median of kRuns runs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_query_support.h"
#include "query/scan_engine.h"
#include "support/arrival_times.h"
#include "support/net_namespace.h"
#include "util/unique_fd.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;

struct ChildRun {
  int status = -1;
  double seconds = 0;
  long maxRssKb = 0;
  std::string out;
  std::string err;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs program with args, standard input from inPath, and takes its peak
// resident size from wait4.
ChildRun Run(const std::vector<std::string>& args, const std::string& inPath) {
  const std::string outPath = "/tmp/bench-query-scan-" + std::to_string(getpid()) + ".out";
  const std::string errPath = "/tmp/bench-query-scan-" + std::to_string(getpid()) + ".err";
  ChildRun run;
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(inPath.c_str(), O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.maxRssKb = usage.ru_maxrss;
  run.out = ReadAll(outPath);
  run.err = ReadAll(errPath);
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return run;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
    ++n;
  return n;
}

long KernelDrops(const std::string& err) {
  std::smatch m;
  return std::regex_search(err, m, std::regex("kernel drops ([0-9]+)")) ? std::stol(m[1]) : -1;
}

void Start(SimProcess& sim, const std::vector<std::string>& args) {
  if (!sim.Start(TARNWICK_SIM_BIN, args, 60s)) {
    std::fprintf(stderr, "cannot start tarnwick-sim: %s\n", sim.Error().c_str());
    std::exit(1);
  }
}

// The simulators' servers, one per line, with prefix in front; several
// simulators' lists interleave, a server of each in turn.
std::string WriteList(const std::vector<const SimProcess*>& sims, const std::string& name,
                      const std::string& prefix) {
  const std::string path = "/tmp/bench-query-scan-" + std::to_string(getpid()) + "-" + name;
  std::ofstream out(path);
  for (std::size_t i = 0;; ++i) {
    bool any = false;
    for (const SimProcess* sim : sims) {
      if (i >= sim->Servers().size()) continue;
      any = true;
      out << prefix << sim->Servers()[i].address << ":" << sim->Servers()[i].port << "\n";
    }
    if (!any) break;
  }
  return path;
}

std::string WriteList(const SimProcess& sim, const std::string& name, const std::string& prefix) {
  return WriteList(std::vector<const SimProcess*>{&sim}, name, prefix);
}

struct Figures {  // medians over the runs
  double seconds = 0;
  double found = 0;
  double drops = 0;
  double rssMb = 0;
};

// Runs args kRuns times, found counting what one run found: the medians.
Figures Median(const std::vector<std::string>& args, const std::function<int(const ChildRun&)>& found) {
  std::vector<double> seconds, counts, drops, rss;
  for (int i = 0; i < kRuns; ++i) {
    const ChildRun run = Run(args, "/dev/null");
    if (run.status != 0)
      std::fprintf(stderr, "%s exited %d: %s\n", args[0].c_str(), run.status, run.err.substr(0, 400).c_str());
    seconds.push_back(run.seconds);
    counts.push_back(found(run));
    drops.push_back(static_cast<double>(KernelDrops(run.err)));
    rss.push_back(static_cast<double>(run.maxRssKb) / 1024.0);
  }
  return {Quantile(seconds, 0.5), Quantile(counts, 0.5), Quantile(drops, 0.5), Quantile(rss, 0.5)};
}

int Answered(const ChildRun& run) { return Count(run.out, "\"result\":0,"); }
int QstatOnline(const ChildRun& run) { return Count(run.out, "\"status\": \"online\""); }
int GameDigAnswered(const ChildRun& run) {
  std::smatch m;
  return std::regex_search(run.out, m, std::regex("answered ([0-9]+)")) ? std::stoi(m[1]) : 0;
}

const char* Verdict(bool ok) { return ok ? "ok" : "MISSED"; }

bool QstatInstalled() { return std::system("command -v quakestat >/dev/null 2>&1") == 0; }

// Ping minus the simulator's injected delay, per answered server of one scan.
std::vector<double> PingErrors(const SimProcess& sim, double delayMs) {
  std::vector<double> errors;
  std::mutex mutex;
  ScanOptions options;
  options.queriesPerSecond = 0;
  ScanCallbacks callbacks;
  callbacks.onResult = [&](const ScanResult& r) {
    if (r.result != 0) return;
    std::lock_guard<std::mutex> lock(mutex);
    errors.push_back(r.info.pingMs - delayMs);
  };
  ScanEngine engine(options, callbacks);
  std::vector<ScanTarget> targets;
  std::uint64_t n = 0;
  for (const SimProcess::Server& s : sim.Servers()) targets.push_back({s.address, s.port, n++});
  engine.Add(std::move(targets));
  engine.EndInput();
  engine.WaitForEnd(30s);
  return errors;
}

// One unpaced engine scan of the simulator's servers: its counts and seconds.
ScanStats EngineScan(const std::vector<const SimProcess*>& sims, double& seconds) {
  ScanOptions options;
  options.queriesPerSecond = 0;
  ScanEngine engine(options, ScanCallbacks{});
  std::vector<ScanTarget> targets;
  std::uint64_t n = 0;
  for (const SimProcess* sim : sims) {
    for (const SimProcess::Server& s : sim->Servers()) targets.push_back({s.address, s.port, n++});
  }
  const Clock::time_point start = Clock::now();
  engine.Add(std::move(targets));
  engine.EndInput();
  engine.WaitForEnd(30s);
  seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return engine.Stats();
}

// How long Stop() takes in the middle of a paced scan with results flowing.
double StopMilliseconds(const SimProcess& sim) {
  std::atomic<int> results{0};
  ScanCallbacks callbacks;
  callbacks.onResult = [&](const ScanResult&) { ++results; };
  ScanEngine engine(ScanOptions{}, callbacks);
  std::uint64_t n = 0;
  for (const SimProcess::Server& s : sim.Servers()) engine.Add(ScanTarget{s.address, s.port, n++});
  std::this_thread::sleep_for(300ms);
  const Clock::time_point before = Clock::now();
  engine.Stop();
  return std::chrono::duration<double, std::milli>(Clock::now() - before).count();
}

// The engine's pace against the rate asked: 220 targets on a silent socket
// at 200 a second after a burst of 20, timed by the kernel's arrival stamps.
// The sent rate over the asked one, from the end of the burst to the last.
double PaceRatio() {
  constexpr int kBurst = 20;
  constexpr int kCount = 220;
  constexpr double kRate = 200;
  UniqueFd sink(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const int room = 1 << 20;
  ::setsockopt(sink.Get(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  if (::bind(sink.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(sink.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 || !StampArrivals(sink.Get())) {
    return 0;
  }
  ScanOptions options;
  options.queriesPerSecond = kRate;
  options.burst = kBurst;
  options.retries = 0;
  options.timeout = 200ms;
  ScanEngine engine(options, ScanCallbacks{});
  for (int i = 0; i < kCount; ++i) {
    engine.Add(ScanTarget{"127.0.1." + std::to_string(i + 1), ntohs(address.sin_port), static_cast<std::uint64_t>(i)});
  }
  engine.EndInput();
  engine.WaitForEnd(30s);
  // Two datagrams a target, back to back: the first of each pair is its send.
  const std::vector<double> both = ArrivalSeconds(sink.Get(), 2 * kCount);
  if (both.size() != 2 * kCount) return 0;
  const double span = both[2 * (kCount - 1)] - both[2 * (kBurst - 1)];
  return span > 0 ? (kCount - kBurst) / span / kRate : 0;
}

// Where GameDig is, as scripts/install-interop-peers installs it, or "".
std::string GameDigFolder() {
  const std::string folder = TARNWICK_INTEROP_DIR;
  if (std::system("command -v node >/dev/null 2>&1") != 0) return "";
  return ::access((folder + "/node_modules/gamedig/package.json").c_str(), R_OK) == 0 ? folder : "";
}

// 1,000 of today's servers (a challenge round each), 100 silent, with
// percent of the datagrams lost: tarnwick-query scan at its default rate,
// then each peer that is installed on the same list.
void TodayRows(int percent) {
  SimProcess sim;
  Start(sim, {"--count", "1000", "--base-port", "0", "--dead", "100", "--dialect", "today"});
  const std::string list = WriteList(sim, "today", "");
  const int wanted = percent > 0 ? 891 : 900;
  const std::string loss = percent > 0 ? std::to_string(percent) + "% of UDP datagrams lost" : "no loss";
  const Figures ours = Median({TARNWICK_QUERY_BIN, "scan", list}, Answered);
  std::printf(
      "1,000 of today's servers (100 silent), %s, default rate: tarnwick-query scan found %.0f of 900 in "
      "%.3f s (want >= %d and <= 2.0 s; %.3f of %d, %.2f of 2.0 s): %s\n",
      loss.c_str(), ours.found, ours.seconds, wanted, ours.found / wanted, wanted, ours.seconds / 2.0,
      Verdict(ours.found >= wanted && ours.seconds <= 2.0));

  struct Peer {
    std::string name;
    std::vector<std::string> args;
    std::function<int(const ChildRun&)> found;
  };
  std::vector<Peer> peers;
  const std::string qstatList = WriteList(sim, "qstat", "a2s ");
  if (QstatInstalled()) {
    peers.push_back({"qstat defaults", {"quakestat", "-json", "-f", qstatList}, QstatOnline});
    peers.push_back({"qstat -maxsim 1000 -sendinterval 0 -retry 1 -interval 1",
                     {"quakestat", "-maxsim", "1000", "-sendinterval", "0", "-retry", "1", "-interval", "1", "-json",
                      "-f", qstatList},
                     QstatOnline});
  } else {
    std::printf("  qstat: not installed (quakestat not on PATH), no comparison\n");
  }
  // GameDig asks every server from one socket of the default receive buffer
  // size: with all 1,000 at once, the replies past about 256 overflow it.
  const std::string gamedig = GameDigFolder();
  if (!gamedig.empty()) {
    peers.push_back({"GameDig, all 1,000 at once, maxRetries 1 (info and players)",
                     {"/bin/sh", "-c",
                      "cd '" + gamedig + "' && exec node '" TARNWICK_BENCH_SOURCE "/gamedig_scan.js' hl2d '" + list +
                          "'"},
                     GameDigAnswered});
  } else {
    std::printf("  GameDig: not in %s/node_modules (scripts/install-interop-peers), no comparison\n",
                TARNWICK_INTEROP_DIR);
  }
  for (const Peer& peer : peers) {
    const Figures f = Median(peer.args, peer.found);
    std::printf("  %s: %.0f of 900 in %.3f s; tarnwick-query scan finds %.2fx as many in %.2fx the time\n",
                peer.name.c_str(), f.found, f.seconds, ours.found / std::max(1.0, f.found),
                ours.seconds / f.seconds);
  }
  std::remove(list.c_str());
  std::remove(qstatList.c_str());
}

// 100,000 servers on six simulators, one per address of 127.0.0.2-7, 10%
// silent, scanned unpaced: one simulator holds about 17,000 ports.
void HundredThousandRows() {
  constexpr int kSims = 6;
  constexpr int kTotal = 100000;
  std::vector<std::unique_ptr<SimProcess>> sims;
  std::vector<const SimProcess*> all;
  int live = 0;
  for (int i = 0; i < kSims; ++i) {
    const int count = kTotal / kSims + (i < kTotal % kSims ? 1 : 0);
    sims.push_back(std::make_unique<SimProcess>());
    Start(*sims.back(), {"--count", std::to_string(count), "--base-port", "0", "--dead", std::to_string(count / 10),
                         "--bind", "127.0.0." + std::to_string(2 + i)});
    all.push_back(sims.back().get());
    for (const SimProcess::Server& s : sims.back()->Servers()) live += s.answers != "-" ? 1 : 0;
  }
  const std::string list = WriteList(all, "hundred-thousand", "");
  const Figures f = Median({TARNWICK_QUERY_BIN, "scan", list, "--rate", "0"}, Answered);
  std::printf(
      "100,000 servers of the 2004 form on 127.0.0.2-7 (%d live), --rate 0: found %.0f in %.3f s, kernel drops %.0f, "
      "peak RSS %.1f MB (want all %d, 0 drops, <= 2.5 s, <= 50 MB; %.3f of the live, %.2f of 2.5 s, %.2f of "
      "50 MB): %s\n",
      live, f.found, f.seconds, f.drops, f.rssMb, live, f.found / live, f.seconds / 2.5, f.rssMb / 50.0,
      Verdict(f.found == live && f.drops == 0 && f.seconds <= 2.5 && f.rssMb <= 50.0));
  double seconds = 0;
  const ScanStats stats = EngineScan(all, seconds);
  std::printf(
      "  the engine in-process, one run: %llu answered in %.3f s, kernel drops %llu, in flight at most %d, "
      "receive buffer %d bytes, %llu requests sent again\n",
      static_cast<unsigned long long>(stats.answered), seconds, static_cast<unsigned long long>(stats.kernelDrops),
      stats.inFlightCap, stats.receiveBufferGranted, static_cast<unsigned long long>(stats.retriesSent));
  std::remove(list.c_str());
}

// Runs rows inside a network namespace of their own with percent loss; rows
// without loss run here when no namespace can be had.
void InNamespace(int percent, const std::string& what, const std::function<void()>& rows) {
  const NamespaceRun run = RunInNetworkNamespace(
      percent,
      [&] {
        rows();
        return std::string();
      },
      std::chrono::minutes(10));
  if (run.skipped.empty() && run.status != 0) std::printf("%s: ended with status %d\n", what.c_str(), run.status);
  if (run.skipped.empty()) return;
  if (percent == 0) {
    rows();
  } else {
    std::printf("%s: cannot (%s)\n", what.c_str(), run.skipped.c_str());
  }
}

}  // namespace

int main() {
  std::printf("bench-query-scan: medians of %d runs\n", kRuns);

  InNamespace(5, "1,000 of today's servers with 5% loss", [] { TodayRows(5); });
  InNamespace(0, "1,000 of today's servers without loss", [] { TodayRows(0); });
  // Six simulators' addresses and ports, so nothing else here collides.
  InNamespace(0, "100,000 servers", [] { HundredThousandRows(); });

  // A mixed list holds both dialects, a server of each in turn.
  {
    SimProcess older;
    SimProcess newer;
    Start(older, {"--count", "500", "--base-port", "0", "--dead", "50"});
    Start(newer, {"--count", "500", "--base-port", "0", "--dead", "50", "--dialect", "today"});
    const std::vector<const SimProcess*> both = {&older, &newer};
    const std::string mixedList = WriteList(both, "mixed", "");
    const Figures mixed = Median({TARNWICK_QUERY_BIN, "scan", mixedList}, Answered);
    std::printf(
        "scan 1,000 servers, half 2004 and half today's (100 silent), default rate: %.3f s, "
        "%.0f answered (want 900), %.2f of the 2.2 s target: %s\n",
        mixed.seconds, mixed.found, mixed.seconds / 2.2, Verdict(mixed.seconds <= 2.2 && mixed.found == 900));

    // The cost of both info forms: what goes out per server, and what comes
    // back twice from the 2004 servers, which answer both.
    double oldSeconds = 0;
    double newSeconds = 0;
    const ScanStats oldStats = EngineScan({&older}, oldSeconds);
    const ScanStats newStats = EngineScan({&newer}, newSeconds);
    std::printf(
        "both info forms, unpaced engine scans of 500 servers (50 silent): 2004 servers %.2f datagrams "
        "(%d bytes) sent per server, %.2f second replies dropped per answer, %.3f s; today's servers "
        "%.2f datagrams sent per server (the challenged request included), %.3f s; one form alone "
        "would send 1 datagram of 6 or 25 bytes\n",
        static_cast<double>(oldStats.datagramsSent) / static_cast<double>(oldStats.sent), 6 + 25,
        static_cast<double>(oldStats.duplicateReplies) / static_cast<double>(std::max<std::uint64_t>(1, oldStats.answered)),
        oldSeconds, static_cast<double>(newStats.datagramsSent) / static_cast<double>(newStats.sent), newSeconds);
    std::remove(mixedList.c_str());
    older.Stop();
    newer.Stop();
  }

  {
    std::vector<double> ratios;
    for (int i = 0; i < kRuns; ++i) ratios.push_back(PaceRatio());
    const double ratio = Quantile(ratios, 0.5);
    std::printf("pace: 200 targets a second asked after a burst of 20, %.3f of it sent (want 0.9 to 1.1): %s\n", ratio,
                Verdict(ratio >= 0.9 && ratio <= 1.1));
  }

  {
    SimProcess sim;
    Start(sim, {"--count", "1000", "--base-port", "0", "--dead", "100"});
    std::vector<double> stops;
    for (int i = 0; i < kRuns; ++i) stops.push_back(StopMilliseconds(sim));
    const double stop = Quantile(stops, 0.5);
    std::printf("Stop() during a paced scan of 1,000: %.2f ms (want <= 50): %s\n", stop, Verdict(stop <= 50.0));
    sim.Stop();
  }

  // The simulator's lateness is part of each ping: on a machine busy with
  // other work it is preempted for milliseconds. The second line runs it at
  // real-time priority (when allowed), which leaves the engine's own error.
  for (const bool realtime : {false, true}) {
    constexpr double kDelayMs = 50.0;
    const std::vector<std::string> simArgs = {"--count", "1000",    "--base-port",
                                              "0",       "--delay", "50"};
    SimProcess delayed;
    if (realtime) {
      std::vector<std::string> args = {"-f", "10", TARNWICK_SIM_BIN};
      args.insert(args.end(), simArgs.begin(), simArgs.end());
      if (!delayed.Start("/usr/bin/chrt", args, 60s)) {
        std::printf("ping error with the simulator at real-time priority: cannot (%s)\n",
                    delayed.Error().c_str());
        continue;
      }
    } else {
      Start(delayed, simArgs);
    }
    std::vector<double> medians, p99s, mins;
    std::size_t answered = 1000;
    for (int i = 0; i < kRuns; ++i) {
      const std::vector<double> errors = PingErrors(delayed, kDelayMs);
      answered = std::min(answered, errors.size());
      medians.push_back(Quantile(errors, 0.5));
      p99s.push_back(Quantile(errors, 0.99));
      mins.push_back(Quantile(errors, 0.0));
    }
    const double median = Quantile(medians, 0.5);
    const double p99 = Quantile(p99s, 0.5);
    // The smallest error is what every reply shares: the simulator woke late.
    std::printf(
        "ping error, 1,000 servers delaying 50 ms, --rate 0, simulator %s: median %.3f ms "
        "(want <= 0.3), 99th percentile %.3f ms (want <= 2), smallest %.3f ms, %zu answered: %s\n",
        realtime ? "at real-time priority" : "at normal priority", median, p99,
        Quantile(mins, 0.5), answered, Verdict(median <= 0.3 && p99 <= 2.0 && answered == 1000));
    delayed.Stop();
  }
  return 0;
}
