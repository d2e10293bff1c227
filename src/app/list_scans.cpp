/*
 * Runs the download and refresh scans on ScanEngines and hands their results to the UI thread.
 * Engine callbacks, on the scan threads, queue results in pending_ tagged with their scan's
 * generation, under mutex_. ApplyResults swaps the queue out and skips any item whose generation
 * is no longer its scan's, so bumping generations_ on a restart or StopQueries voids late results.
 * Replaced engines are moved out under the lock and stopped after it is released. Kept servers are
 * matched to a download by EndpointKey: while records come in, and at EndRecords for those left
 * unlisted.
 */
#include "app/list_scans.h"

#include <ctime>
#include <utility>

#include "util/endpoint_key.h"

void ListScans::StopAll() {
  std::unique_ptr<ScanEngine> download;
  std::unique_ptr<ScanEngine> refresh;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    download = std::move(download_.engine);
    refresh = std::move(refresh_.engine);
  }
  // Outside the lock: a callback waiting for it would hold Stop up.
  if (download) download->Stop();
  if (refresh) refresh->Stop();
}

std::unique_ptr<ScanEngine> ListScans::StartEngine(Kind kind, std::uint64_t generation,
                                                   const ScanOptions& options) {
  ScanCallbacks callbacks;
  // The callbacks capture this, so every engine has to be stopped before the ListScans goes; the
  // destructor's StopAll does that.
  callbacks.onResult = [this, kind, generation](const ScanResult& result) { Deliver(kind, generation, result); };
  callbacks.onEnd = [this, kind, generation] { MarkEnded(kind, generation); };
  return std::make_unique<ScanEngine>(options, std::move(callbacks));
}

void ListScans::Deliver(Kind kind, std::uint64_t generation, ScanResult result) {
  // The country is looked up here, on the scan's thread, never on the UI thread's batch.
  std::string country = result.result == 0 ? countryOf_(result.info.address) : "";
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<KeptServer> kept;
  // Only a result of the current download can be a kept server's, by the sequence AddRecord or
  // EndRecords recorded for it.
  if (kind == Kind::kDownload && generation == download_.generation) {
    if (const auto at = keptBySequence_.find(result.sequence); at != keptBySequence_.end()) kept = at->second;
  }
  // A kept server that did not answer, or whose reply gave no country, gets one from its kept
  // address.
  if (kept && country.empty()) country = countryOf_(kept->address);
  pending_.push_back(Pending{kind, generation, std::move(result), std::move(kept), std::move(country)});
}

void ListScans::MarkEnded(Kind kind, std::uint64_t generation) {
  std::lock_guard<std::mutex> lock(mutex_);
  Scan& scan = kind == Kind::kDownload ? download_ : refresh_;
  // An end from an older generation is ignored, so a replaced or stopped scan cannot mark the new
  // one ended.
  if (scan.generation == generation) scan.ended = true;
}

void ListScans::BeginDownload(const ScanOptions& options, std::uint64_t firstSequence,
                              std::vector<KeptServer> kept) {
  std::unique_ptr<ScanEngine> old;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    old = std::move(download_.engine);
    // Resetting clears ended and the engine, and the new generation comes from the shared counter,
    // so the old engine's results still in pending_ fail the generation check in ApplyResults.
    download_ = Scan{};
    download_.generation = ++generations_;
    download_.running = true;
    firstSequence_ = firstSequence;
    kept_ = std::move(kept);
    keptByKey_.clear();
    for (std::size_t i = 0; i < kept_.size(); ++i) {
      // A kept server whose address has no key is never matched to a record; EndRecords still
      // queues it.
      if (const auto key = EndpointKey(kept_[i].address, kept_[i].port)) keptByKey_.emplace(*key, i);
    }
    keptBySequence_.clear();
    downloadEndpoints_.clear();
    downloadProfile_ = CurrentGameProfile();
    downloadRecords_ = 0;
    downloadEnded_ = 0;
    download_.engine = StartEngine(Kind::kDownload, download_.generation, options);
  }
  if (old) old->Stop();
}

void ListScans::AddRecord(const std::string& address, int port) {
  // An address that does not convert has no key; the engine fails it unsent.
  const std::optional<std::uint64_t> key = EndpointKey(address, port);
  std::lock_guard<std::mutex> lock(mutex_);
  // A record is dropped when no download engine is held (never begun or stopped) or the record
  // limit is reached.
  if (!download_.engine || downloadRecords_ >= kDownloadRecordLimit) return;
  // A master may list a server twice, spelt two ways: one row.
  if (key && !downloadEndpoints_.insert(*key).second) return;
  // Only records taken get a number, so sequences run without gaps: the third record taken gets
  // firstSequence_ + 2.
  const std::uint64_t sequence = firstSequence_ + downloadRecords_;
  // A kept server the master lists takes the record's place, so that it has
  // a row even when it does not answer.
  if (key && !keptByKey_.empty()) {
    if (const auto kept = keptByKey_.find(*key); kept != keptByKey_.end()) {
      keptBySequence_.emplace(sequence, kept_[kept->second]);
      // Erasing the match lets the emptiness check above skip the lookup once every kept server
      // has been listed.
      keptByKey_.erase(kept);
    }
  }
  download_.engine->Add(ScanTarget{address, port, sequence});
  ++downloadRecords_;
}

void ListScans::EndRecords() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!download_.engine) return;
  // The kept servers the master did not list come last, once per endpoint.
  for (KeptServer& server : kept_) {
    const std::optional<std::uint64_t> key = EndpointKey(server.address, server.port);
    if (key && !downloadEndpoints_.insert(*key).second) continue;  // listed
    // Unlisted kept servers take the numbers after the records: with 10 records taken, two of them
    // get firstSequence_ + 10 and + 11.
    const std::uint64_t sequence = firstSequence_ + downloadRecords_++;
    download_.engine->Add(ScanTarget{server.address, server.port, sequence});
    keptBySequence_.emplace(sequence, std::move(server));
  }
  kept_.clear();
  keptByKey_.clear();
  downloadEndpoints_.clear();
  download_.engine->EndInput();
}

bool ListScans::BeginRefresh(const ServerListModel& model, const ScanOptions& options) {
  std::vector<const ServerRow*> rows;
  rows.reserve(model.Size());
  for (std::size_t i = 0; i < model.Size(); ++i) rows.push_back(&model.Row(i));
  return StartRefresh(rows, options);
}

bool ListScans::BeginRefresh(const ServerListModel& model, const std::vector<std::size_t>& slots,
                             const ScanOptions& options) {
  std::vector<const ServerRow*> rows;
  for (const std::size_t slot : slots) {
    if (slot < model.Size()) rows.push_back(&model.Row(slot));
  }
  return StartRefresh(rows, options);
}

bool ListScans::StartRefresh(const std::vector<const ServerRow*>& rows, const ScanOptions& options) {
  // One target per endpoint; its other rows take the same result.
  std::vector<ScanTarget> targets;
  targets.reserve(rows.size());
  std::unordered_map<std::uint64_t, std::uint64_t> askedByKey;
  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> sharers;
  for (const ServerRow* row : rows) {
    // The first row of each endpoint key becomes a target and the others, unless they carry its
    // sequence, become its sharers: rows 4, 9 and 12 on one endpoint give one target 4 and
    // sharers[4] = {9, 12}.
    const auto [asked, first] = askedByKey.emplace(EndpointKey(row->address, row->port), row->sequence);
    if (first) {
      targets.push_back(ScanTarget{row->DottedAddress(), row->port, row->sequence});
    } else if (asked->second != row->sequence) {
      sharers[asked->second].push_back(row->sequence);
    }
  }
  std::unique_ptr<ScanEngine> old;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A running refresh refuses a new one before anything is changed, so its sharers and counters
    // stay in place.
    if (refresh_.running) return false;
    refreshSharers_ = std::move(sharers);
    old = std::move(refresh_.engine);
    refresh_ = Scan{};
    refresh_.generation = ++generations_;
    refresh_.running = true;
    refreshProfile_ = CurrentGameProfile();
    // This counts endpoints asked, not rows, so the totals of StopQueries count each endpoint
    // once.
    refreshTargets_ = targets.size();
    refreshEnded_ = 0;
    refresh_.engine = StartEngine(Kind::kRefresh, refresh_.generation, options);
    refresh_.engine->Add(std::move(targets));
    refresh_.engine->EndInput();
  }
  if (old) old->Stop();
  return true;
}

ListScans::Stopped ListScans::StopQueries() {
  Stopped stopped;
  std::unique_ptr<ScanEngine> download;
  std::unique_ptr<ScanEngine> refresh;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only running scans are voided; a scan whose end the UI thread has already seen keeps its
    // generation.
    for (Scan* scan : {&download_, &refresh_}) {
      if (!scan->running) continue;
      stopped.anything = true;
      scan->running = false;
      // Results delivered from now on belong to no scan.
      scan->generation = ++generations_;
    }
    if (download_.engine) {
      stopped.queried += downloadEnded_;
      stopped.total += downloadRecords_;
    }
    if (refresh_.engine) {
      stopped.queried += refreshEnded_;
      stopped.total += refreshTargets_;
    }
    download = std::move(download_.engine);
    refresh = std::move(refresh_.engine);
    kept_.clear();
    keptByKey_.clear();
    downloadEndpoints_.clear();
    // The queue is emptied too, so results that came in before the stop but were not yet applied
    // are dropped.
    pending_.clear();
  }
  if (download) download->Stop();
  if (refresh) refresh->Stop();
  return stopped;
}

ListScans::Applied ListScans::ApplyResults(ServerListModel& downloadModel, ServerListModel& refreshModel) {
  std::vector<Pending> batch;
  Applied applied;
  bool downloadDone = false;
  bool refreshDone = false;
  std::uint64_t downloadGeneration = 0;
  std::uint64_t refreshGeneration = 0;
  std::unique_ptr<ScanEngine> finishedDownload;
  std::unique_ptr<ScanEngine> finishedRefresh;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapping takes the whole queue at once, so the scan threads can go on adding while this
    // batch is applied outside the lock.
    batch.swap(pending_);
    downloadGeneration = download_.generation;
    refreshGeneration = refresh_.generation;
    // Results come before their scan's end, so this batch holds the last of them.
    downloadDone = download_.running && download_.ended;
    refreshDone = refresh_.running && refresh_.ended;
    if (downloadDone) {
      download_.running = false;
      finishedDownload = std::move(download_.engine);
    }
    if (refreshDone) {
      refresh_.running = false;
      finishedRefresh = std::move(refresh_.engine);
    }
  }
  // An ended scan's thread and socket go now, not with the next scan.
  if (finishedDownload) finishedDownload->Stop();
  if (finishedRefresh) finishedRefresh->Stop();

  // Every row of the batch gets the same time.
  const std::time_t now = std::time(nullptr);
  const auto changed = [&](std::vector<std::size_t>& slots, std::size_t slot) {
    applied.rowsChanged = true;
    applied.changedSlots.push_back(slot);
    slots.push_back(slot);
  };
  std::size_t downloadEnded = 0;
  std::size_t refreshEnded = 0;
  for (Pending& item : batch) {
    const ScanResult& r = item.result;
    const bool answered = r.result == 0;
    if (item.kind == Kind::kDownload) {
      // A result from another generation belongs to a replaced or stopped scan: it is skipped and
      // not counted as ended.
      if (item.generation != downloadGeneration) continue;
      ++downloadEnded;
      std::optional<ServerRow> row;
      if (item.kept) {
        // A kept server is always listed; silent, it shows its last name.
        if (answered) row = RowFromReply(r.info, RowSource::kFavourite, now);
        if (!row) row = SilentRow(item.kept->address, item.kept->port, item.kept->name, RowSource::kFavourite);
      } else if (answered && !IsBackgroundMap(r.info) && ProfileListsServer(downloadProfile_, r.info)) {
        // A server that does not answer, shows the menu background or runs
        // another game gets no row.
        row = RowFromReply(r.info, RowSource::kDownload, now);
      }
      if (!row) continue;
      // The sequence ties the row to its record; the slot Insert returns is reported as changed.
      row->sequence = r.sequence;
      row->country = item.country;
      changed(applied.downloadSlots, downloadModel.Insert(std::move(*row)));
    } else {
      if (item.generation != refreshGeneration) continue;
      ++refreshEnded;
      // No answer: the row keeps its old facts, marked silent. Another
      // game: it keeps them as they were, for it would be joined as this one.
      std::optional<ServerRow> fresh;
      if (answered && ProfileListsServer(refreshProfile_, r.info)) {
        fresh = RowFromReply(r.info, RowSource::kDownload, now);
        if (fresh) fresh->country = item.country;
      }
      const auto apply = [&](std::uint64_t sequence) {
        // MarkSilent and Update give a slot only when they find the row, so a row removed since
        // the refresh began is reported as nothing.
        const std::optional<std::size_t> slot =
            !answered ? refreshModel.MarkSilent(sequence)
                      : fresh ? refreshModel.Update(sequence, *fresh) : std::nullopt;
        if (slot) changed(applied.refreshSlots, *slot);
      };
      apply(r.sequence);
      // StartRefresh writes it, on the UI thread as this runs.
      if (const auto others = refreshSharers_.find(r.sequence); others != refreshSharers_.end()) {
        for (const std::uint64_t sequence : others->second) apply(sequence);
      }
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Every result of the current scans counts as ended, row or not; the counts are added under
    // the lock, where DownloadEnded reads them from any thread.
    downloadEnded_ += downloadEnded;
    refreshEnded_ += refreshEnded;
  }
  applied.downloadEnded = downloadDone;
  applied.refreshEnded = refreshDone;
  return applied;
}

bool ListScans::DownloadRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return download_.running;
}

bool ListScans::RefreshRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return refresh_.running;
}

std::size_t ListScans::DownloadEnded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return downloadEnded_;
}

std::size_t ListScans::DownloadRecords() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return downloadRecords_;
}
