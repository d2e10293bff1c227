// The Steam list download against the fake Steam master on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "master/master_sinks.h"
#include "master/steam_list_download.h"
#include "support/fake_steam_master.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Records pages and statuses behind a mutex, because a download may call it from another thread
// while the test reads; pages are kept as delivered so their sizes can be checked.
class RecordingSink : public SteamListSink {
 public:
  void AddServers(const std::vector<SteamAddress>& servers) override {
    std::lock_guard<std::mutex> lock(mutex_);
    pages_.push_back(servers);
  }
  void ShowStatus(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    statuses_.push_back(text);
  }

  std::vector<std::vector<SteamAddress>> Pages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pages_;
  }
  // Pages() returns a copy, so the lock is not held while the pages are joined.
  std::vector<SteamAddress> Servers() const {
    std::vector<SteamAddress> all;
    for (const auto& page : Pages()) all.insert(all.end(), page.begin(), page.end());
    return all;
  }
  std::vector<std::string> Statuses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return statuses_;
  }

 private:
  // Mutable so the const readers can lock it.
  mutable std::mutex mutex_;
  std::vector<std::vector<SteamAddress>> pages_;
  std::vector<std::string> statuses_;
};

// Short waits, so that a retry costs a fifth of a second.
SteamDownloadLimits Fast() {
  SteamDownloadLimits times;
  // pageWait is the time given to each try of a page before it is asked again.
  times.pageWait = 200ms;
  times.limitWindow = 60s;
  return times;
}

SteamListQuery QueryOf(const FakeSteamMaster& master) {
  SteamListQuery query;
  query.master = master.Endpoint();
  // A rate of 0 means no pause for the request limit.
  query.requestsPerMinute = 0;
  return query;
}

struct Finished {
  SteamListOutcome outcome;
  std::chrono::milliseconds elapsed{0};
};

// Times the whole Run, so tests can bound how long retries and pauses took.
Finished Download(const SteamListQuery& query, RecordingSink& sink, SteamDownloadLimits times = Fast()) {
  SteamListDownload download(query, sink, times);
  const auto start = Clock::now();
  Finished run;
  run.outcome = download.Run();
  run.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  return run;
}

// count must not exceed servers.size().
std::vector<SteamAddress> First(const std::vector<SteamAddress>& servers, std::size_t count) {
  return std::vector<SteamAddress>(servers.begin(), servers.begin() + static_cast<std::ptrdiff_t>(count));
}

TEST(SteamListDownload, PagesThroughTheWholeListWithEveryAddressOnce) {
  struct Case {
    std::size_t servers;
    std::vector<std::size_t> pageSizes;  // as the sink gets them
    int requests;
  };
  // A reply carries at most 231 records, the end record among them: 230 servers and the end fit in
  // one, while 231 push the end into a second reply. 500 is 231+231+38 over three requests, and
  // 1386 is six full pages plus a seventh request for the end alone; an empty list yields one
  // request and no page at all.
  for (const Case& c : std::vector<Case>{{0, {}, 1},
                                         {1, {1}, 1},
                                         {230, {230}, 1},
                                         {231, {231}, 2},  // the end record comes alone
                                         {500, {231, 231, 38}, 3},
                                         {1386, {231, 231, 231, 231, 231, 231}, 7}}) {
    SCOPED_TRACE(c.servers);
    const auto servers = FakeSteamMaster::Servers(c.servers);
    FakeSteamMaster master(servers);
    RecordingSink sink;
    SteamListQuery query = QueryOf(master);
    query.region = 4;
    query.filter = "\\gamedir\\hl2mp\\dedicated\\1";
    const Finished run = Download(query, sink);

    EXPECT_EQ(run.outcome.end, SteamListEnd::kComplete);
    EXPECT_EQ(run.outcome.servers, c.servers);
    EXPECT_EQ(sink.Servers(), servers);
    std::vector<std::size_t> sizes;
    for (const auto& page : sink.Pages()) sizes.push_back(page.size());
    EXPECT_EQ(sizes, c.pageSizes);
    // A download that never retries or pauses reports no status.
    EXPECT_EQ(sink.Statuses(), std::vector<std::string>{});
    EXPECT_EQ(run.outcome.requests, c.requests);

    // Each request carries the region, the filter, and the last record of
    // the reply before as its seed.
    const auto requests = master.Requests();
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(c.requests));
    for (std::size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].request.region, 4);
      EXPECT_EQ(requests[i].request.filter, "\\gamedir\\hl2mp\\dedicated\\1");
      // Request i is seeded with the last address of reply i-1, at index i*231-1 (request 2 uses
      // servers[461]); the first uses an empty SteamAddress.
      EXPECT_EQ(requests[i].request.seed, i == 0 ? SteamAddress{} : servers[i * kSteamRecordsPerReply - 1]);
    }
  }
}

TEST(SteamListDownload, AsksADroppedPageAgainAfterItsWait) {
  const auto servers = FakeSteamMaster::Servers(500);
  FakeSteamMaster master(servers);
  // The reply to request 1 is lost once.
  master.DropOnce(1);
  RecordingSink sink;
  const Finished run = Download(QueryOf(master), sink);
  EXPECT_EQ(run.outcome.end, SteamListEnd::kComplete);
  EXPECT_EQ(sink.Servers(), servers);
  EXPECT_EQ(run.outcome.requests, 4);
  const auto requests = master.Requests();
  ASSERT_EQ(requests.size(), 4u);
  // The retry repeats the lost request's seed, and comes only after the 200 ms page wait, less
  // some scheduling slack.
  EXPECT_EQ(requests[1].request.seed, requests[2].request.seed);
  EXPECT_GE(requests[2].arrived - requests[1].arrived, 190ms);
  // A page that recovers on retry reports no status.
  EXPECT_TRUE(sink.Statuses().empty());
}

TEST(SteamListDownload, KeepsWhatItHasWhenTheMasterStopsAnswering) {
  const auto servers = FakeSteamMaster::Servers(1000);
  FakeSteamMaster master(servers);
  // Two pages arrive (462 servers); every request after that goes unanswered.
  master.StopAnsweringFrom(2);
  RecordingSink sink;
  const Finished run = Download(QueryOf(master), sink);
  EXPECT_EQ(run.outcome.end, SteamListEnd::kStoppedAnswering);
  EXPECT_EQ(run.outcome.servers, 462u);
  EXPECT_EQ(sink.Servers(), First(servers, 462));
  // Three tries of the third page, each given its wait.
  EXPECT_EQ(run.outcome.requests, 5);
  // Three unanswered tries of 200 ms give at least 600 ms, less slack.
  EXPECT_GE(run.elapsed, 590ms);
  EXPECT_LT(run.elapsed, 5s);
  EXPECT_EQ(sink.Statuses(), std::vector<std::string>{"Steam master stopped answering after 462 servers"});
}

TEST(SteamListDownload, StatusTexts) {
  EXPECT_EQ(SteamStoppedAnsweringText(1386), "Steam master stopped answering after 1,386 servers");
  // Waits round up to whole seconds: 40001 ms reads as 41 s and 1 ms as 1 s.
  EXPECT_EQ(SteamLimitWaitText(40001ms), "Steam master: waiting 41 s for its request limit");
  EXPECT_EQ(SteamLimitWaitText(1ms), "Steam master: waiting 1 s for its request limit");
  for (const auto& [count, text] : std::vector<std::pair<std::size_t, std::string>>{
           {0, "0"}, {999, "999"}, {1000, "1,000"}, {1386, "1,386"}, {100000, "100,000"}, {1234567, "1,234,567"}}) {
    EXPECT_EQ(GroupedCount(count), text);
  }
}

TEST(SteamListDownload, AMasterThatRepeatsTheLastAddressEndsWithoutLooping) {
  const auto servers = FakeSteamMaster::Servers(1000);
  FakeSteamMaster master(servers);
  // From the third reply on, the master repeats the last address instead of moving on.
  master.RepeatLastAddressFrom(2);
  RecordingSink sink;
  const Finished run = Download(QueryOf(master), sink);
  EXPECT_EQ(run.outcome.end, SteamListEnd::kRepeated);
  EXPECT_EQ(sink.Servers(), First(servers, 462));
  // The repeated page is not asked again: the master did answer.
  EXPECT_EQ(run.outcome.requests, 3);
  EXPECT_LT(run.elapsed, 2s);
  EXPECT_EQ(sink.Statuses(), std::vector<std::string>{"Steam master repeated its list; it ends after 462 servers"});
}

TEST(SteamListDownload, MalformedRepliesAreDroppedAndThePageAskedAgain) {
  using Bytes = std::vector<unsigned char>;
  const Bytes header = {0xFF, 0xFF, 0xFF, 0xFF, 0x66, 0x0A};
  Bytes partial = header;
  partial.insert(partial.end(), {127, 0, 9, 9, 0x4E});
  Bytes wrongType = {0xFF, 0xFF, 0xFF, 0xFF, 0x49, 0x0A, 127, 0, 9, 9, 0x4E, 0x20};
  for (const Bytes& bad : {partial, wrongType, header, Bytes{0xFF, 0xFF}}) {
    const auto servers = FakeSteamMaster::Servers(500);
    FakeSteamMaster master(servers);
    // The bad datagram replaces the reply to request 1 once; the download counts it as malformed
    // and asks that page again, making four requests.
    master.SendInstead(1, bad, 1);
    RecordingSink sink;
    const Finished run = Download(QueryOf(master), sink);
    EXPECT_EQ(run.outcome.end, SteamListEnd::kComplete);
    EXPECT_EQ(sink.Servers(), servers);
    EXPECT_EQ(run.outcome.malformedReplies, 1);
    EXPECT_EQ(run.outcome.requests, 4);
  }

  // Nothing but malformed replies for a page: like silence, after every try.
  const auto servers = FakeSteamMaster::Servers(500);
  FakeSteamMaster master(servers);
  // With 100 substitutions every try of the second page gets the bad datagram, so all three tries
  // count as malformed and only the first 231 servers are kept.
  master.SendInstead(1, partial, 100);
  RecordingSink sink;
  const Finished run = Download(QueryOf(master), sink);
  EXPECT_EQ(run.outcome.end, SteamListEnd::kStoppedAnswering);
  EXPECT_EQ(run.outcome.malformedReplies, 3);
  EXPECT_EQ(sink.Servers(), First(servers, 231));
  EXPECT_EQ(sink.Statuses(), std::vector<std::string>{"Steam master stopped answering after 231 servers"});
}

TEST(SteamListDownload, ALongListIsCutOffAtTheRecordLimit) {
  const auto servers = FakeSteamMaster::Servers(1000);
  FakeSteamMaster master(servers);
  RecordingSink sink;
  SteamDownloadLimits limits = Fast();
  // Two pages bring 462 servers, but only the first 300 reach the sink.
  limits.recordLimit = 300;
  const Finished run = Download(QueryOf(master), sink, limits);
  EXPECT_EQ(run.outcome.end, SteamListEnd::kRecordLimit);
  EXPECT_EQ(sink.Servers(), First(servers, 300));
  EXPECT_EQ(run.outcome.requests, 2);
  EXPECT_EQ(sink.Statuses(), std::vector<std::string>{"Steam master: the list was cut off at 300 servers"});
  // The default record limit is 100000.
  EXPECT_EQ(SteamDownloadLimits{}.recordLimit, 100000u);
}

TEST(SteamListDownload, OnlyTheMastersAddressAndPortCount) {
  const auto servers = FakeSteamMaster::Servers(300);
  FakeSteamMaster master(servers);
  // A well-formed reply from another port of the same address, ahead of every real one.
  master.SendStrayBeforeEachReply(EncodeSteamReply({FakeSteamMaster::Servers(1000)[999], SteamAddress{}}));
  RecordingSink sink;
  const Finished run = Download(QueryOf(master), sink);
  EXPECT_EQ(run.outcome.end, SteamListEnd::kComplete);
  EXPECT_EQ(sink.Servers(), servers);
  EXPECT_EQ(run.outcome.strayDatagrams, 2);
}

TEST(SteamListDownload, PausesAtTheRequestLimitAndSaysSo) {
  const auto servers = FakeSteamMaster::Servers(1000);  // five pages
  FakeSteamMaster master(servers);
  RecordingSink sink;
  SteamListQuery query = QueryOf(master);
  // Two requests per 1.5 s window: five requests need pauses, each under 1.5 s, which rounds up to
  // "2 s" in the status.
  query.requestsPerMinute = 2;
  SteamDownloadLimits times = Fast();
  times.limitWindow = 1500ms;
  const Finished run = Download(query, sink, times);
  EXPECT_EQ(run.outcome.end, SteamListEnd::kComplete);
  EXPECT_EQ(sink.Servers(), servers);
  const auto requests = master.Requests();
  ASSERT_EQ(requests.size(), 5u);
  // No more than two requests in any window.
  for (std::size_t i = 2; i < requests.size(); ++i) {
    // Request i is at least 1490 ms after request i-2, the window less slack.
    EXPECT_GE(requests[i].arrived - requests[i - 2].arrived, 1490ms) << i;
  }
  // The pauses before the third and the fifth request are said, and their
  // ends; the moment the fourth may wait for the second is not.
  const std::string waiting = "Steam master: waiting 2 s for its request limit";
  EXPECT_EQ(sink.Statuses(), (std::vector<std::string>{waiting, kSteamListStatusText, waiting, kSteamListStatusText}));
}

TEST(SteamListDownload, TheRequestLimitCountsEarlierDownloadsThatShareItsLog) {
  const auto servers = FakeSteamMaster::Servers(300);  // two requests a download
  FakeSteamMaster master(servers);
  SteamListQuery query = QueryOf(master);
  query.requestsPerMinute = 2;
  SteamDownloadLimits limits = Fast();
  limits.limitWindow = 1500ms;
  // Both downloads share one request log, so the second counts the first's two requests against
  // the limit.
  const auto log = std::make_shared<SteamRequestLog>();
  RecordingSink first;
  EXPECT_EQ(SteamListDownload(query, first, limits, log).Run().end, SteamListEnd::kComplete);
  RecordingSink second;
  EXPECT_EQ(SteamListDownload(query, second, limits, log).Run().end, SteamListEnd::kComplete);
  EXPECT_EQ(second.Servers(), servers);
  const auto requests = master.Requests();
  ASSERT_EQ(requests.size(), 4u);
  // The second download's first request had to wait for the first download's first request to
  // leave the window.
  EXPECT_GE(requests[2].arrived - requests[0].arrived, 1490ms);
  EXPECT_EQ(first.Statuses(), std::vector<std::string>{});
  EXPECT_EQ(second.Statuses(), (std::vector<std::string>{"Steam master: waiting 2 s for its request limit",
                                                         kSteamListStatusText}));

  // A download of its own counts only its own requests.
  RecordingSink alone;
  // Without a shared log this download starts a log of its own, so it need not pause.
  const Finished run = Download(query, alone, limits);
  EXPECT_EQ(run.outcome.end, SteamListEnd::kComplete);
  EXPECT_LT(run.elapsed, 1s);
  EXPECT_EQ(alone.Statuses(), std::vector<std::string>{});
}

TEST(SteamRequestLog, WaitsUntilTheOldestOfTheLastRequestsLeavesTheWindow) {
  const Clock::time_point t0 = Clock::now();
  SteamRequestLog log;
  // With nothing recorded there is no wait; the log keeps the times of past requests.
  EXPECT_EQ(log.WaitBeforeNext(3, 60s, t0), 0ms);
  log.Record(t0, 3);
  log.Record(t0 + 10s, 3);
  EXPECT_EQ(log.WaitBeforeNext(3, 60s, t0 + 11s), 0ms);
  log.Record(t0 + 20s, 3);
  // At t0+21s the oldest of the last three requests (t0) leaves the 60 s window at t0+60s: 39 s to
  // wait.
  EXPECT_EQ(log.WaitBeforeNext(3, 60s, t0 + 21s), 39s);
  // At exactly t0+60s that oldest request has left, so there is no wait.
  EXPECT_EQ(log.WaitBeforeNext(3, 60s, t0 + 60s), 0ms);
  // With a limit of 2, the oldest of the last two is t0+10s, which leaves at t0+70s: 49 s from
  // t0+21s.
  EXPECT_EQ(log.WaitBeforeNext(2, 60s, t0 + 21s), 49s);
  // A limit of 0 never waits.
  EXPECT_EQ(log.WaitBeforeNext(0, 60s, t0 + 21s), 0ms);
  log.Record(t0 + 61s, 3);
  // The last three are now t0+10s, t0+20s and t0+61s; the oldest leaves at t0+70s, 9 s from now.
  EXPECT_EQ(log.WaitBeforeNext(3, 60s, t0 + 61s), 9s);
}

TEST(SteamListDownload, StopsWithinAMomentWhileWaiting) {
  // Waiting for a page (3 s) and waiting for the request limit (a minute).
  for (const bool limit : {false, true}) {
    SCOPED_TRACE(limit ? "request limit" : "page");
    FakeSteamMaster master(FakeSteamMaster::Servers(1000));
    // In the page case the second request goes unanswered; in the limit case one request a minute
    // holds back the second.
    if (!limit) master.StopAnsweringFrom(1);
    RecordingSink sink;
    SteamListQuery query = QueryOf(master);
    query.requestsPerMinute = limit ? 1 : 0;
    SteamDownloadLimits times;  // the program's own waits
    SteamListDownload download(query, sink, times);
    auto result = std::async(std::launch::async, [&] { return download.Run(); });
    // Waiting for these requests puts the download in its long wait before Stop is called.
    ASSERT_TRUE(master.WaitForRequests(limit ? 1 : 2, 5s));
    std::this_thread::sleep_for(100ms);
    const auto stop = Clock::now();
    // Stop is called from the test thread while Run goes on in the async task.
    download.Stop();
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    const auto took = Clock::now() - stop;
    const SteamListOutcome outcome = result.get();
    EXPECT_EQ(outcome.end, SteamListEnd::kStopped);
    // Both cases stop after the first page of 231 servers.
    EXPECT_EQ(outcome.servers, 231u);
    // 50 ms by design; the bound leaves room for a loaded machine and is
    // still far below the waits that were cut short.
    EXPECT_LT(took, 500ms);
    download.Stop();  // idempotent
  }

  FakeSteamMaster master(FakeSteamMaster::Servers(10));
  RecordingSink sink;
  SteamListDownload download(QueryOf(master), sink, Fast());
  // Stop before Run makes Run end at once, with no request sent and no page delivered.
  download.Stop();
  EXPECT_EQ(download.Run().end, SteamListEnd::kStopped);
  EXPECT_EQ(master.RequestCount(), 0);
  EXPECT_TRUE(sink.Pages().empty());
}

TEST(SteamListDownload, AMasterTextThatCannotBeUsedEndsAtOnce) {
  // A port of 0, a name that cannot resolve, and an empty text each end with kUnknownHost before
  // any request, with a status built from the text itself.
  for (const char* text : {"127.0.0.1:0", "no-such-host.invalid:27011", ""}) {
    SCOPED_TRACE(text);
    RecordingSink sink;
    SteamListQuery query;
    query.master = text;
    const Finished run = Download(query, sink);
    EXPECT_EQ(run.outcome.end, SteamListEnd::kUnknownHost);
    EXPECT_EQ(run.outcome.requests, 0);
    EXPECT_EQ(sink.Statuses(), std::vector<std::string>{SteamUnknownHostText(text)});
  }
}

}  // namespace
