// What the scan engine's tests share: a recorder of its callbacks, options
// and the comparison with the single query's record.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include "query/scan_engine.h"
#include "query/server_query.h"
#include "util/unique_fd.h"

namespace scan_test {

using Clock = std::chrono::steady_clock;

// What the callbacks saw, with the time each result came.
class Results {
 public:
  ScanCallbacks Callbacks() {
    ScanCallbacks c;
    c.onResult = [this](const ScanResult& r) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (ended_) ++afterEnd_;
      results_.push_back({r, Clock::now()});
    };
    c.onEnd = [this] {
      std::lock_guard<std::mutex> lock(mutex_);
      ++ends_;
      ended_ = true;
    };
    return c;
  }

  struct Entry {
    ScanResult result;
    Clock::time_point at;
  };

  std::vector<Entry> All() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return results_;
  }
  std::map<std::uint64_t, Entry> BySequence() const {
    std::map<std::uint64_t, Entry> out;
    for (const Entry& e : All()) {
      EXPECT_TRUE(out.emplace(e.result.sequence, e).second) << "twice: " << e.result.sequence;
    }
    return out;
  }
  int Ends() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ends_;
  }
  int AfterEnd() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return afterEnd_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> results_;
  int ends_ = 0;
  int afterEnd_ = 0;
  bool ended_ = false;
};

inline ScanOptions Options(std::chrono::milliseconds timeout, double rate = 1000.0) {
  ScanOptions o;
  o.timeout = timeout;
  o.queriesPerSecond = rate;
  return o;
}

inline void ExpectSameRecord(const ServerInfo& a, const ServerInfo& b) {
  EXPECT_EQ(a.address, b.address);
  EXPECT_EQ(a.port, b.port);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.map, b.map);
  EXPECT_EQ(a.game, b.game);
  EXPECT_EQ(a.gameDir, b.gameDir);
  EXPECT_EQ(a.serverType, b.serverType);
  EXPECT_EQ(a.system, b.system);
  EXPECT_EQ(a.protocol, b.protocol);
  EXPECT_EQ(a.players, b.players);
  EXPECT_EQ(a.maxPlayers, b.maxPlayers);
  EXPECT_EQ(a.tailByte5, b.tailByte5);
  EXPECT_EQ(a.tailByte8, b.tailByte8);
  EXPECT_EQ(a.tailByte9, b.tailByte9);
  EXPECT_EQ(a.bots, b.bots);
  EXPECT_EQ(a.password, b.password);
  EXPECT_EQ(a.vac, b.vac);
}

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A socket on every 127.x.y.z address at one port that never answers, so
// that each address makes a target of its own; Port() is 0 when it could not bind.
class SilentSink {
 public:
  SilentSink() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!fd_.Valid() || ::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    socklen_t length = sizeof a;
    ::getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
  }
  int Fd() const { return fd_.Get(); }
  int Port() const { return port_; }

 private:
  UniqueFd fd_;
  int port_ = 0;
};

}  // namespace scan_test
