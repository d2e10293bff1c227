// bench-query-scan: tarnwick-query scan against tarnwick-sim, next to qstat's
// fastest settings on the same list when qstat is installed, and the scan
// engine's ping error and stop time. Each figure is the median of kRuns runs.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_query_support.h"
#include "query/scan_engine.h"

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

struct Figures {
  double seconds = 0;   // median
  int answeredMin = 0;  // fewest answered over the runs
  long dropsMax = 0;
  double rssMb = 0;  // median
};

Figures Scan(const std::string& list, const std::vector<std::string>& extra) {
  std::vector<double> seconds, rss;
  Figures f;
  f.answeredMin = 1 << 30;
  for (int i = 0; i < kRuns; ++i) {
    std::vector<std::string> args = {TARNWICK_QUERY_BIN, "scan"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ChildRun run = Run(args, list);
    if (run.status != 0)
      std::fprintf(stderr, "tarnwick-query scan exited %d: %s", run.status, run.err.c_str());
    seconds.push_back(run.seconds);
    rss.push_back(static_cast<double>(run.maxRssKb) / 1024.0);
    f.answeredMin = std::min(f.answeredMin, Count(run.out, "\"result\":0,"));
    f.dropsMax = std::max(f.dropsMax, KernelDrops(run.err));
  }
  f.seconds = Quantile(seconds, 0.5);
  f.rssMb = Quantile(rss, 0.5);
  return f;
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

// Whether one simulator thread keeps up with an unpaced scan: when the last
// request went out and when the last answer came, in seconds from the start.
void SendAndAnswerTimes(const SimProcess& sim, double& lastSend, double& lastAnswer) {
  std::atomic<std::int64_t> lastAnswerNs{0};
  const Clock::time_point start = Clock::now();
  ScanOptions options;
  options.queriesPerSecond = 0;
  ScanCallbacks callbacks;
  callbacks.onResult = [&](const ScanResult& r) {
    if (r.result == 0) lastAnswerNs = std::chrono::nanoseconds(Clock::now() - start).count();
  };
  ScanEngine engine(options, callbacks);
  std::vector<ScanTarget> targets;
  std::uint64_t n = 0;
  for (const SimProcess::Server& s : sim.Servers()) targets.push_back({s.address, s.port, n++});
  const std::uint64_t count = targets.size();
  engine.Add(std::move(targets));
  engine.EndInput();
  while (engine.Stats().sent < count) std::this_thread::sleep_for(100us);
  lastSend = std::chrono::duration<double>(Clock::now() - start).count();
  engine.WaitForEnd(30s);
  lastAnswer = static_cast<double>(lastAnswerNs) * 1e-9;
}

}  // namespace

int main() {
  std::printf("bench-query-scan: medians of %d runs\n", kRuns);

  SimProcess sim;
  Start(sim, {"--count", "1000", "--base-port", "0", "--dead", "100"});
  const std::string list = WriteList(sim, "list", "");
  const Figures paced = Scan(list, {});
  std::printf(
      "scan 1,000 servers (100 silent), default rate: %.3f s, %d answered (want 900), "
      "%.2f of the 2.0 s target: %s\n",
      paced.seconds, paced.answeredMin, paced.seconds / 2.0,
      Verdict(paced.seconds <= 2.0 && paced.answeredMin == 900));
  const Figures unpaced = Scan(list, {"--rate", "0"});
  std::printf(
      "scan 1,000 servers (100 silent), --rate 0: %.3f s, %d answered, kernel drops %ld, "
      "%.2f of the 1.2 s target: %s\n",
      unpaced.seconds, unpaced.answeredMin, unpaced.dropsMax, unpaced.seconds / 1.2,
      Verdict(unpaced.seconds <= 1.2 && unpaced.answeredMin == 900 && unpaced.dropsMax == 0));

  if (QstatInstalled()) {
    const std::string qstatList = WriteList(sim, "qstat", "hl2s ");
    std::vector<double> seconds;
    int online = 1 << 30;
    for (int i = 0; i < kRuns; ++i) {
      const ChildRun run = Run({"quakestat", "-maxsim", "1000", "-sendinterval", "0", "-retry", "1",
                                "-interval", "1", "-json", "-f", qstatList},
                               "/dev/null");
      seconds.push_back(run.seconds);
      online = std::min(online, Count(run.out, "\"status\": \"online\""));
    }
    const double q = Quantile(seconds, 0.5);
    std::printf(
        "qstat -maxsim 1000 -sendinterval 0 -retry 1 -interval 1 -json -f: %.3f s, %d online; "
        "qstat / scan --rate 0: %.2fx, qstat / scan default rate: %.2fx\n",
        q, online, q / unpaced.seconds, q / paced.seconds);
    std::remove(qstatList.c_str());
  } else {
    std::printf("qstat: not installed (quakestat not on PATH), no comparison\n");
  }
  // Today's servers answer only after a challenge round; a mixed list holds
  // both dialects, a server of each in turn.
  {
    SimProcess today;
    Start(today, {"--count", "1000", "--base-port", "0", "--dead", "100", "--dialect", "today"});
    const std::string todayList = WriteList(today, "today", "");
    const Figures challenged = Scan(todayList, {});
    std::printf(
        "scan 1,000 servers of today's dialect (100 silent, a challenge round each), default rate: "
        "%.3f s, %d answered (want 900), %.2f of the 2.2 s target: %s\n",
        challenged.seconds, challenged.answeredMin, challenged.seconds / 2.2,
        Verdict(challenged.seconds <= 2.2 && challenged.answeredMin == 900));
    today.Stop();

    SimProcess older;
    SimProcess newer;
    Start(older, {"--count", "500", "--base-port", "0", "--dead", "50"});
    Start(newer, {"--count", "500", "--base-port", "0", "--dead", "50", "--dialect", "today"});
    const std::vector<const SimProcess*> both = {&older, &newer};
    const std::string mixedList = WriteList(both, "mixed", "");
    const Figures mixed = Scan(mixedList, {});
    std::printf(
        "scan 1,000 servers, half 2004 and half today's (100 silent), default rate: %.3f s, "
        "%d answered (want 900), %.2f of the 2.2 s target: %s\n",
        mixed.seconds, mixed.answeredMin, mixed.seconds / 2.2,
        Verdict(mixed.seconds <= 2.2 && mixed.answeredMin == 900));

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
    std::remove(todayList.c_str());
    std::remove(mixedList.c_str());
    older.Stop();
    newer.Stop();
  }

  std::vector<double> stops;
  for (int i = 0; i < kRuns; ++i) stops.push_back(StopMilliseconds(sim));
  const double stop = Quantile(stops, 0.5);
  std::printf("Stop() during a paced scan of 1,000: %.2f ms (want <= 50): %s\n", stop,
              Verdict(stop <= 50.0));
  std::remove(list.c_str());
  sim.Stop();

  SimProcess big;
  Start(big, {"--count", "10000", "--base-port", "0", "--dead", "1000"});
  const std::string bigList = WriteList(big, "big", "");
  const Figures large = Scan(bigList, {"--rate", "0"});
  std::printf(
      "scan 10,000 servers (1,000 silent), --rate 0: %.3f s, %d answered (want 9000), "
      "kernel drops %ld, peak RSS %.1f MB; %.2f of the 2.5 s target, %.2f of 50 MB: %s\n",
      large.seconds, large.answeredMin, large.dropsMax, large.rssMb, large.seconds / 2.5,
      large.rssMb / 50.0,
      Verdict(large.seconds <= 2.5 && large.answeredMin == 9000 && large.rssMb <= 50.0));
  std::vector<double> sends, answers;
  for (int i = 0; i < kRuns; ++i) {
    double send = 0, answer = 0;
    SendAndAnswerTimes(big, send, answer);
    sends.push_back(send);
    answers.push_back(answer);
  }
  std::printf(
      "tarnwick-sim with 10,000 ports on one thread: last request sent after %.3f s, "
      "last answer after %.3f s (%.2fx)\n",
      Quantile(sends, 0.5), Quantile(answers, 0.5), Quantile(answers, 0.5) / Quantile(sends, 0.5));
  std::remove(bigList.c_str());
  big.Stop();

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
