// The queries behind the server list: a download's records and a refresh's
// rows go to scan engines, and their results wait here until the UI thread
// applies them to the list's model in one batch. No wx here.
//
// A download's results add rows (in record order, by sequence number); a
// refresh's rewrite the rows they were asked for, and find a removed row gone.
// Servers are told apart by their numeric endpoint (EndpointKey), not their
// text: a download gives an endpoint one row, and a refresh asks it once for
// all its rows.
// It holds no reference to the model, so a download thread that outlives the
// window finds nothing to touch.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/server_list_model.h"
#include "master/master_sinks.h"
#include "query/scan_engine.h"
#include "settings/game_profile.h"
#include "util/country_lookup.h"

class ListScans {
 public:
  ListScans() = default;
  ~ListScans() { StopAll(); }

  ListScans(const ListScans&) = delete;
  ListScans& operator=(const ListScans&) = delete;

  // A server that gets a row after every download, listed or not, answering
  // or not: the user's favourites.
  struct KeptServer {
    std::string address;
    int port = 0;
    std::string name;  // the row's title while it does not answer
  };

  // A new list begins: any earlier download's scan is stopped and its
  // waiting results dropped. Its records take the sequence numbers from
  // firstSequence on (a block of kDownloadRecordLimit + kept.size()
  // reserved in the model); the kept servers the master does not list
  // follow the records. Only servers of the game profile (read now) get a
  // row, but kept servers always do.
  void BeginDownload(const ScanOptions& options, std::uint64_t firstSequence, std::vector<KeptServer> kept = {});
  // The download's thread: one record, then the list's end. A record of an
  // endpoint this download has taken already is skipped.
  void AddRecord(const std::string& address, int port);
  void EndRecords();

  // UI thread: queries every row of model again, once per endpoint; the
  // replies rewrite the rows of the servers the game profile (read now)
  // lists, every row of the endpoint. False while a refresh runs.
  bool BeginRefresh(const ServerListModel& model, const ScanOptions& options);
  // The same for the rows at these slots only.
  bool BeginRefresh(const ServerListModel& model, const std::vector<std::size_t>& slots, const ScanOptions& options);

  // Where a row's country comes from (a dotted address in, a code or "" out),
  // called on the scans' threads: ProcessCountryLookup() unless set before
  // the first scan.
  using CountryOf = std::function<std::string(const std::string& dotted)>;
  void SetCountryOf(CountryOf countryOf) { countryOf_ = std::move(countryOf); }

  // Any thread: stops every scan; no result arrives afterwards.
  void StopAll();

  // What "Stop" ended: the queries that had ended and all that were asked for.
  struct Stopped {
    std::size_t queried = 0;
    std::size_t total = 0;
    bool anything = false;  // a download or a refresh was running
  };
  // UI thread, after the results in have been applied: ends the running
  // download's and refresh's queries at once. Results of queries in flight
  // are dropped, and the download takes no record from here on; the master
  // exchange that feeds it reads on to its end and finds nothing to feed.
  Stopped StopQueries();

  struct Applied {
    bool rowsChanged = false;
    std::vector<std::size_t> changedSlots;  // the model slots added or rewritten
    // The same, apart, when the download and the refresh fill different models.
    std::vector<std::size_t> downloadSlots;
    std::vector<std::size_t> refreshSlots;
    bool downloadEnded = false;  // the download's last query ended in this batch
    bool refreshEnded = false;
  };
  // UI thread: applies every result that has come in to model.
  Applied ApplyResults(ServerListModel& model) { return ApplyResults(model, model); }
  // The download's results to one model, the refresh's to another (the
  // lists of two sources).
  Applied ApplyResults(ServerListModel& downloadModel, ServerListModel& refreshModel);

  bool DownloadRunning() const;
  bool RefreshRunning() const;
  // A download's queries: those ended and the records taken so far.
  std::size_t DownloadEnded() const;
  std::size_t DownloadRecords() const;

 private:
  enum class Kind { kDownload, kRefresh };
  struct Pending {
    Kind kind;
    std::uint64_t generation;
    ScanResult result;
    std::optional<KeptServer> kept;  // a kept server's placeholder, for when it does not answer
    std::string country;             // of the server's address, looked up on the scan's thread
  };
  // One scan and what the UI thread knows of it.
  struct Scan {
    std::unique_ptr<ScanEngine> engine;
    std::uint64_t generation = 0;
    bool ended = false;    // onEnd came (guarded by mutex_)
    bool running = false;  // until the UI thread has seen the end
  };

  std::unique_ptr<ScanEngine> StartEngine(Kind kind, std::uint64_t generation, const ScanOptions& options);
  void Deliver(Kind kind, std::uint64_t generation, ScanResult result);
  void MarkEnded(Kind kind, std::uint64_t generation);
  bool StartRefresh(const std::vector<const ServerRow*>& rows, const ScanOptions& options);

  CountryOf countryOf_ = [](const std::string& dotted) { return ProcessCountryLookup().CodeOfDotted(dotted); };
  mutable std::mutex mutex_;
  std::vector<Pending> pending_;
  Scan download_;
  Scan refresh_;
  std::uint64_t generations_ = 0;
  GameProfile refreshProfile_ = GameProfile::kHalfLife2Of2004;
  GameProfile downloadProfile_ = GameProfile::kHalfLife2Of2004;
  std::uint64_t firstSequence_ = 0;
  std::vector<KeptServer> kept_;
  // The kept servers not yet listed by this download, by EndpointKey.
  std::unordered_map<std::uint64_t, std::size_t> keptByKey_;
  // The endpoints this download has taken a record of.
  std::unordered_set<std::uint64_t> downloadEndpoints_;
  std::unordered_map<std::uint64_t, KeptServer> keptBySequence_;
  std::size_t downloadRecords_ = 0;
  std::size_t downloadEnded_ = 0;
  // The refresh's other rows of an endpoint, by the sequence of the row it was asked for.
  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> refreshSharers_;
  std::size_t refreshTargets_ = 0;
  std::size_t refreshEnded_ = 0;
};
