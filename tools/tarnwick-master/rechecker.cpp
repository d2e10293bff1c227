/*
 * Runs the re-checks on one background thread. Each pass reads the list from the store, first asks
 * servers that have no facts yet, then asks all of them spread over the period, removes those
 * failing too long and builds a fresh listing. Outcomes from the scan engine's callback are
 * written to the store in batches about once a second, and a written batch may lead to a new
 * listing, handed over through TakeListing under its own mutex. Stop() sets stopping_ under mutex_
 * and signals wake_, which each wait here watches.
 */
#include "tools/tarnwick-master/rechecker.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "query/scan_engine.h"

namespace {

using Clock = std::chrono::steady_clock;

// Results reach the store in batches, one write each.
constexpr auto kSaveInterval = std::chrono::seconds(1);
// The slowest pace, so a short list is done early in its period.
constexpr double kLeastPerSecond = 1.0;
// Expired servers named one by one; the rest are counted.
constexpr std::size_t kExpiredNamed = 10;
// The most often a listing with new facts is built while answers come in:
// players come and go, but reading a large list costs a moment.
constexpr auto kListingInterval = std::chrono::seconds(10);

std::string Name(const ServerAddress& server) { return server.address + ":" + std::to_string(server.port); }

}  // namespace

std::string SpanText(std::chrono::seconds span) {
  char text[32];
  const long long seconds = span.count();
  // Whole hours print plainly, longer spans with one decimal, shorter ones in seconds: 86400 gives
  // "24 h", 5400 "1.5 h", 90 "90 s" and 0 "0 h".
  if (seconds % 3600 == 0) {
    std::snprintf(text, sizeof text, "%lld h", seconds / 3600);
  } else if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%.1f h", static_cast<double>(seconds) / 3600.0);
  } else {
    std::snprintf(text, sizeof text, "%lld s", seconds);
  }
  return text;
}

Rechecker::Rechecker(RecheckOptions options, ServerStore& store, Log log, MasterMetrics& metrics)
    : options_(options), store_(store), log_(std::move(log)), metrics_(metrics) {}

Rechecker::~Rechecker() { Stop(); }

void Rechecker::Start() {
  // A second Start() does nothing while a thread is held.
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

void Rechecker::Stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Set under the mutex so a WaitUntil between testing stopping_ and sleeping cannot miss the
    // notify.
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Rechecker::StoreFailed(const std::string& what) {
  // An outage fails every call here; the store's own thread logs it, once.
  if (!storeFailing_) log_(what + ": " + store_.LastError() + " (more such failures unlogged until the store answers)");
  storeFailing_ = true;
}

bool Rechecker::WaitUntil(Clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  // wait_until with a predicate returns the predicate: true when stopped, so this is true only at
  // the deadline. A deadline already past returns at once.
  return !wake_.wait_until(lock, deadline, [this] { return stopping_; });
}

void Rechecker::Run() {
  for (;;) {
    // The period counts from a round's start; a round longer than the period starts the next at
    // once.
    const auto start = Clock::now();
    const auto listed = store_.All();
    if (!listed) {
      StoreFailed("could not read the list to re-check it");
    } else {
      StoreAnswered();
      // The base CheckNewlyListed compares against during this round.
      listVersionSeen_ = store_.ListVersion();
      // A false from either means Stop() came; the thread ends without expiring or publishing.
      if (!CheckFresh(*listed) || !Round(*listed)) return;
    }
    ExpireSilent();
    PublishListing(true);
    if (!WaitUntil(start + options_.period)) return;
  }
}

bool Rechecker::CheckFresh(const std::vector<ListedServer>& listed) {
  std::vector<ServerAddress> fresh;
  for (const ListedServer& server : listed) {
    // insert(...).second is true only the first time, so each server is asked this way once while
    // the program runs, even if it still has no facts afterwards.
    if (!server.facts && freshAsked_.insert(Name(server.server)).second) fresh.push_back(server.server);
  }
  if (fresh.empty()) return true;
  // The engine's own pace: these have nothing for the filters until asked.
  ScanOptions scan;
  scan.timeout = options_.timeout;
  if (!Check(fresh, scan, false)) return false;
  PublishListing(true);
  return true;
}

bool Rechecker::Round(const std::vector<ListedServer>& listed) {
  if (listed.empty()) return true;
  // Example: 100,000 servers over 300 s gives about 333 queries a second; 50 servers would give
  // 0.17 and are raised to 1, done in about 50 s. The period is at least 1 s, so a zero period
  // cannot divide by zero.
  const double period = std::max<double>(1.0, static_cast<double>(options_.period.count()));
  ScanOptions scan;
  scan.queriesPerSecond = std::max(kLeastPerSecond, static_cast<double>(listed.size()) / period);
  scan.burst = 1;
  scan.timeout = options_.timeout;
  // Little arrives at once at this pace.
  scan.receiveBufferBytes = 1024 * 1024;
  std::vector<ServerAddress> servers;
  servers.reserve(listed.size());
  for (const ListedServer& server : listed) servers.push_back(server.server);
  return Check(servers, scan, true);
}

bool Rechecker::CheckNewlyListed() {
  const long long version = store_.ListVersion();
  // A failed read (negative) or an unchanged version lets the round go on as it is.
  if (version < 0 || version == listVersionSeen_) return true;
  listVersionSeen_ = version;
  const auto listed = store_.All();
  // A failed list read is not a stop, so it also returns true.
  return !listed || CheckFresh(*listed);
}

bool Rechecker::Check(const std::vector<ServerAddress>& servers, const ScanOptions& scan, bool watchList) {
  std::mutex resultsMutex;
  std::vector<CheckOutcome> results;
  ScanCallbacks callbacks;
  // results is shared with saveWaiting below, so both take resultsMutex; sequence is the index
  // given to the target, mapping the answer back into servers.
  callbacks.onResult = [&](const ScanResult& result) {
    CheckOutcome outcome{servers[static_cast<std::size_t>(result.sequence)], std::nullopt};
    if (result.result == 0) outcome.facts = FactsOf(result.info);
    metrics_.CountCheck(MasterMetrics::CheckKind::kRecheck, result.result == 0);
    std::lock_guard<std::mutex> guard(resultsMutex);
    results.push_back(std::move(outcome));
  };
  ScanEngine engine(scan, callbacks);
  std::vector<ScanTarget> targets;
  targets.reserve(servers.size());
  for (std::size_t i = 0; i < servers.size(); ++i) targets.push_back(ScanTarget{servers[i].address, servers[i].port, i});
  engine.Add(std::move(targets));
  engine.EndInput();

  auto saveWaiting = [&] {
    std::vector<CheckOutcome> batch;
    {
      std::lock_guard<std::mutex> guard(resultsMutex);
      batch.swap(results);
    }
    Save(batch);
  };
  for (;;) {
    // ended is read before saving, so answers that came in up to the end are in the last batch.
    const bool ended = engine.WaitForEnd(std::chrono::milliseconds(0));
    saveWaiting();
    if (ended) break;
    // Servers listed since the round began are asked at once, not a round later.
    if (!WaitUntil(Clock::now() + kSaveInterval) || (watchList && !CheckNewlyListed())) {
      // Outcomes gathered before the stop are still saved.
      engine.Stop();
      saveWaiting();
      return false;
    }
  }
  return true;
}

void Rechecker::Save(std::vector<CheckOutcome>& outcomes) {
  if (outcomes.empty()) return;
  if (!store_.SaveChecks(outcomes)) {
    StoreFailed("could not keep " + std::to_string(outcomes.size()) + " re-checks");
    return;
  }
  StoreAnswered();
  // Set for any saved batch, failures included.
  factsChanged_ = true;
  PublishListing(false);
}

void Rechecker::PublishListing(bool now) {
  if (!factsChanged_) return;
  const auto started = Clock::now();
  // Unless forced, at most one listing every 10 s, or every period when that is shorter.
  if (!now && started - lastListing_ < std::min<Clock::duration>(kListingInterval, options_.period)) return;
  // The version is read before the rows, so a change landing between the two leaves the listing
  // marked with the older number.
  const long long version = store_.ListVersion();
  const auto listed = store_.All();
  if (version < 0 || !listed) {
    StoreFailed("could not read the list for the new facts");
    return;
  }
  StoreAnswered();
  auto listing = std::make_shared<const SteamListing>(SteamListing::Of(*listed));
  // Cleared only after a good build, so a failed read is tried again on the next call.
  factsChanged_ = false;
  lastListing_ = started;
  std::lock_guard<std::mutex> guard(listingMutex_);
  listing_ = Listing{version, std::move(listing)};
}

std::optional<Rechecker::Listing> Rechecker::TakeListing() {
  std::lock_guard<std::mutex> guard(listingMutex_);
  std::optional<Listing> taken;
  // Swapping empties listing_, so each listing is handed out once.
  taken.swap(listing_);
  return taken;
}

void Rechecker::ExpireSilent() {
  const auto expired = store_.Expire(options_.expireAfter);
  if (!expired) {
    StoreFailed("could not remove the servers that stopped answering");
    return;
  }
  StoreAnswered();
  if (expired->empty()) return;
  const std::string reason = ": no answer to any check for " + SpanText(options_.expireAfter);
  // Example: 25 expired servers give ten named lines and one "expired 15 more servers" line.
  for (std::size_t i = 0; i < expired->size() && i < kExpiredNamed; ++i) log_("expired " + Name((*expired)[i]) + reason);
  if (expired->size() > kExpiredNamed) {
    log_("expired " + std::to_string(expired->size() - kExpiredNamed) + " more servers" + reason);
  }
}
