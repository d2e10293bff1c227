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
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "query/query_dialect.h"
#include "query/reply_assembly.h"
#include "query/udp_exchange.h"
#include "util/endpoint_key.h"
#include "util/unique_fd.h"

namespace {

using Steady = std::chrono::steady_clock;

// Most targets sent between two looks at the rest of the work.
constexpr int kSendBatch = 64;
// Most datagrams read in one go: the socket is emptied before anything is
// sent, and this only keeps the timers looked at under a flood.
constexpr int kReadBatch = 1024;

// What one reply holds of the receive buffer, kernel overhead included: 833
// bytes on loopback for a datagram up to 300 bytes, as information replies
// are. One per target: today's servers have one reply out at a time, and the
// second answer of a 2004 server (one per request form) comes after the
// query has ended, so losing it loses nothing.
constexpr int kReplyBufferCost = 1024;
// Even the smallest buffer keeps a scan moving.
constexpr int kLeastInFlight = 16;

// A target whose address converted, waiting for its send.
struct Waiting {
  in_addr_t address;   // network order
  std::uint16_t port;  // network order
  std::uint64_t sequence;
};

// In network order, as the socket calls take them.
std::uint64_t KeyOf(in_addr_t address, std::uint16_t port) { return EndpointKey(ntohl(address), ntohs(port)); }

// The one query to an endpoint: the first target's, which every later target
// for the endpoint joins while it runs.
struct Query {
  std::uint64_t id = 0;  // send order
  sockaddr_in to{};
  std::uint64_t sequence = 0;
  std::vector<std::uint64_t> joined;  // the other targets' sequences, usually none
  Steady::time_point first;           // the deadline is `timeout` after it
  // The sends of the step under way (the first request, or the challenged
  // one): the step's first send and its resends, oldest first.
  std::array<Steady::time_point, 1 + kMaxQueryRetries> sends{};
  int sendCount = 0;
  std::optional<Challenge> challenge;  // once challenged, the step resent
  int rounds = 1;                      // requests of today's form sent with a challenge, plus the first
  std::unique_ptr<SplitReply> split;   // only once a fragment has come

  void Sent(Steady::time_point at) {
    if (sendCount < static_cast<int>(sends.size())) {
      sends[sendCount++] = at;
    } else {
      sends.back() = at;
    }
  }

  // The send a reply arriving at `arrival` answers: the latest one before it.
  // A reply that arrives after a resend is taken to answer the resend. We
  // resend because a request or its reply was lost, and then the reply is
  // the resend's; only a server slower than the time between two sends (a
  // third of a second by default) reads faster than it is, and no one plays
  // on such a server.
  Steady::time_point Answered(Steady::time_point arrival) const {
    for (int i = sendCount - 1; i > 0; --i) {
      if (sends[i] <= arrival) return sends[i];
    }
    return sends[0];
  }
};

// An endpoint whose query has ended: its late and second replies are dropped
// until the query's deadline, and a target for it waits until then.
struct Settled {
  Steady::time_point until;
  std::uint64_t id;
};

struct Timer {
  Steady::time_point due;
  std::uint64_t endpoint;
  std::uint64_t id;
};

std::chrono::nanoseconds WallDifference(const timespec& later, const timespec& earlier) {
  return std::chrono::seconds(later.tv_sec - earlier.tv_sec) +
         std::chrono::nanoseconds(later.tv_nsec - earlier.tv_nsec);
}

// A rate a paced scan can keep: NaN and negatives are unpaced, and a rate
// that would put years between two sends is raised to the least one.
double UsableRate(double queriesPerSecond) {
  if (!(queriesPerSecond > 0)) return 0;
  return std::max(queriesPerSecond, kLeastQueriesPerSecond);
}

struct Datagram {
  const unsigned char* data = nullptr;
  ssize_t length = -1;  // the real length, beyond the buffer when oversized
  sockaddr_in from{};
  bool fromIpv4 = false;
  bool stamped = false;
  timespec arrival{};  // CLOCK_REALTIME, from the kernel
  bool counted = false;
  std::uint32_t kernelDrops = 0;  // all the socket's drops so far
};

// Datagrams read a batch to a system call. Each slot holds the largest
// fragment, so that only a single reply is judged by its size; the pages of
// a slot are touched only as far as a datagram reaches.
class DatagramBatch {
 public:
  static constexpr int kSlots = 32;
  static constexpr std::size_t kSlotSize = kMaxAssembledReply + 1;

  DatagramBatch() : buffers_(kSlots * kSlotSize) {}

  // Reads what is there without waiting, up to kSlots; 0 when none is.
  int Receive(int fd) {
    for (int i = 0; i < kSlots; ++i) {
      io_[i] = iovec{buffers_.data() + i * kSlotSize, kSlotSize};
      messages_[i] = mmsghdr{};
      msghdr& m = messages_[i].msg_hdr;
      m.msg_name = &from_[i];
      m.msg_namelen = sizeof from_[i];
      m.msg_iov = &io_[i];
      m.msg_iovlen = 1;
      m.msg_control = control_[i].bytes;
      m.msg_controllen = sizeof control_[i].bytes;
    }
    int got = 0;
    // MSG_TRUNC gives the real length, so an oversized datagram shows as such.
    do {
      got = ::recvmmsg(fd, messages_.data(), kSlots, MSG_TRUNC | MSG_DONTWAIT, nullptr);
    } while (got < 0 && errno == EINTR);
    return std::max(got, 0);
  }

  // Slot i of the last Receive; its data may be written up to kSlotSize bytes.
  Datagram At(int i) {
    Datagram d;
    msghdr& m = messages_[i].msg_hdr;
    d.data = buffers_.data() + i * kSlotSize;
    d.length = static_cast<ssize_t>(messages_[i].msg_len);
    d.from = from_[i];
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
    return d;
  }

  unsigned char* Slot(int i) { return buffers_.data() + i * kSlotSize; }

 private:
  struct Control {
    alignas(cmsghdr) char bytes[CMSG_SPACE(sizeof(timespec)) + CMSG_SPACE(sizeof(std::uint32_t))];
  };
  std::vector<unsigned char> buffers_;
  std::array<iovec, kSlots> io_{};
  std::array<mmsghdr, kSlots> messages_{};
  std::array<sockaddr_in, kSlots> from_{};
  std::array<Control, kSlots> control_{};
};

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
  using QueryMap = std::unordered_map<std::uint64_t, Query>;

  double Burst() const { return std::max(1, options_.burst); }
  bool Paced() const { return rate_ > 0; }
  int Retries() const { return std::clamp(options_.retries, 0, kMaxQueryRetries); }

  timespec WallNow() const {
    if (options_.wallClock) return options_.wallClock();
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
  }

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
    // Never more targets asked than the buffer holds replies for, so that
    // replies coming while the loop is busy elsewhere wait instead of being dropped.
    capacity_ = std::max(kLeastInFlight, granted / kReplyBufferCost);
    local_.inFlightCap = static_cast<int>(capacity_);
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
      bool early = false;
      // Only our own probes can be there: nothing else has been sent yet.
      for (int got; (got = batch_.Receive(socket_.Get())) > 0;) {
        for (int i = 0; i < got; ++i) {
          const Datagram d = batch_.At(i);
          early = early || (d.stamped && WallDifference(readAt, d.arrival) >= kHeld / 2);
        }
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
    delivered_ = true;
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
    tokens_ = std::min(Burst(), tokens_ + seconds * rate_);
    refilled_ = now;
  }

  bool SendDatagram(const sockaddr_in& to, const unsigned char* data, std::size_t size) {
    const ssize_t sent =
        ::sendto(socket_.Get(), data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent != static_cast<ssize_t>(size)) return false;
    TraceDatagram("sent to", to, data, size);
    ++local_.datagramsSent;
    return true;
  }

  // The first request again, in both forms, or the challenged one.
  void SendStep(Query& q, Steady::time_point now) {
    q.Sent(now);
    if (q.challenge) {
      const auto request = ModernRequest('T', q.challenge);
      SendDatagram(q.to, request.data(), request.size());
      return;
    }
    SendBothForms(q.to);
  }

  // The 2004 request and today's in one system call: how many went, or -1.
  int SendBothForms(const sockaddr_in& to) {
    std::array<iovec, 2> io{iovec{const_cast<unsigned char*>(request_.data()), request_.size()},
                            iovec{const_cast<unsigned char*>(modern_.data()), modern_.size()}};
    std::array<mmsghdr, 2> messages{};
    for (std::size_t i = 0; i < messages.size(); ++i) {
      messages[i].msg_hdr.msg_name = const_cast<sockaddr_in*>(&to);
      messages[i].msg_hdr.msg_namelen = sizeof to;
      messages[i].msg_hdr.msg_iov = &io[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    int sent = 0;
    do {
      sent = ::sendmmsg(socket_.Get(), messages.data(), messages.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    for (int i = 0; i < sent; ++i) {
      if (messages[i].msg_len != io[i].iov_len) return i;
      TraceDatagram("sent to", to, static_cast<const unsigned char*>(io[i].iov_base), io[i].iov_len);
      ++local_.datagramsSent;
    }
    return sent;
  }

  // Sends up to a batch of queued targets as the bucket and the room in
  // flight allow; false once stopped.
  bool SendSome() {
    for (int n = 0; n < kSendBatch && !queue_.empty(); ++n) {
      const Waiting w = queue_.front();
      const std::uint64_t endpoint = KeyOf(w.address, w.port);
      // One query per endpoint: a target for one already asked takes its result.
      if (const auto running = queries_.find(endpoint); running != queries_.end()) {
        running->second.joined.push_back(w.sequence);
        ++local_.joined;
        queue_.pop_front();
        continue;
      }
      // Its last query's late replies could be taken for this one's.
      if (settled_.count(endpoint) != 0) {
        deferred_.emplace(endpoint, w);
        queue_.pop_front();
        continue;
      }
      if (queries_.size() >= capacity_) return true;
      const Steady::time_point before = Steady::now();
      if (before < retryAt_) return true;
      Refill(before);
      if (Paced() && tokens_ < 1.0) return true;

      Query q;
      q.id = nextId_;
      q.to.sin_family = AF_INET;
      q.to.sin_addr.s_addr = w.address;
      q.to.sin_port = w.port;
      q.sequence = w.sequence;
      q.first = Steady::now();
      // Today's form goes with the 2004 one; a full queue after the first
      // only costs today's servers their answer until the first resend.
      const int sent = SendBothForms(q.to);
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) {
        // The socket's send queue is full for now: try again shortly.
        retryAt_ = Steady::now() + std::chrono::milliseconds(1);
        return true;
      }
      queue_.pop_front();
      if (Paced()) tokens_ -= 1.0;
      if (sent < 1) {
        if (!Fail(w.sequence, -2)) return false;
        continue;
      }
      q.Sent(q.first);
      ++local_.sent;
      const int retries = Retries();
      for (int k = 1; k <= retries; ++k) {
        resends_[k - 1].push_back({q.first + options_.timeout * k / (retries + 1), endpoint, q.id});
      }
      deadlines_.push_back({q.first + options_.timeout, endpoint, q.id});
      queries_.emplace(endpoint, std::move(q));
      ++nextId_;
    }
    return true;
  }

  // The query ends with r (its sequence set for each target it serves); its
  // endpoint stays settled until its deadline unless that has passed.
  bool End(QueryMap::iterator running, ScanResult r, bool settle) {
    const std::uint64_t endpoint = running->first;
    const std::uint64_t sequence = running->second.sequence;
    const std::vector<std::uint64_t> joined = std::move(running->second.joined);
    if (settle) {
      const Steady::time_point until = running->second.first + options_.timeout;
      settled_[endpoint] = Settled{until, running->second.id};
      settledTimers_.push_back({until, endpoint, running->second.id});
    }
    queries_.erase(running);
    r.sequence = sequence;
    if (!Deliver(r)) return false;
    for (const std::uint64_t other : joined) {
      r.sequence = other;
      if (!Deliver(r)) return false;
    }
    return true;
  }

  // Reads what has arrived until the socket is empty or kReadBatch
  // datagrams are read; false once stopped.
  bool Receive(bool& more) {
    more = false;
    for (int n = 0; n < kReadBatch;) {
      const Steady::time_point before = Steady::now();
      const int got = batch_.Receive(socket_.Get());
      const Steady::time_point readAt = Steady::now();
      const timespec wallAt = stampsWork_ ? WallNow() : timespec{};
      for (int i = 0; i < got; ++i) {
        const Datagram d = batch_.At(i);
        Steady::time_point arrival = readAt;
        if (d.stamped && stampsWork_) {
          // The kernel stamps arrivals on the wall clock; mapped onto ours, a
          // stamp that lies outside the time the datagram can have waited
          // (the wall clock stepped meanwhile) is left for the reading time.
          const auto waited = WallDifference(wallAt, d.arrival);
          if (waited >= std::chrono::nanoseconds::zero() && waited <= readAt - emptySince_) {
            arrival = readAt - std::chrono::duration_cast<Steady::duration>(waited);
          }
        }
        if (d.counted) local_.kernelDrops = d.kernelDrops;
        if (!Take(d, batch_.Slot(i), arrival)) return false;
      }
      n += got;
      if (got < DatagramBatch::kSlots) {
        // Empty when the call ended: whatever is read later came after this.
        emptySince_ = before;
        return true;
      }
    }
    more = true;
    return true;
  }

  // One datagram, from whoever it came; false once stopped.
  bool Take(const Datagram& d, unsigned char* data, Steady::time_point arrival) {
    const ssize_t got = d.length;
    const std::uint64_t endpoint = d.fromIpv4 ? KeyOf(d.from.sin_addr.s_addr, d.from.sin_port) : 0;
    const auto running = d.fromIpv4 ? queries_.find(endpoint) : queries_.end();
    if (running == queries_.end()) {
      ++(d.fromIpv4 && settled_.count(endpoint) != 0 ? local_.duplicateReplies : local_.strayDatagrams);
      return true;
    }
    Query& q = running->second;
    const std::size_t length = std::min(static_cast<std::size_t>(got), DatagramBatch::kSlotSize);
    TraceDatagram("reply from", d.from, data, length);

    if (const auto challenge = ChallengeInReply(data, length)) {
      if (q.rounds >= kMaxChallengeRounds) return End(running, ScanResult{}, true);
      q.challenge = challenge;
      ++q.rounds;
      q.sendCount = 0;
      if (q.split) q.split->Reset();
      SendStep(q, Steady::now());
      return true;
    }
    const unsigned char* reply = data;
    std::size_t replySize = kInfoReplySize;
    int replyLength = static_cast<int>(got);
    if (IsSplitFragment(data, length)) {
      if (!q.split) q.split = std::make_unique<SplitReply>('T', RecallServer(d.from));
      const std::vector<unsigned char>* whole = q.split->Add(data, length, static_cast<std::size_t>(got));
      if (whole == nullptr) return true;
      assembled_ = *whole;
      replyLength = static_cast<int>(assembled_.size());
      assembled_.resize(std::max(assembled_.size(), kInfoReplySize), 0);
      reply = assembled_.data();
      replySize = assembled_.size();
    } else if (static_cast<std::size_t>(got) < kInfoReplySize) {
      // The reader takes the single reply zero-padded to its buffer size.
      std::memset(data + got, 0, kInfoReplySize - static_cast<std::size_t>(got));
    }
    ScanResult r;
    if (arrival <= q.first + options_.timeout) {
      r.result = InfoFromReply(reply, replySize, replyLength, d.from,
                               PingMilliseconds(arrival - q.Answered(arrival)), r.info);
    }
    return End(running, std::move(r), true);
  }

  // Sends the missing step again, or fails the queries whose deadline has
  // passed, and lets settled endpoints go; false once stopped.
  bool Expire(Steady::time_point now) {
    const auto interval = options_.timeout / (Retries() + 1);
    for (std::deque<Timer>& points : resends_) {
      while (!points.empty() && points.front().due <= now) {
        const Timer t = points.front();
        points.pop_front();
        const auto running = queries_.find(t.endpoint);
        if (running == queries_.end() || running->second.id != t.id) continue;  // ended
        Query& q = running->second;
        // A step sent a moment ago, after a challenge, is still waited for.
        if (now - q.sends[q.sendCount - 1] < interval / 2) continue;
        if (q.split) q.split->Reset();
        SendStep(q, now);
        ++local_.retriesSent;
      }
    }
    while (!deadlines_.empty() && deadlines_.front().due <= now) {
      const Timer t = deadlines_.front();
      deadlines_.pop_front();
      const auto running = queries_.find(t.endpoint);
      if (running == queries_.end() || running->second.id != t.id) continue;  // answered
      if (!End(running, ScanResult{}, false)) return false;
    }
    while (!settledTimers_.empty() && settledTimers_.front().due <= now) {
      const Timer t = settledTimers_.front();
      settledTimers_.pop_front();
      const auto settled = settled_.find(t.endpoint);
      if (settled == settled_.end() || settled->second.id != t.id) continue;
      settled_.erase(settled);
      // Targets that waited for the endpoint go next, in the order they came.
      const auto [first, last] = deferred_.equal_range(t.endpoint);
      std::vector<Waiting> released;
      for (auto i = first; i != last; ++i) released.push_back(i->second);
      deferred_.erase(first, last);
      std::sort(released.begin(), released.end(),
                [](const Waiting& a, const Waiting& b) { return a.sequence > b.sequence; });
      for (const Waiting& w : released) queue_.push_front(w);
    }
    return true;
  }

  // How long the loop may sleep before it has something to do.
  timespec SleepTime(Steady::time_point now, bool busy) const {
    Steady::duration wait = std::chrono::hours(1);
    if (busy) wait = Steady::duration::zero();
    const auto soonest = [&](const std::deque<Timer>& timers) {
      if (!timers.empty()) wait = std::min(wait, timers.front().due - now);
    };
    for (const std::deque<Timer>& points : resends_) soonest(points);
    soonest(deadlines_);
    soonest(settledTimers_);
    // A full room in flight waits for a reply or a deadline, both seen above.
    if (!queue_.empty() && queries_.size() < capacity_) {
      if (retryAt_ > now) {
        wait = std::min(wait, retryAt_ - now);
      } else if (Paced() && tokens_ < 1.0) {
        const double seconds = (1.0 - tokens_) / rate_;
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
    emptySince_ = Steady::now();
    while (!stop_) {
      if (!TakeInput()) break;
      bool more = false;
      if (socket_.Valid() && !Receive(more)) break;
      if (!Expire(Steady::now())) break;
      if (!SendSome()) break;
      Publish();
      if (inputEndedSeen_ && queue_.empty() && queries_.empty() && deferred_.empty()) {
        if (delivered_ && !Idle()) break;
        Finish();
        return;
      }
      const timespec sleep = SleepTime(Steady::now(), more);
      if (delivered_ && (sleep.tv_sec > 0 || sleep.tv_nsec > 0) && !Idle()) break;
      pollfd fds[2] = {{wake_.Get(), POLLIN, 0}, {socket_.Get(), POLLIN, 0}};
      const int ready = ::ppoll(fds, socket_.Valid() ? 2 : 1, &sleep, nullptr);
      if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wake_.Get(), &count, sizeof count);
      }
    }
    Publish();
  }

  // False once the scan is stopped.
  bool Idle() {
    delivered_ = false;
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (stop_) return false;
    if (callbacks_.onIdle) callbacks_.onIdle();
    return !stop_;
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
  const double rate_ = UsableRate(options_.queriesPerSecond);
  const ScanCallbacks callbacks_;
  const std::array<unsigned char, 6> request_ = RequestDatagram('T');
  const std::vector<unsigned char> modern_ = ModernRequest('T', std::nullopt);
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
  bool delivered_ = false;  // results handed over since onIdle last ran
  bool stampsAsked_ = false;
  bool stampsWork_ = false;
  std::size_t capacity_ = kLeastInFlight;
  std::deque<Waiting> queue_;
  QueryMap queries_;
  std::unordered_map<std::uint64_t, Settled> settled_;
  std::unordered_multimap<std::uint64_t, Waiting> deferred_;
  // Each in send order, hence in order of due time: one per resend point.
  std::vector<std::deque<Timer>> resends_ = std::vector<std::deque<Timer>>(static_cast<std::size_t>(Retries()));
  std::deque<Timer> deadlines_;
  std::deque<Timer> settledTimers_;
  std::uint64_t nextId_ = 0;
  double tokens_ = 0;
  Steady::time_point refilled_;
  Steady::time_point retryAt_;
  Steady::time_point emptySince_;  // when the socket was last read empty: no datagram read later arrived before
  DatagramBatch batch_;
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
