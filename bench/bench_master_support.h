// Honest list downloads for the master benchmarks: several client threads,
// each running the browser's own download exchange again and again against
// one master, counting downloads, failures and the slowest.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "master/master_exchanges.h"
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
