/*
 * Runs the store's writes and reads on a thread of its own. The loop hands in accepted servers,
 * garbage to free and sync requests under mutex_. The thread, woken by wake_ or after
 * pollInterval, writes what waits, then compares the store's list version with its own and, when
 * it moved, diffs the store's list against held_ into a ListChange. Each pass writes to the
 * eventfd, and Take() then collects changes, the sync answered, reachability and failures. Stop()
 * waits up to grace for a last pass only while the store is reachable, then interrupts it and
 * joins.
 */
#include "tools/tarnwick-master/store_worker.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>

StoreWorker::StoreWorker(ServerStore& store, const std::vector<ListedServer>& listed, long long version,
                         Options options, Log log)
    : store_(store),
      options_(options),
      log_(std::move(log)),
      notify_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      version_(version) {
  // held_ starts as the loop's list, so the first Follow() reports only what differs from it.
  for (const ListedServer& entry : listed) held_.emplace(entry.server.address, entry.server.port);
}

StoreWorker::~StoreWorker() { Stop(std::chrono::milliseconds(0)); }

void StoreWorker::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

void StoreWorker::Stop(std::chrono::milliseconds grace) {
  if (!thread_.joinable()) return;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    // One last write, if the store answers in time; while it is away there
    // is nothing to wait for.
    if (reachable_) wake_.wait_for(lock, grace, [&] { return finished_; });
  }
  // Whatever still waits on the database (here, or on the other threads
  // that use it) gives up now.
  store_.Interrupt();
  thread_.join();
  // After the join, whatever is still in waiting_ was never taken by the store.
  if (!waiting_.empty()) {
    log_(std::to_string(waiting_.size()) + " accepted servers could not be stored: " + store_.LastError());
  }
}

bool StoreWorker::Store(const ServerAddress& server, std::optional<ServerFacts> facts) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Refused once maxWaiting entries wait, which bounds what piles up while the store is away.
  if (waiting_.size() >= options_.maxWaiting) return false;
  waiting_.emplace_back(server, std::move(facts));
  // work_ ends the thread's wait at once instead of at the next poll.
  work_ = true;
  wake_.notify_all();
  return true;
}

void StoreWorker::Release(std::shared_ptr<const void> garbage) {
  std::lock_guard<std::mutex> guard(mutex_);
  garbage_.push_back(std::move(garbage));
}

std::uint64_t StoreWorker::RequestSync() {
  std::lock_guard<std::mutex> guard(mutex_);
  work_ = true;
  wake_.notify_all();
  // Each request gets the next number; once Take().synced reaches it, a pass that began after the
  // request has finished.
  return ++syncAsked_;
}

StoreWorker::Taken StoreWorker::Take() {
  std::uint64_t count = 0;
  (void)!::read(notify_.Get(), &count, sizeof count);
  std::lock_guard<std::mutex> guard(mutex_);
  Taken taken;
  taken.changes.swap(changes_);
  taken.synced = synced_;
  taken.reachable = reachable_;
  taken.failures = failures_;
  // failures_ counts since the last Take(), so it starts again here.
  failures_ = 0;
  return taken;
}

bool StoreWorker::Reachable() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return reachable_;
}

void StoreWorker::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Wakes on stop or new work, and at the latest after pollInterval, so the version is read even
    // when the loop asks for nothing.
    wake_.wait_for(lock, options_.pollInterval, [&] { return stopping_ || work_; });
    work_ = false;
    // Both are read before the pass: the stopping pass still writes, and the sync answered is one
    // asked before this pass began.
    const bool last = stopping_;
    const std::uint64_t asked = syncAsked_;
    // Servers accepted are already listed by the loop, so they are marked held and Follow() does
    // not report them as added.
    for (const auto& [server, facts] : waiting_) held_.emplace(server.address, server.port);
    std::vector<std::shared_ptr<const void>> garbage;
    garbage.swap(garbage_);
    lock.unlock();
    // Freed with the lock released, so freeing a large listing does not hold up Store() or other
    // calls waiting on mutex_.
    garbage.clear();
    std::string why;
    // The version is read only when everything waiting was written.
    const bool ok = WriteWaiting() && Follow();
    if (!ok) why = store_.LastError();
    lock.lock();
    // Answered also when the store could not be read: the loop then serves what it holds.
    synced_ = asked;
    failures_ += ok ? 0 : 1;
    if (ok != reachable_) {
      reachable_ = ok;
      // Logged without the lock, so a slow log call does not hold up the loop's calls.
      lock.unlock();
      SetReachable(ok, why);
      lock.lock();
    }
    const std::uint64_t one = 1;
    (void)!::write(notify_.Get(), &one, sizeof one);
    if (last) break;
  }
  // Set under the lock, this ends Stop()'s wait for the last pass.
  finished_ = true;
  wake_.notify_all();
}

bool StoreWorker::WriteWaiting() {
  for (;;) {
    // The front entry is copied and erased only after the store took it, so a failed Add leaves it
    // for the next pass, while Store() can append meanwhile.
    std::pair<ServerAddress, std::optional<ServerFacts>> next;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (waiting_.empty()) return true;
      next = waiting_.front();
    }
    const auto& [server, facts] = next;
    const std::string name = server.address + ":" + std::to_string(server.port);
    switch (store_.Add(server)) {
      case ServerStore::AddResult::kFailed:
        return false;
      case ServerStore::AddResult::kAdded:
        log_("added " + name);
        break;
      case ServerStore::AddResult::kAlreadyListed:
        break;  // another master sharing the store was first
    }
    // What the check learned serves the Steam list's filters at once; lost
    // facts only wait for the next check, so they do not hold the list.
    if (facts && !store_.SaveChecks({CheckOutcome{server, facts}})) {
      log_("could not keep what the check of " + name + " learned: " + store_.LastError());
    }
    std::lock_guard<std::mutex> guard(mutex_);
    waiting_.erase(waiting_.begin());
  }
}

bool StoreWorker::Follow() {
  const long long version = store_.ListVersion();
  if (version < 0) return false;
  // Same version: nothing moved, and the list is not read.
  if (version == version_) return true;
  const auto servers = store_.All();
  if (!servers) return false;
  ListChange change;
  change.version = version;
  std::set<Key> now;
  for (const ListedServer& entry : *servers) {
    Key key{entry.server.address, entry.server.port};
    if (held_.count(key) == 0) change.added.push_back(entry);
    now.insert(std::move(key));
  }
  {
    // Accepted but not written yet: still listed.
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& [server, facts] : waiting_) {
      Key key{server.address, server.port};
      // A waiting server the store does not list yet stays listed, and counts as added only when
      // held_ lacks it too.
      if (now.insert(key).second && held_.count(key) == 0) change.added.push_back(ListedServer{server, facts});
    }
  }
  // What held_ had and neither the store nor waiting_ has now went away from the store's list.
  for (const Key& key : held_) {
    if (now.count(key) == 0) change.removed.push_back(ServerAddress{key.first, key.second});
  }
  held_ = std::move(now);
  version_ = version;
  std::lock_guard<std::mutex> guard(mutex_);
  changes_.push_back(std::move(change));
  return true;
}

void StoreWorker::SetReachable(bool reachable, const std::string& why) {
  const auto now = Clock::now();
  if (!reachable) {
    // Called only when reachable_ changes, so this marks the start of the whole absence the return
    // message measures.
    awaySince_ = now;
    log_("the store cannot be reached (" + why + "): serving the list held, accepted servers wait");
    return;
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", std::chrono::duration<double>(now - awaySince_).count());
  log_(std::string("the store is back after ") + seconds + " s");
}
