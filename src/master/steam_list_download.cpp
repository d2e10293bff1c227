#include "master/steam_list_download.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>
#include <utility>

#include "util/resolve.h"
#include "util/text_fields.h"
#include "util/ui_text.h"

namespace {

using Clock = std::chrono::steady_clock;

// Shorter waits for the request limit go unsaid.
constexpr std::chrono::milliseconds kSteamQuietLimitWait{1000};

// Big enough for any UDP datagram, so that none is read in part.
constexpr std::size_t kReceiveBufferSize = 65536;

int MillisecondsUntil(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

}  // namespace

std::string GroupedCount(std::size_t count) {
  std::string digits = std::to_string(count);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string SteamStoppedAnsweringText(std::size_t servers) {
  return FillText(Tr("Steam master stopped answering after %s servers"), {GroupedCount(servers)});
}

std::string SteamLimitWaitText(std::chrono::milliseconds wait) {
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait).count();
  return FillText(Tr("Steam master: waiting %s s for its request limit"), {std::to_string(seconds)});
}

std::string SteamRepeatedText(std::size_t servers) {
  return FillText(Tr("Steam master repeated its list; it ends after %s servers"), {GroupedCount(servers)});
}

std::string SteamRecordLimitText(std::size_t servers) {
  return FillText(Tr("Steam master: the list was cut off at %s servers"), {GroupedCount(servers)});
}

std::string SteamUnknownHostText(const std::string& master) {
  return FillText(Tr("Steam master: cannot find host %s"), {master});
}

std::chrono::milliseconds SteamRequestLog::WaitBeforeNext(int limit, std::chrono::milliseconds window,
                                                          Clock::time_point now) const {
  if (limit <= 0) return std::chrono::milliseconds{0};
  std::lock_guard<std::mutex> lock(mutex_);
  if (sends_.size() < static_cast<std::size_t>(limit)) return std::chrono::milliseconds{0};
  // The oldest of the last `limit` requests must leave the window first.
  const Clock::time_point free = sends_[sends_.size() - static_cast<std::size_t>(limit)] + window;
  if (free <= now) return std::chrono::milliseconds{0};
  return std::chrono::ceil<std::chrono::milliseconds>(free - now);
}

void SteamRequestLog::Record(Clock::time_point sent, int limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  sends_.push_back(sent);
  while (sends_.size() > static_cast<std::size_t>(std::max(limit, 1))) sends_.pop_front();
}

// One run of a download: the socket, the master's address and what came so far.
class SteamListDownload::Session {
 public:
  Session(const SteamListQuery& query, SteamListSink& sink, const SteamDownloadLimits& limits,
          SteamRequestLog& log, int stopFd)
      : query_(query), sink_(sink), limits_(limits), stopFd_(stopFd), buffer_(kReceiveBufferSize), log_(log) {}

  SteamListOutcome Run() {
    if (Stopping()) return Finish(SteamListEnd::kStopped);
    if (!Resolve()) return Finish(SteamListEnd::kUnknownHost, SteamUnknownHostText(query_.master));
    socket_ = UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket_.Valid()) return Finish(SteamListEnd::kNoSocket, kSteamNoSocketText);

    SteamRequest request;
    request.region = query_.region;
    request.filter = query_.filter;
    for (;;) {
      SteamReply reply;
      const Answer answer = AskPage(EncodeSteamRequest(request), reply);
      if (answer == Answer::kStopped) return Finish(SteamListEnd::kStopped);
      if (answer == Answer::kSilent) {
        return Finish(SteamListEnd::kStoppedAnswering, SteamStoppedAnsweringText(outcome_.servers));
      }
      if (answer == Answer::kNothingNew) {
        return Finish(SteamListEnd::kRepeated, SteamRepeatedText(outcome_.servers));
      }
      if (!Deliver(reply)) return Finish(SteamListEnd::kStopped);
      if (outcome_.servers >= limits_.recordLimit && !reply.ended) {
        return Finish(SteamListEnd::kRecordLimit, SteamRecordLimitText(outcome_.servers));
      }
      if (reply.ended) return Finish(SteamListEnd::kComplete);
      request.seed = reply.last;
    }
  }

 private:
  enum class Answer { kReply, kSilent, kNothingNew, kStopped };

  bool Stopping() const {
    pollfd p{stopFd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

  SteamListOutcome Finish(SteamListEnd end, const std::string& status = "") {
    outcome_.end = end;
    if (!status.empty() && !Stopping()) sink_.ShowStatus(status);
    return outcome_;
  }

  bool Resolve() {
    std::string host;
    int port = 0;
    if (!SplitSteamMaster(query_.master, host, port)) return false;
    std::string dotted = host;
    if (!IsDottedAddress(host.c_str())) {
      char resolved[64] = {};
      if (ResolveHost(host.c_str(), resolved, sizeof resolved) != 0) return false;
      dotted = resolved;
    }
    master_.sin_family = AF_INET;
    master_.sin_port = htons(static_cast<std::uint16_t>(port));
    return inet_pton(AF_INET, dotted.c_str(), &master_.sin_addr) == 1;
  }

  // Waits, while the request limit holds, until one more request may go.
  // False when stopped meanwhile.
  bool WaitForRequestSlot() {
    const auto wait = log_.WaitBeforeNext(query_.requestsPerMinute, limits_.limitWindow, Clock::now());
    if (wait.count() <= 0) return true;
    const Clock::time_point free = Clock::now() + wait;
    // Once the limit is reached, each request waits about as long as the one
    // a minute before it took to be answered: not worth a word each time.
    const bool say = wait >= kSteamQuietLimitWait;
    if (say) sink_.ShowStatus(SteamLimitWaitText(wait));
    for (;;) {
      pollfd p{stopFd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, MillisecondsUntil(free));
      if (ready > 0) return false;
      if (ready < 0 && errno == EINTR) continue;
      if (Clock::now() >= free) break;
    }
    if (say) sink_.ShowStatus(kSteamListStatusText);
    return true;
  }

  // Sends the request up to `tries` times until a reply that brings a new
  // address (or the end) comes.
  Answer AskPage(const std::vector<unsigned char>& request, SteamReply& reply) {
    for (int attempt = 0; attempt < limits_.tries; ++attempt) {
      if (!WaitForRequestSlot()) return Answer::kStopped;
      const Clock::time_point sent = Clock::now();
      log_.Record(sent, query_.requestsPerMinute);
      ++outcome_.requests;
      // A failed send is a lost datagram: the try waits out its time as well.
      (void)::sendto(socket_.Get(), request.data(), request.size(), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&master_), sizeof master_);
      const Answer answer = AwaitReply(sent + limits_.pageWait, reply);
      if (answer != Answer::kSilent) return answer;
    }
    return Answer::kSilent;
  }

  Answer AwaitReply(Clock::time_point deadline, SteamReply& reply) {
    // A reply with nothing new may be a late copy of the previous page, so
    // the real one is still awaited until the deadline.
    bool nothingNew = false;
    for (;;) {
      pollfd fds[2] = {{socket_.Get(), POLLIN, 0}, {stopFd_, POLLIN, 0}};
      const int ready = ::poll(fds, 2, MillisecondsUntil(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (fds[1].revents != 0) return Answer::kStopped;
      if (ready <= 0) return nothingNew ? Answer::kNothingNew : Answer::kSilent;
      // A bounded batch per wake-up, so that a flood cannot hold off the stop.
      for (int batch = 0; batch < 64; ++batch) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(socket_.Get(), buffer_.data(), buffer_.size(), MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) break;  // nothing more now (or an error the next poll reports again)
        const bool fromMaster = fromLength >= sizeof from && from.sin_family == AF_INET &&
                                from.sin_addr.s_addr == master_.sin_addr.s_addr &&
                                from.sin_port == master_.sin_port;
        if (!fromMaster) {
          ++outcome_.strayDatagrams;
          continue;
        }
        SteamReply candidate;
        if (static_cast<std::size_t>(n) > buffer_.size() ||
            ReadSteamReply(buffer_.data(), static_cast<std::size_t>(n), candidate) != SteamReplyStatus::kOk) {
          ++outcome_.malformedReplies;
          continue;
        }
        if (candidate.ended || BringsNew(candidate)) {
          reply = std::move(candidate);
          return Answer::kReply;
        }
        nothingNew = true;
      }
    }
  }

  bool BringsNew(const SteamReply& reply) const {
    for (const SteamAddress& server : reply.servers) {
      if (seen_.count(server.Key()) == 0) return true;
    }
    return false;
  }

  // Hands the page's new addresses to the sink, up to the record limit
  // in all. False when stopped before.
  bool Deliver(const SteamReply& reply) {
    std::vector<SteamAddress> fresh;
    for (const SteamAddress& server : reply.servers) {
      if (seen_.size() >= limits_.recordLimit) break;
      if (seen_.insert(server.Key()).second) fresh.push_back(server);
    }
    if (Stopping()) return false;
    outcome_.servers += fresh.size();
    if (!fresh.empty()) sink_.AddServers(fresh);
    return true;
  }

  const SteamListQuery& query_;
  SteamListSink& sink_;
  const SteamDownloadLimits& limits_;
  const int stopFd_;
  std::vector<unsigned char> buffer_;
  UniqueFd socket_;
  sockaddr_in master_{};
  std::unordered_set<std::uint64_t> seen_;
  SteamRequestLog& log_;
  SteamListOutcome outcome_;
};

SteamListDownload::SteamListDownload(SteamListQuery query, SteamListSink& sink, SteamDownloadLimits limits,
                                     std::shared_ptr<SteamRequestLog> log)
    : query_(std::move(query)),
      sink_(sink),
      limits_(limits),
      log_(log ? std::move(log) : std::make_shared<SteamRequestLog>()),
      stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SteamListOutcome SteamListDownload::Run() {
  if (!stop_.Valid()) {
    // Without its stop descriptor the download cannot be stopped: it does not start.
    sink_.ShowStatus(kSteamNoSocketText);
    SteamListOutcome outcome;
    outcome.end = SteamListEnd::kNoSocket;
    return outcome;
  }
  Session session(query_, sink_, limits_, *log_, stop_.Get());
  return session.Run();
}

void SteamListDownload::Stop() {
  if (stopped_.exchange(true) || !stop_.Valid()) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(stop_.Get(), &one, sizeof one);
}
