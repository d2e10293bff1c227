// The event loop's go-between with the store: it writes the servers the loop
// accepted, follows the list's version (other masters sharing the store
// change it too, and expiries do) and hands the loop what changed, all on a
// thread of its own, so that a slow or absent database never holds the loop.
// While the store is away the loop serves the list it holds; accepted servers
// wait here and are written once the store is back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/tarnwick-master/server_store.h"
#include "util/unique_fd.h"

// One step from the list the loop holds to the store's.
struct ListChange {
  long long version = -1;            // the store's list version after it
  std::vector<ListedServer> added;   // in the order they were added
  std::vector<ServerAddress> removed;
};

class StoreWorker {
 public:
  using Log = std::function<void(const std::string&)>;
  using Clock = std::chrono::steady_clock;

  struct Options {
    std::chrono::milliseconds pollInterval{1000};  // how often the version is read
    std::size_t maxWaiting = 100000;               // accepted servers waiting for the store
  };

  // listed: what the loop holds at start, read at `version`.
  StoreWorker(ServerStore& store, const std::vector<ListedServer>& listed, long long version, Options options, Log log);
  ~StoreWorker();  // Stop(0)
  StoreWorker(const StoreWorker&) = delete;
  StoreWorker& operator=(const StoreWorker&) = delete;

  // Readable when Take() has something; the loop waits on it.
  int NotifyFd() const { return notify_.Get(); }
  void Start();
  // Writes what waits if the store takes it within grace (none while it is
  // away), then interrupts the store and ends the thread; what could not be
  // written is logged.
  void Stop(std::chrono::milliseconds grace);

  // A server the loop listed (its check answered): written to the store, with
  // the facts the check learned, and logged "added" once it is. False when
  // too many already wait.
  bool Store(const ServerAddress& server, std::optional<ServerFacts> facts);
  // Lets go of what the loop no longer needs on this thread, so that freeing
  // a large listing does not hold the loop.
  void Release(std::shared_ptr<const void> garbage);
  // Asks for the version to be read at once; Take() says when that was done.
  std::uint64_t RequestSync();

  struct Taken {
    std::vector<ListChange> changes;
    std::uint64_t synced = 0;  // the latest RequestSync() answered
    bool reachable = true;
    int failures = 0;  // failed reads and writes since the last Take()
  };
  Taken Take();
  // False from a failed read or write until one succeeds again.
  bool Reachable() const;

 private:
  using Key = std::pair<std::string, int>;

  void Run();
  // Writes what waits; false when the store did not take it.
  bool WriteWaiting();
  // Reads the version, and the list when it moved; false when it cannot be read.
  bool Follow();
  // Logs the store's going and coming back, once each.
  void SetReachable(bool reachable, const std::string& why);

  ServerStore& store_;
  Options options_;
  Log log_;
  UniqueFd notify_;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool finished_ = false;
  bool work_ = false;
  std::vector<std::pair<ServerAddress, std::optional<ServerFacts>>> waiting_;
  std::uint64_t syncAsked_ = 0;
  std::uint64_t synced_ = 0;
  std::vector<ListChange> changes_;
  bool reachable_ = true;
  std::vector<std::shared_ptr<const void>> garbage_;
  int failures_ = 0;

  // On the worker's thread only: the list as the loop holds it.
  std::set<Key> held_;
  long long version_ = -1;
  Clock::time_point awaySince_;
};
