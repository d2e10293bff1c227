#include "query/scan_engine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "query/query_dialect.h"
#include "query/reply_assembly.h"
#include "query/udp_exchange.h"
#include "util/unique_fd.h"

namespace {

using Steady = std::chrono::steady_clock;

// Most sends, and most receives, between two looks at the rest of the work.
constexpr int kBatch = 64;

// A target whose address converted, waiting for its send.
struct Waiting {
  in_addr_t address;   // network order
  std::uint16_t port;  // network order
  std::uint64_t sequence;
};

struct InFlight {
  std::uint64_t id;  // send order
  std::uint64_t sequence;
  Steady::time_point sent;  // of the request last sent: the ping is that exchange's
  timespec sentWall;  // the kernel's arrival stamps are on this clock
  int rounds = 1;     // requests of today's form sent
  bool challenged = false;
  std::shared_ptr<ReplyAssembler> assembler;  // only once a fragment has come
};

// A server that answered at once may answer both forms of the request; the
// second reply is dropped until the query's deadline.
struct ExpectedDuplicate {
  Steady::time_point until;
  int count;
};

struct Deadline {
  Steady::time_point due;
  std::uint64_t endpoint;
  std::uint64_t id;
};

std::uint64_t EndpointKey(in_addr_t address, std::uint16_t port) {
  return static_cast<std::uint64_t>(address) << 16 | port;
}

std::chrono::nanoseconds WallDifference(const timespec& later, const timespec& earlier) {
  return std::chrono::seconds(later.tv_sec - earlier.tv_sec) +
         std::chrono::nanoseconds(later.tv_nsec - earlier.tv_nsec);
}

struct Datagram {
  ssize_t length = -1;  // the real length, beyond the buffer when oversized
  sockaddr_in from{};
  bool fromIpv4 = false;
  bool stamped = false;
  timespec arrival{};  // CLOCK_REALTIME, from the kernel
  bool counted = false;
  std::uint32_t kernelDrops = 0;  // all the socket's drops so far
};

// One datagram without waiting; false when none is there.
bool ReceiveDatagram(int fd, unsigned char* buffer, std::size_t size, Datagram& d) {
  iovec io{buffer, size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec)) + CMSG_SPACE(sizeof(std::uint32_t))];
  msghdr m{};
  m.msg_name = &d.from;
  m.msg_namelen = sizeof d.from;
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  // MSG_TRUNC gives the real length, so an oversized datagram shows as such.
  do {
    d.length = ::recvmsg(fd, &m, MSG_TRUNC | MSG_DONTWAIT);
  } while (d.length < 0 && errno == EINTR);
  if (d.length < 0) return false;
  d.fromIpv4 = m.msg_namelen >= sizeof d.from && d.from.sin_family == AF_INET;
  for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
    if (c->cmsg_level != SOL_SOCKET) continue;
    if (c->cmsg_type == SCM_TIMESTAMPNS) {
      std::memcpy(&d.arrival, CMSG_DATA(c), sizeof d.arrival);
      d.stamped = true;
    } else if (c->cmsg_type == SO_RXQ_OVFL) {
      std::memcpy(&d.kernelDrops, CMSG_DATA(c), sizeof d.kernelDrops);
      d.counted = true;
    }
  }
  return true;
}

// The loop whose thread this is, so that Stop() from a callback does not wait for itself.
thread_local const void* tRunning = nullptr;

}  // namespace

class ScanEngine::Loop {
 public:
  Loop(ScanOptions options, ScanCallbacks callbacks)
      : options_(options), callbacks_(std::move(callbacks)) {
    wake_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    OpenSocket();
    tokens_ = Burst();
    refilled_ = Steady::now();
    thread_ = std::thread([this] { Run(); });
  }

  ~Loop() { Stop(); }

  void Add(std::vector<ScanTarget> targets) {
    if (targets.empty()) return;
    const std::size_t count = targets.size();
    bool wasEmpty = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (inputEnded_ || stop_) return;
      wasEmpty = incoming_.empty();
      if (wasEmpty) {
        incoming_ = std::move(targets);
      } else {
        for (ScanTarget& t : targets) incoming_.push_back(std::move(t));
      }
      std::lock_guard<std::mutex> statsLock(statsMutex_);
      stats_.added += count;
    }
    // The loop takes all that waits at once, so one wake-up per batch is enough.
    if (wasEmpty) Wake();
  }

  void EndInput() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      inputEnded_ = true;
    }
    Wake();
  }

  bool WaitForEnd(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, wait, [this] { return ended_ || stop_; });
    return ended_;
  }

  void Stop() {
    if (tRunning == this) {
      // From a callback: the loop sees the flag as soon as the callback returns.
      stop_ = true;
      std::lock_guard<std::mutex> lock(mutex_);
      changed_.notify_all();
      return;
    }
    // Set before taking the lock, so that a loop with results to hand out
    // cannot keep taking it first; taking it waits out a running callback.
    stop_ = true;
    { std::lock_guard<std::mutex> lock(callbackMutex_); }
    Wake();
    {
      std::lock_guard<std::mutex> lock(joinMutex_);
      if (thread_.joinable()) thread_.join();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
  }

  ScanStats Stats() const {
    std::lock_guard<std::mutex> lock(statsMutex_);
    return stats_;
  }

 private:
  double Burst() const { return std::max(1, options_.burst); }
  bool Paced() const { return options_.queriesPerSecond > 0; }

  void OpenSocket() {
    socket_ = UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket_.Valid()) return;
    const int fd = socket_.Get();
    // FORCE passes the system's ceiling when we may; otherwise take what SO_RCVBUF grants.
    int wanted = options_.receiveBufferBytes;
    if (wanted > 0 && ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof wanted) != 0) {
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
    }
    int granted = 0;
    socklen_t length = sizeof granted;
    ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &length);
    const int on = 1;
    stampsAsked_ = ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0;
    ::setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
    local_.receiveBufferGranted = granted;
    Publish();
  }

  // The kernel turns arrival stamps on a moment after they are asked for and
  // until then stamps a datagram when it is read, which is what a busy loop
  // must not see. So a datagram goes to ourselves and is read a while later,
  // until its stamp shows it arrived before it was read.
  bool AwaitKernelTimestamps() {
    if (!stampsAsked_) return false;
    sockaddr_in self{};
    self.sin_family = AF_INET;
    socklen_t length = sizeof self;
    if (::bind(socket_.Get(), reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0 ||
        ::getsockname(socket_.Get(), reinterpret_cast<sockaddr*>(&self), &length) != 0) {
      return false;
    }
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    constexpr auto kHeld = std::chrono::microseconds(300);
    for (int attempt = 0; attempt < 40 && !stop_; ++attempt) {
      const unsigned char probe = 0;
      if (::sendto(socket_.Get(), &probe, 1, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&self),
                   sizeof self) != 1) {
        return false;
      }
      std::this_thread::sleep_for(kHeld);
      timespec readAt{};
      ::clock_gettime(CLOCK_REALTIME, &readAt);
      Datagram d;
      bool early = false;
      // Only our own probes can be there: nothing else has been sent yet.
      while (ReceiveDatagram(socket_.Get(), buffer_.data(), buffer_.size(), d)) {
        early = early || (d.stamped && WallDifference(readAt, d.arrival) >= kHeld / 2);
      }
      if (early) return true;
    }
    return false;
  }

  void Wake() {
    const std::uint64_t one = 1;
    if (wake_.Valid()) {
      [[maybe_unused]] const ssize_t n = ::write(wake_.Get(), &one, sizeof one);
    }
  }

  // False once the scan is stopped: nothing more may be called.
  bool Deliver(const ScanResult& result) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (stop_) return false;
    ++(result.result == 0 ? local_.answered : local_.failed);
    Publish();
    if (callbacks_.onResult) callbacks_.onResult(result);
    return !stop_;
  }

  bool Fail(std::uint64_t sequence, int code) {
    ScanResult r;
    r.sequence = sequence;
    r.result = code;
    return Deliver(r);
  }

  // Shows the loop's counts to Stats(); `added` is counted by Add itself.
  void Publish() {
    std::lock_guard<std::mutex> lock(statsMutex_);
    const std::uint64_t added = stats_.added;
    stats_ = local_;
    stats_.added = added;
  }

  // Moves the targets handed in to the send queue; false once stopped.
  bool TakeInput() {
    std::vector<ScanTarget> taken;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      taken.swap(incoming_);
      inputEndedSeen_ = inputEnded_;
    }
    for (const ScanTarget& t : taken) {
      if (!socket_.Valid()) {
        if (!Fail(t.sequence, -1)) return false;
        continue;
      }
      in_addr address{};
      // inet_aton takes the same forms as the single query.
      if (inet_aton(t.address.c_str(), &address) == 0) {
        if (!Fail(t.sequence, -2)) return false;
        continue;
      }
      queue_.push_back(
          {address.s_addr, htons(static_cast<std::uint16_t>(t.port & 0xFFFF)), t.sequence});
    }
    return true;
  }

  void Refill(Steady::time_point now) {
    if (!Paced()) return;
    const double seconds = std::chrono::duration<double>(now - refilled_).count();
    tokens_ = std::min(Burst(), tokens_ + seconds * options_.queriesPerSecond);
    refilled_ = now;
  }

  // Sends up to a batch of queued targets as the bucket allows; false once stopped.
  bool SendSome() {
    const auto request = RequestDatagram('T');
    const auto modern = ModernRequest('T', std::nullopt);
    for (int n = 0; n < kBatch && !queue_.empty(); ++n) {
      const Steady::time_point before = Steady::now();
      if (before < retryAt_) return true;
      Refill(before);
      if (Paced() && tokens_ < 1.0) return true;
      const Waiting w = queue_.front();
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = w.address;
      to.sin_port = w.port;
      InFlight f{nextId_, w.sequence, Steady::now(), {}, 1, false, nullptr};
      ::clock_gettime(CLOCK_REALTIME, &f.sentWall);
      const ssize_t sent = ::sendto(socket_.Get(), request.data(), request.size(), MSG_NOSIGNAL,
                                    reinterpret_cast<const sockaddr*>(&to), sizeof to);
      if (sent < 0 &&
          (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS || errno == EINTR)) {
        // The socket's send queue is full for now: try again shortly.
        retryAt_ = Steady::now() + std::chrono::milliseconds(1);
        return true;
      }
      queue_.pop_front();
      if (Paced()) tokens_ -= 1.0;
      if (sent != static_cast<ssize_t>(request.size())) {
        if (!Fail(w.sequence, -2)) return false;
        continue;
      }
      TraceDatagram("sent to", to, request.data(), request.size());
      // Today's form goes right behind; a full queue only costs this target
      // the today's servers' answer.
      if (::sendto(socket_.Get(), modern.data(), modern.size(), MSG_NOSIGNAL,
                   reinterpret_cast<const sockaddr*>(&to), sizeof to) == static_cast<ssize_t>(modern.size())) {
        TraceDatagram("sent to", to, modern.data(), modern.size());
        ++local_.datagramsSent;
      }
      ++local_.datagramsSent;
      ++local_.sent;
      const std::uint64_t endpoint = EndpointKey(w.address, w.port);
      inFlight_.emplace(endpoint, f);
      deadlines_.push_back({f.sent + options_.timeout, endpoint, nextId_});
      ++nextId_;
    }
    return true;
  }

  // The oldest query in flight to endpoint, or end().
  std::unordered_multimap<std::uint64_t, InFlight>::iterator Oldest(std::uint64_t endpoint) {
    auto [first, last] = inFlight_.equal_range(endpoint);
    auto oldest = inFlight_.end();
    for (auto i = first; i != last; ++i) {
      if (oldest == inFlight_.end() || i->second.id < oldest->second.id) oldest = i;
    }
    return oldest;
  }

  // Reads what has arrived, a batch at a time; false once stopped.
  bool Receive(bool& more) {
    more = false;
    for (int n = 0; n < kBatch; ++n) {
      Datagram d;
      if (!ReceiveDatagram(socket_.Get(), buffer_.data(), buffer_.size(), d)) return true;
      const Steady::time_point readAt = Steady::now();
      const ssize_t got = d.length;
      // The reader takes the single reply zero-padded to its buffer size.
      if (static_cast<std::size_t>(got) < kInfoReplySize) {
        std::memset(buffer_.data() + got, 0, kInfoReplySize - static_cast<std::size_t>(got));
      }
      if (d.counted) local_.kernelDrops = d.kernelDrops;
      const sockaddr_in& from = d.from;
      const std::size_t length = std::min(static_cast<std::size_t>(got), buffer_.size());
      if (d.fromIpv4 && DropDuplicate(EndpointKey(from.sin_addr.s_addr, from.sin_port), readAt)) {
        ++local_.duplicateReplies;
        continue;
      }

      const auto oldest =
          d.fromIpv4 ? Oldest(EndpointKey(from.sin_addr.s_addr, from.sin_port)) : inFlight_.end();
      if (oldest == inFlight_.end()) {
        ++local_.strayDatagrams;
        continue;
      }
      TraceDatagram("reply from", from, buffer_.data(), length);
      if (const auto challenge = ChallengeInReply(buffer_.data(), length)) {
        if (!AnswerChallenge(oldest->second, from, *challenge)) continue;
      } else if (length >= 4 && buffer_[0] == 0xFE && buffer_[1] == 0xFF && buffer_[2] == 0xFF &&
                 buffer_[3] == 0xFF) {
        if (!TakeFragment(oldest->second, from, length)) continue;
      }
      const InFlight f = oldest->second;
      inFlight_.erase(oldest);
      const unsigned char* reply = buffer_.data();
      std::size_t replySize = kInfoReplySize;
      int replyLength = static_cast<int>(got);
      if (f.assembler && !f.assembler->Reply().empty()) {
        assembled_ = f.assembler->Reply();
        replyLength = static_cast<int>(assembled_.size());
        assembled_.resize(std::max(assembled_.size(), kInfoReplySize), 0);
        reply = assembled_.data();
        replySize = assembled_.size();
      }

      Steady::duration elapsed = readAt - f.sent;
      if (d.stamped) {
        const auto wall = WallDifference(d.arrival, f.sentWall);
        // A wall clock stepped back in between leaves only the reading time.
        if (wall >= std::chrono::nanoseconds::zero()) {
          elapsed = std::chrono::duration_cast<Steady::duration>(wall);
        }
      }
      ScanResult r;
      r.sequence = f.sequence;
      r.result = elapsed > options_.timeout
                     ? -3
                     : f.rounds > kMaxChallengeRounds
                         ? -3
                         : InfoFromReply(reply, replySize, replyLength, from, PingMilliseconds(elapsed), r.info);
      if (!f.challenged && r.result == 0) {
        ExpectDuplicate(EndpointKey(from.sin_addr.s_addr, from.sin_port), f.sent + options_.timeout);
      }
      if (!Deliver(r)) return false;
    }
    more = true;
    return true;
  }

  // Sends the request again with the challenge; false while the query goes
  // on, true when it ends here (after the last round).
  bool AnswerChallenge(InFlight& f, const sockaddr_in& from, const Challenge& challenge) {
    f.challenged = true;
    if (f.rounds >= kMaxChallengeRounds) {
      ++f.rounds;  // over the limit: the query fails
      return true;
    }
    const auto request = ModernRequest('T', challenge);
    f.sent = Steady::now();
    ::clock_gettime(CLOCK_REALTIME, &f.sentWall);
    if (::sendto(socket_.Get(), request.data(), request.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&from), sizeof from) == static_cast<ssize_t>(request.size())) {
      TraceDatagram("sent to", from, request.data(), request.size());
      ++local_.datagramsSent;
    }
    ++f.rounds;
    if (f.assembler) f.assembler->Reset();
    return false;
  }

  // True when the fragment in the buffer completed the reply.
  bool TakeFragment(InFlight& f, const sockaddr_in& from, std::size_t length) {
    if (!f.assembler) {
      // In the form an earlier information reply showed, if any did.
      const ServerMemory memory = RecallServer(from);
      f.assembler = std::make_shared<ReplyAssembler>(memory.goldSrc            ? SplitForm::kGoldSrc
                                                     : memory.splitWithoutSize ? SplitForm::kSourceWithoutSize
                                                                               : SplitForm::kSource);
    }
    return f.assembler->Add(buffer_.data(), length) == ReplyAssembler::Status::kComplete;
  }

  void ExpectDuplicate(std::uint64_t endpoint, Steady::time_point until) {
    auto& expected = duplicates_[endpoint];
    expected.until = std::max(expected.until, until);
    ++expected.count;
    duplicateDeadlines_.push_back({until, endpoint, 0});
  }

  bool DropDuplicate(std::uint64_t endpoint, Steady::time_point now) {
    const auto found = duplicates_.find(endpoint);
    if (found == duplicates_.end()) return false;
    if (found->second.until < now) {
      duplicates_.erase(found);
      return false;
    }
    if (--found->second.count == 0) duplicates_.erase(found);
    return true;
  }

  // Fails the queries whose deadline has passed; false once stopped.
  bool Expire(Steady::time_point now) {
    while (!duplicateDeadlines_.empty() && duplicateDeadlines_.front().due <= now) {
      const auto found = duplicates_.find(duplicateDeadlines_.front().endpoint);
      if (found != duplicates_.end() && found->second.until <= now) duplicates_.erase(found);
      duplicateDeadlines_.pop_front();
    }
    while (!deadlines_.empty() && deadlines_.front().due <= now) {
      const Deadline d = deadlines_.front();
      deadlines_.pop_front();
      // Same timeout for all, so the oldest query to an endpoint is the one due.
      const auto oldest = Oldest(d.endpoint);
      if (oldest == inFlight_.end() || oldest->second.id != d.id) continue;  // answered
      const std::uint64_t sequence = oldest->second.sequence;
      inFlight_.erase(oldest);
      if (!Fail(sequence, -3)) return false;
    }
    return true;
  }

  // How long the loop may sleep before it has something to do.
  timespec SleepTime(Steady::time_point now, bool busy) const {
    Steady::duration wait = std::chrono::hours(1);
    if (busy) wait = Steady::duration::zero();
    if (!deadlines_.empty()) wait = std::min(wait, deadlines_.front().due - now);
    if (!queue_.empty()) {
      if (retryAt_ > now) {
        wait = std::min(wait, retryAt_ - now);
      } else if (Paced() && tokens_ < 1.0) {
        const double seconds = (1.0 - tokens_) / options_.queriesPerSecond;
        wait = std::min(wait, std::chrono::duration_cast<Steady::duration>(
                                  std::chrono::duration<double>(seconds)));
      } else {
        wait = Steady::duration::zero();
      }
    }
    // Without the wake-up descriptor new input is only seen by looking.
    if (!wake_.Valid()) wait = std::min<Steady::duration>(wait, std::chrono::milliseconds(5));
    wait = std::max(wait, Steady::duration::zero());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  }

  void Run() {
    tRunning = this;
    if (socket_.Valid()) {
      stampsWork_ = AwaitKernelTimestamps();
      local_.kernelTimestamps = stampsWork_;
      Publish();
    }
    while (!stop_) {
      if (!TakeInput()) break;
      bool more = false;
      if (socket_.Valid() && !Receive(more)) break;
      if (!Expire(Steady::now())) break;
      if (!SendSome()) break;
      Publish();
      if (inputEndedSeen_ && queue_.empty() && inFlight_.empty()) {
        Finish();
        return;
      }
      pollfd fds[2] = {{wake_.Get(), POLLIN, 0}, {socket_.Get(), POLLIN, 0}};
      const timespec sleep = SleepTime(Steady::now(), more);
      const int ready = ::ppoll(fds, socket_.Valid() ? 2 : 1, &sleep, nullptr);
      if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wake_.Get(), &count, sizeof count);
      }
    }
    Publish();
  }

  void Finish() {
    {
      std::lock_guard<std::mutex> lock(callbackMutex_);
      if (stop_) return;
      if (callbacks_.onEnd) callbacks_.onEnd();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  const ScanOptions options_;
  const ScanCallbacks callbacks_;
  UniqueFd socket_;
  UniqueFd wake_;

  // Shared with the callers' threads.
  std::mutex mutex_;  // incoming_, inputEnded_, ended_
  std::condition_variable changed_;
  std::vector<ScanTarget> incoming_;
  bool inputEnded_ = false;
  bool ended_ = false;
  std::atomic<bool> stop_{false};
  std::mutex callbackMutex_;  // held while a callback runs
  std::mutex joinMutex_;
  mutable std::mutex statsMutex_;
  ScanStats stats_;

  // The scan thread's own.
  ScanStats local_;
  bool inputEndedSeen_ = false;
  bool stampsAsked_ = false;
  bool stampsWork_ = false;
  std::deque<Waiting> queue_;
  std::unordered_multimap<std::uint64_t, InFlight> inFlight_;
  std::deque<Deadline> deadlines_;  // in send order, hence in order of due time
  std::uint64_t nextId_ = 0;
  double tokens_ = 0;
  Steady::time_point refilled_;
  Steady::time_point retryAt_;
  std::unordered_map<std::uint64_t, ExpectedDuplicate> duplicates_;
  std::deque<Deadline> duplicateDeadlines_;  // in order of due time, as deadlines_
  // Big enough for any fragment, so that only a single reply is judged by its size.
  std::vector<unsigned char> buffer_ = std::vector<unsigned char>(kMaxAssembledReply + 1);
  std::vector<unsigned char> assembled_;

  std::thread thread_;  // last: starts once everything above is set up
};

ScanEngine::ScanEngine(ScanOptions options, ScanCallbacks callbacks)
    : loop_(std::make_unique<Loop>(options, std::move(callbacks))) {}

ScanEngine::~ScanEngine() = default;

void ScanEngine::Add(ScanTarget target) {
  std::vector<ScanTarget> one;
  one.push_back(std::move(target));
  loop_->Add(std::move(one));
}

void ScanEngine::Add(std::vector<ScanTarget> targets) { loop_->Add(std::move(targets)); }
void ScanEngine::EndInput() { loop_->EndInput(); }
bool ScanEngine::WaitForEnd(std::chrono::milliseconds wait) { return loop_->WaitForEnd(wait); }
void ScanEngine::Stop() { loop_->Stop(); }
ScanStats ScanEngine::Stats() const { return loop_->Stats(); }
