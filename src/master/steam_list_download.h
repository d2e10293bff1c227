// A list download from the Steam master server: page by page on one UDP
// socket, on the calling thread, each page handed on as it arrives.
//
//   SteamListDownload download(query, sink);
//   SteamListOutcome outcome = download.Run();   // another thread may Stop()
//
// Every page is asked with the last record of the previous one as its seed,
// until the end record 0.0.0.0:0. A page that does not come within
// SteamDownloadLimits::pageWait is asked again, up to `tries` requests in
// all; then the download keeps what it has and ends. Only datagrams from the
// master's address and port count; a malformed one is dropped as if it had
// not come. Each address reaches the sink once, however often the master
// lists it; a page that brings no new address is not asked again (the
// master repeats itself) and the download ends there.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "master/master_sinks.h"
#include "master/steam_protocol.h"
#include "util/unique_fd.h"
#include "util/ui_text.h"

// The status texts of a download.
inline constexpr char kSteamListStatusText[] = N_("List: Steam master");
// "Steam master stopped answering after 1,386 servers"
std::string SteamStoppedAnsweringText(std::size_t servers);
// "Steam master: waiting 41 s for its request limit"
std::string SteamLimitWaitText(std::chrono::milliseconds wait);
// "Steam master repeated its list; it ends after 1,386 servers"
std::string SteamRepeatedText(std::size_t servers);
// "Steam master: the list was cut off at 100,000 servers"
std::string SteamRecordLimitText(std::size_t servers);
// "Steam master: cannot find host NAME" (also for a text that is not HOST[:PORT])
std::string SteamUnknownHostText(const std::string& master);
inline constexpr char kSteamNoSocketText[] = N_("Steam master: could not create socket");

// A count with a comma between thousands: 1386 is "1,386".
std::string GroupedCount(std::size_t count);

// Where a download shows what it finds. Both are called on the download's
// thread and should return soon: the next page waits meanwhile.
class SteamListSink {
 public:
  virtual ~SteamListSink() = default;
  // The addresses of one page that no earlier page listed, in reply order.
  virtual void AddServers(const std::vector<SteamAddress>& servers) = 0;
  // A status text: a wait of a second or more for the request limit
  // (kSteamListStatusText again when it is over) and how a download that did
  // not get the whole list ended.
  virtual void ShowStatus(const std::string& text) = 0;
};

struct SteamListQuery {
  std::string master = kDefaultSteamMaster;  // "HOST[:PORT]", resolved once per download
  std::uint8_t region = kSteamRegionAll;
  std::string filter;
  // Requests (retries included) in any SteamDownloadLimits::limitWindow;
  // 0 for no limit.
  int requestsPerMinute = kDefaultSteamRequestsPerMinute;
};

// Waits and bounds of a download; tests shorten them, the program keeps these.
struct SteamDownloadLimits {
  std::chrono::milliseconds pageWait{3000};
  int tries = 3;
  // The window of SteamListQuery::requestsPerMinute.
  std::chrono::milliseconds limitWindow{60000};
  // The most addresses taken: a master that lists more, or never ends its
  // list, is cut off there.
  std::size_t recordLimit = kDownloadRecordLimit;
};

enum class SteamListEnd {
  kComplete,          // the end record came
  kStoppedAnswering,  // a page did not come after every try
  kRepeated,          // a page brought no new address
  kRecordLimit,       // recordLimit addresses came, and no more are taken
  kStopped,           // Stop()
  kUnknownHost,       // the master text is not HOST[:PORT], or HOST does not resolve
  kNoSocket,
};

struct SteamListOutcome {
  SteamListEnd end = SteamListEnd::kStopped;
  std::size_t servers = 0;        // addresses handed to the sink
  int requests = 0;               // datagrams sent, retries included
  int malformedReplies = 0;       // from the master, dropped
  int strayDatagrams = 0;         // from anyone else, dropped
};

// When the requests to the Steam master went, kept across downloads so that
// a new download does not start the count of the request limit afresh.
// Any thread.
class SteamRequestLog {
 public:
  using Clock = std::chrono::steady_clock;

  // How long from now until one more request keeps within `limit` requests
  // in any `window`; zero when it does now (and always when limit is 0).
  std::chrono::milliseconds WaitBeforeNext(int limit, std::chrono::milliseconds window, Clock::time_point now) const;
  // A request went at sent. Keeps only as many times as the limit needs.
  void Record(Clock::time_point sent, int limit);

 private:
  mutable std::mutex mutex_;
  std::deque<Clock::time_point> sends_;
};

class SteamListDownload {
 public:
  // log: the requests of earlier downloads from this program; a download
  // without one counts only its own.
  SteamListDownload(SteamListQuery query, SteamListSink& sink, SteamDownloadLimits limits = {},
                    std::shared_ptr<SteamRequestLog> log = nullptr);
  SteamListDownload(const SteamListDownload&) = delete;
  SteamListDownload& operator=(const SteamListDownload&) = delete;

  // Runs the download to its end on the calling thread. Once only. The host
  // look-up is not interrupted by Stop; everything after it is.
  SteamListOutcome Run();
  // Any thread, any time, idempotent: Run returns within 50 ms (at once when
  // it has not begun) and calls the sink no more once it has seen the stop.
  void Stop();

 private:
  class Session;

  SteamListQuery query_;
  SteamListSink& sink_;
  SteamDownloadLimits limits_;
  std::shared_ptr<SteamRequestLog> log_;
  UniqueFd stop_;  // eventfd, readable once Stop was called
  std::atomic<bool> stopped_{false};
};
