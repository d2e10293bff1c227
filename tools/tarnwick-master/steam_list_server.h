// The Steam list protocol over UDP, answered from the master's list: each
// request gets one page after its seed, filtered, within a reply budget per
// client address and over all of them (more are dropped unanswered, as the
// Steam master does), which also bounds what forged source addresses can
// make the master send to someone else.
//
// A page is built over several turns of the event loop: each turn looks at
// a bounded number of listed servers, shared by all the requests waiting,
// so that a costly filter over a long list never holds up other clients.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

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
  // Listed servers looked at per turn of the loop over all pages under way,
  // each weighed by its filter's Weight(). Measured: the costliest filter
  // allowed takes 3 to 5 ms a turn (about 170 servers, names of 40 to 64
  // characters), a filter of one condition about 5 ms (116,000 servers).
  std::size_t workPerTurn = 350000;
  // Requests accepted and not answered yet; when full, a request whose
  // filter costs less than the costliest waiting takes its place.
  std::size_t pendingPages = 256;
  // A page not built by then is dropped: its client has long asked again or
  // given up, and a burst of costly requests stops costing work soon after.
  std::chrono::milliseconds pageLifetime{5000};
};

class SteamListServer {
 public:
  using Clock = std::chrono::steady_clock;

  SteamListServer(SteamListOptions options, LogSummary& summary, MasterMetrics& metrics);

  // Binds the socket. False with a reason in `error`.
  bool Open(std::string& error);
  int Fd() const { return socket_.Get(); }
  int Port() const { return port_; }

  // The list served, to change in place; pages under way go on over the
  // list as it is at each of their slices.
  SteamListing& Listing() { return listing_; }
  void SetListing(SteamListing listing) { listing_ = std::move(listing); }
  // A listing built elsewhere: its entries are shared, not copied, and
  // copied on the first change only while another holder keeps them.
  // Returns the listing replaced, for the caller to let go of where freeing
  // a large one holds nobody up.
  [[nodiscard]] SteamListing SetListing(const std::shared_ptr<const SteamListing>& listing) {
    return std::exchange(listing_, *listing);
  }
  // Takes the requests waiting, a bounded number per call so that TCP
  // clients get their turns too, and starts their pages.
  void Serve(Clock::time_point now);
  // Whether pages are under way: Continue then wants a call every turn.
  bool HasWork() const { return !pending_.empty(); }
  // Goes on with the pages under way, within workPerTurn, and sends
  // those that are done.
  void Continue(Clock::time_point now);
  std::size_t Pending() const { return pending_.size(); }
  // Forgets addresses whose limit has refilled.
  void Prune(Clock::time_point now) { budget_.Prune(now); }

 private:
  struct PendingPage {
    sockaddr_in peer;
    SteamFilter filter;
    SteamPageProgress progress;
    Clock::time_point accepted;
  };
  bool TakeReply(const sockaddr_in& peer, Clock::time_point now);
  void Send(const PendingPage& page);
  void NotePendingFull(Clock::time_point now);
  // Drops the pages older than their lifetime; pages wait in the order accepted.
  void DropExpired(Clock::time_point now);

  SteamListOptions options_;
  LogSummary& summary_;
  MasterMetrics& metrics_;
  UniqueFd socket_;
  int port_ = 0;
  SteamListing listing_;
  ReplyBudget budget_;
  std::deque<PendingPage> pending_;  // taken in turn
};
