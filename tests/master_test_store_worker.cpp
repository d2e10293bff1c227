// The store's own thread: accepted servers written (with what their check
// learned), changes other masters make to a shared file handed over as
// additions and removals, and an outage that holds nothing up: it is logged
// once, reads are still answered, and what was accepted meanwhile is
// written when the store is back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "tools/tarnwick-master/rechecker.h"
#include "tools/tarnwick-master/sqlite_store.h"
#include "tools/tarnwick-master/store_worker.h"

namespace {

using namespace std::chrono_literals;

const ServerAddress kA{"203.0.113.1", 27015};
const ServerAddress kB{"203.0.113.2", 27015};
const ServerFacts kFacts{"Café", "dm_lockdown", "hl2mp", 320, 3, 16, true};

// A real store that a test can make unreachable: every call fails meanwhile.
class SwitchableStore : public ServerStore {
 public:
  explicit SwitchableStore(std::unique_ptr<ServerStore> real) : real_(std::move(real)) {}
  std::atomic<bool> away{false};
  std::atomic<int> reads{0};  // calls of All()

  int AddAll(const std::vector<ServerAddress>& servers) override { return away ? -1 : real_->AddAll(servers); }
  std::optional<std::vector<ListedServer>> All() override {
    ++reads;
    return away ? std::nullopt : real_->All();
  }
  long long ListVersion() override { return away ? -1 : real_->ListVersion(); }
  Claim ClaimCheck(const ServerAddress& server, std::chrono::seconds hold) override {
    return away ? Claim::kFailed : real_->ClaimCheck(server, hold);
  }
  bool SaveChecks(const std::vector<CheckOutcome>& outcomes) override {
    return !away && real_->SaveChecks(outcomes);
  }
  std::optional<std::vector<ServerAddress>> Expire(std::chrono::seconds failingFor) override {
    return away ? std::nullopt : real_->Expire(failingFor);
  }
  std::string LastError() const override { return away ? "host unreachable" : real_->LastError(); }

 private:
  std::unique_ptr<ServerStore> real_;
};

class StoreWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    auto real = SqliteStore::Open(dir_.File("list.db"), error);
    ASSERT_TRUE(real) << error;
    store_ = std::make_unique<SwitchableStore>(std::move(real));
    other_ = SqliteStore::Open(dir_.File("list.db"), error);  // reads what was written, from the file
    ASSERT_TRUE(other_) << error;
    StoreWorker::Options options;
    options.pollInterval = 20ms;
    options.maxWaiting = 2;
    worker_ = std::make_unique<StoreWorker>(*store_, std::vector<ListedServer>{}, store_->ListVersion(), options,
                                            [this](const std::string& line) {
                                              std::lock_guard<std::mutex> guard(logMutex_);
                                              log_.push_back(line);
                                            });
    worker_->Start();
  }

  int LogLines(const std::string& text) {
    std::lock_guard<std::mutex> guard(logMutex_);
    return static_cast<int>(std::count_if(log_.begin(), log_.end(),
                                          [&](const std::string& line) { return line.find(text) != std::string::npos; }));
  }
  // Takes from the worker until a sync asked now is answered; the changes taken meanwhile.
  StoreWorker::Taken Sync() {
    const std::uint64_t asked = worker_->RequestSync();
    StoreWorker::Taken all;
    for (const auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;) {
      StoreWorker::Taken taken = worker_->Take();
      for (ListChange& change : taken.changes) all.changes.push_back(std::move(change));
      all.reachable = taken.reachable;
      all.synced = taken.synced;
      if (taken.synced >= asked) return all;
      std::this_thread::sleep_for(2ms);
    }
    ADD_FAILURE() << "sync " << asked << " not answered";
    return all;
  }
  bool OtherLists(const ServerAddress& server) {
    const auto all = other_->All();
    return all && std::any_of(all->begin(), all->end(), [&](const ListedServer& listed) {
             return listed.server.address == server.address && listed.server.port == server.port;
           });
  }

  TempDir dir_;
  std::unique_ptr<SwitchableStore> store_;
  std::unique_ptr<ServerStore> other_;
  std::unique_ptr<StoreWorker> worker_;
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

std::vector<std::string> Names(const std::vector<ListedServer>& servers) {
  std::vector<std::string> names;
  for (const ListedServer& listed : servers) names.push_back(listed.server.address);
  return names;
}
std::vector<std::string> Names(const std::vector<ServerAddress>& servers) {
  std::vector<std::string> names;
  for (const ServerAddress& server : servers) names.push_back(server.address);
  return names;
}

TEST_F(StoreWorkerTest, WritesAcceptedServersAndHandsOverWhatOthersChange) {
  ASSERT_TRUE(worker_->Store(kA, kFacts));
  Sync();
  EXPECT_EQ(LogLines("added 203.0.113.1:27015"), 1);
  const auto stored = other_->All();
  ASSERT_TRUE(stored && stored->size() == 1);
  ASSERT_TRUE(stored->front().facts);
  EXPECT_EQ(stored->front().facts->map, "dm_lockdown");

  // Added behind the loop's back (another master sharing a database does
  // this): handed over as an addition, A (held already) not again.
  ASSERT_EQ(store_->AddAll({kB}), 1);
  StoreWorker::Taken taken = Sync();
  std::vector<std::string> added, removed;
  for (const ListChange& change : taken.changes) {
    for (const auto& name : Names(change.added)) added.push_back(name);
    for (const auto& name : Names(change.removed)) removed.push_back(name);
  }
  EXPECT_EQ(added, std::vector<std::string>{"203.0.113.2"});
  EXPECT_TRUE(removed.empty());

  // It fails its checks and the re-checks expire it: handed over as a removal.
  ASSERT_TRUE(store_->SaveChecks({CheckOutcome{kB, std::nullopt}}));
  ASSERT_TRUE(store_->Expire(0s));
  taken = Sync();
  added.clear();
  for (const ListChange& change : taken.changes) {
    for (const auto& name : Names(change.added)) added.push_back(name);
    for (const auto& name : Names(change.removed)) removed.push_back(name);
  }
  EXPECT_TRUE(added.empty());
  EXPECT_EQ(removed, std::vector<std::string>{"203.0.113.2"});
  EXPECT_TRUE(taken.reachable);
}

TEST_F(StoreWorkerTest, AnOutageIsLoggedOnceAndWhatWasAcceptedIsWrittenWhenTheStoreIsBack) {
  store_->away = true;
  ASSERT_TRUE(worker_->Store(kA, kFacts));
  // Several polls while away: reads are answered, from nothing new.
  for (int poll = 0; poll < 5; ++poll) {
    const StoreWorker::Taken taken = Sync();
    EXPECT_FALSE(taken.reachable);
    EXPECT_TRUE(taken.changes.empty());
  }
  EXPECT_FALSE(worker_->Reachable());
  EXPECT_EQ(LogLines("the store cannot be reached (host unreachable)"), 1);
  EXPECT_FALSE(OtherLists(kA));
  // Bounded: the third waiting server is refused.
  EXPECT_TRUE(worker_->Store(kB, std::nullopt));
  EXPECT_FALSE(worker_->Store(ServerAddress{"203.0.113.3", 1}, std::nullopt));

  store_->away = false;
  const StoreWorker::Taken taken = Sync();
  EXPECT_TRUE(taken.reachable);
  EXPECT_TRUE(OtherLists(kA));
  EXPECT_TRUE(OtherLists(kB));
  EXPECT_EQ(LogLines("the store is back after"), 1);
  EXPECT_EQ(LogLines("the store cannot be reached"), 1);
  EXPECT_EQ(LogLines("added 203.0.113."), 2);
  // Written, not handed over again: the loop listed them when it accepted them.
  for (const ListChange& change : taken.changes) EXPECT_TRUE(change.added.empty());
}

TEST_F(StoreWorkerTest, AStopDuringAnOutageEndsWithinItsGraceAndSaysWhatWasNotStored) {
  store_->away = true;
  ASSERT_TRUE(worker_->Store(kA, std::nullopt));
  Sync();
  worker_->Stop(50ms);
  EXPECT_EQ(LogLines("1 accepted servers could not be stored: host unreachable"), 1);
  EXPECT_FALSE(OtherLists(kA));
}

// The re-checks fail on every call while the store is away: they say so
// once, and once again only after the store has answered in between.
TEST_F(StoreWorkerTest, ReChecksLogTheFirstOfARunOfStoreFailuresOnly) {
  RecheckOptions options;
  options.period = 1s;
  options.timeout = 100ms;
  MasterMetrics metrics;
  Rechecker rechecker(options, *store_, [this](const std::string& line) {
    std::lock_guard<std::mutex> guard(logMutex_);
    log_.push_back(line);
  }, metrics);
  // Rounds begin with a read of the list.
  auto roundsPass = [&](int rounds) {
    const int until = store_->reads + rounds;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (store_->reads < until && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return store_->reads >= until;
  };
  store_->away = true;
  rechecker.Start();
  ASSERT_TRUE(roundsPass(3));
  EXPECT_EQ(LogLines("unlogged until the store answers"), 1);
  store_->away = false;
  ASSERT_TRUE(roundsPass(2));
  store_->away = true;
  ASSERT_TRUE(roundsPass(2));
  rechecker.Stop();
  EXPECT_EQ(LogLines("could not read the list to re-check it: host unreachable"), 2);
  EXPECT_EQ(LogLines("unlogged until the store answers"), 2);
}

}  // namespace
