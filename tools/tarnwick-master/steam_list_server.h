// The Steam list protocol over UDP, answered from the master's list: each
// request gets one page after its seed, filtered, within a reply budget per
// client address and over all of them (more are dropped unanswered, as the
// Steam master does), which also bounds what forged source addresses can
// make the master send to someone else.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <netinet/in.h>

#include "tools/tarnwick-master/log_summary.h"
#include "tools/tarnwick-master/master_metrics.h"
#include "tools/tarnwick-master/reply_budget.h"
#include "tools/tarnwick-master/steam_listing.h"
#include "util/unique_fd.h"

struct SteamListOptions {
  std::string bind = "127.0.0.1";
  int port = -1;  // -1: not served; 0: any free port
  int repliesPerMinute = 30;    // per client address; 0 for no limit
  int repliesPerSecond = 2000;  // over all addresses; 0 for no limit
  std::size_t trackedAddresses = 100000;
};

class SteamListServer {
 public:
  using Clock = std::chrono::steady_clock;

  SteamListServer(SteamListOptions options, LogSummary& summary, MasterMetrics& metrics);

  // Binds the socket. False with a reason in `error`.
  bool Open(std::string& error);
  int Fd() const { return socket_.Get(); }
  int Port() const { return port_; }

  void SetListing(std::shared_ptr<const SteamListing> listing) { listing_ = std::move(listing); }
  // Answers the requests waiting, a bounded number per call so that TCP
  // clients get their turns too.
  void Serve(Clock::time_point now);
  // Forgets addresses whose limit has refilled.
  void Prune(Clock::time_point now) { budget_.Prune(now); }

 private:
  bool TakeReply(const sockaddr_in& peer, Clock::time_point now);

  SteamListOptions options_;
  LogSummary& summary_;
  MasterMetrics& metrics_;
  UniqueFd socket_;
  int port_ = 0;
  std::shared_ptr<const SteamListing> listing_;
  ReplyBudget budget_;
};
