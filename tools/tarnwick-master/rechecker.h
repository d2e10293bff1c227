// Asks every listed server again, round after round, so that the Steam list
// protocol's filters see fresh facts and servers that are gone leave the
// list. A round's queries are spread evenly over its period: a list of
// 100,000 servers is asked a few hundred a second, never in a burst. Servers
// with no facts yet (seeded, or from an older store) are asked first, at the
// scan engine's own pace, once each, as soon as they are listed. The
// listing with the new facts is read and sorted here too, not on the
// master's event loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "query/scan_engine.h"
#include "tools/tarnwick-master/master_metrics.h"
#include "tools/tarnwick-master/server_store.h"
#include "tools/tarnwick-master/steam_listing.h"

struct RecheckOptions {
  std::chrono::seconds period{300};
  // A server that has failed every check for this long leaves the list.
  std::chrono::seconds expireAfter{24 * 3600};
  std::chrono::milliseconds timeout{1000};
};

class Rechecker {
 public:
  using Log = std::function<void(const std::string&)>;

  Rechecker(RecheckOptions options, ServerStore& store, Log log, MasterMetrics& metrics);
  ~Rechecker();  // Stop()
  Rechecker(const Rechecker&) = delete;
  Rechecker& operator=(const Rechecker&) = delete;

  void Start();
  // Ends the round under way within a fraction of a second.
  void Stop();

  struct Listing {
    long long listVersion = -1;  // the store's list version read just before it
    std::shared_ptr<const SteamListing> listing;
  };
  // The newest listing built since the last call, if any: at most one every
  // few seconds while answers come in.
  std::optional<Listing> TakeListing();

 private:
  void Run();
  // The listed servers with no facts not asked that way before, at once;
  // false when stopped.
  bool CheckFresh(const std::vector<ListedServer>& listed);
  // One round of checks; false when stopped during it.
  bool Round(const std::vector<ListedServer>& listed);
  // CheckFresh on the list when it has changed since last read.
  bool CheckNewlyListed();
  // Asks servers as scan says and keeps the outcomes as they come; with
  // watchList, newly listed servers are asked at once meanwhile. False when stopped.
  bool Check(const std::vector<ServerAddress>& servers, const ScanOptions& scan, bool watchList);
  // Waits until the deadline or Stop(); false when stopped.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline);
  void Save(std::vector<CheckOutcome>& outcomes);
  // Logs the first of a run of failed store calls only.
  void StoreFailed(const std::string& what);
  void StoreAnswered() { storeFailing_ = false; }
  void ExpireSilent();
  // Builds a listing when facts changed since the last one and the last is
  // old enough (or at once when `now` is asked).
  void PublishListing(bool now);

  RecheckOptions options_;
  ServerStore& store_;
  Log log_;
  MasterMetrics& metrics_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;

  // On the re-checks' thread only:
  bool factsChanged_ = false;
  bool storeFailing_ = false;
  long long listVersionSeen_ = -1;
  std::unordered_set<std::string> freshAsked_;
  std::chrono::steady_clock::time_point lastListing_;
  std::mutex listingMutex_;
  std::optional<Listing> listing_;
};

// "24 h", "90 s", "1.5 h": a span as the log says it.
std::string SpanText(std::chrono::seconds span);
