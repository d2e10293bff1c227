// Honest list downloads for the master benchmarks: several client threads,
// each running the browser's own download exchange again and again against
// one master, counting downloads, failures and the slowest.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "master/master_exchanges.h"
#include "support/loopback.h"
#include "util/unique_fd.h"
#include "master/steam_protocol.h"

namespace bench_master {

using Clock = std::chrono::steady_clock;

inline double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

class QuietStatus : public StatusSink {
 public:
  void SetStatus(const std::string&, StatusColour) override {}
  void SetStatusText(const std::string&) override {}
};

class CountingList : public ListSink {
 public:
  void ShowBox(const MasterBox&) override {}
  void ClearList() override {}
  void AddServer(const std::string&, int) override { ++records; }
  void ShowCount() override {}
  void ShowRecordLimit() override {}
  void DownloadOver() override {}
  int records = 0;
};

struct HonestFigures {
  int downloads = 0;  // whole, every record
  int failed = 0;
  double seconds = 0;
  Clock::duration worst{0};  // connect to #DONE#
  double PerSecond() const { return seconds > 0 ? downloads / seconds : 0; }
};

// One download from connect to its end; true when it reached #DONE# with at
// least `records` (servers added meanwhile come on top).
inline bool HonestDownload(int port, int records) {
  auto link = MasterLink::Create(MasterEndpoint{"127.0.0.1", port});
  QuietStatus status;
  if (RunReconnect(*link, status) != ReconnectOutcome::kReplaced) return false;
  CountingList list;
  const bool done = RunListDownload(*link, list) == DownloadOutcome::kDone && list.records >= records;
  link->Shutdown(std::chrono::seconds(1));
  return done;
}

// `clients` threads downloading from port for `length`, each download bounded
// by the exchange's own time-outs.
inline HonestFigures HonestLoad(const std::vector<int>& ports, int records, int clients, Clock::duration length) {
  HonestFigures figures;
  std::mutex mutex;
  const auto start = Clock::now();
  const auto end = start + length;
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      const int port = ports[static_cast<std::size_t>(i) % ports.size()];
      for (int n = 0; n < 100000 && Clock::now() < end; ++n) {
        const auto begin = Clock::now();
        const bool done = HonestDownload(port, records);
        const auto took = Clock::now() - begin;
        std::lock_guard<std::mutex> guard(mutex);
        (done ? figures.downloads : figures.failed) += 1;
        figures.worst = std::max(figures.worst, took);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  figures.seconds = Seconds(Clock::now() - start);
  return figures;
}

// One client pinging the master over one connection, a ping every interval
// from its own thread: the round trips (ms) show how long the master's loop
// was held by whatever else it did. A ping unanswered for 2 s counts as lost
// and the connection is made anew.
class Pinger {
 public:
  Pinger(int port, std::chrono::milliseconds interval) : port_(port), interval_(interval) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Pinger() { Stop(); }
  void Stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Round trips of pings sent within [from, to).
  std::vector<double> RoundTrips(Clock::time_point from, Clock::time_point to) const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<double> within;
    for (const auto& [sent, ms] : trips_) {
      if (sent >= from && sent < to) within.push_back(ms);
    }
    return within;
  }
  int Lost() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return lost_;
  }

 private:
  // True when the whole "#PONG#" came back in time.
  static bool PingOnce(int fd) {
    static const char kPing[] = "#PING#";
    if (::send(fd, kPing, sizeof kPing, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof kPing)) return false;
    std::string got;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (got.find('\0') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{fd, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char chunk[64];
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      got.append(chunk, static_cast<std::size_t>(n));
    }
    return got.compare(0, 7, std::string("#PONG#\0", 7)) == 0;
  }
  void Run() {
    UniqueFd fd = ConnectLoopback(port_);
    // Bounded whatever the clock says.
    for (long n = 0; n < 10'000'000 && !stopping_; ++n) {
      const auto sent = Clock::now();
      const bool answered = fd.Valid() && PingOnce(fd.Get());
      const double ms = Milliseconds(Clock::now() - sent);
      {
        std::lock_guard<std::mutex> guard(mutex_);
        if (answered) {
          trips_.emplace_back(sent, ms);
        } else {
          ++lost_;
        }
      }
      if (!answered) fd = ConnectLoopback(port_);
      std::this_thread::sleep_until(sent + interval_);
    }
  }

  int port_;
  std::chrono::milliseconds interval_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::pair<Clock::time_point, double>> trips_;
  int lost_ = 0;
  std::thread thread_;
};

// Distinct public-looking addresses from the benchmarking range 198.18.0.0/15,
// a few ports among them, so the order is by address and then port.
inline std::vector<SteamAddress> MakeServers(int count) {
  std::vector<SteamAddress> servers;
  for (int i = 0; i < count; ++i) {
    SteamAddress server;
    server.octets = {198, static_cast<std::uint8_t>(18 + i / 62500), static_cast<std::uint8_t>(i / 250 % 250),
                     static_cast<std::uint8_t>(i % 250 + 1)};
    server.port = static_cast<std::uint16_t>(27015 + i % 4);
    servers.push_back(server);
  }
  std::sort(servers.begin(), servers.end());
  return servers;
}

// Room for many sockets here and in the master started from here.
inline void RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace bench_master
