#include "support/udp_fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "support/udp_serving.h"

namespace {

using udp_serving::BoundSocket;
using udp_serving::SendTo;

int LocalPort(int fd) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  return ntohs(a.sin_port);
}

}  // namespace

UdpFakeServer::UdpFakeServer() : UdpFakeServer(ServerDescription{}) {}

UdpFakeServer::UdpFakeServer(const ServerDescription& server) : server_(server) {
  socket_ = BoundSocket("127.0.0.1", 0);
  port_ = LocalPort(socket_.Get());
  wake_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  // The eventfd is made before the thread, which hands it to udp_serving::Serve; a failure throws
  // instead of starting the thread.
  if (!wake_.Valid()) throw std::runtime_error("fake server: eventfd failed");
  // The thread starts last because Serve reads socket_, wake_ and port_.
  thread_ = std::thread([this] { Serve(); });
}

UdpFakeServer::~UdpFakeServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Setting stopping_ under the mutex and notifying lets a reply delay waiting in Serve end at
    // once.
    stopping_ = true;
  }
  changed_.notify_all();
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_.Get(), &one, sizeof one);
  thread_.join();
}

void UdpFakeServer::SetServer(const ServerDescription& server) {
  std::lock_guard<std::mutex> lock(mutex_);
  server_ = server;
}

ServerDescription UdpFakeServer::Server() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return server_;
}

void UdpFakeServer::SetRawReply(char request, Bytes bytes) {
  SetRawDatagrams(request, {std::move(bytes)});
}

void UdpFakeServer::SetRawDatagrams(char request, std::vector<Bytes> datagrams) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A request's raw list replaces any earlier one; an empty list still counts the request as
  // answered, though no datagram goes out.
  raw_[request] = std::move(datagrams);
}

void UdpFakeServer::SetRawReply(char request, const std::string& bytes) {
  SetRawReply(request, Bytes(bytes.begin(), bytes.end()));
}

void UdpFakeServer::ClearRawReply(char request) {
  std::lock_guard<std::mutex> lock(mutex_);
  raw_.erase(request);
}

void UdpFakeServer::SetSilent(char request, bool silent) {
  std::lock_guard<std::mutex> lock(mutex_);
  silent_[request] = silent;
}

void UdpFakeServer::SetAllSilent(bool silent) {
  std::lock_guard<std::mutex> lock(mutex_);
  allSilent_ = silent;
}

void UdpFakeServer::SetDelay(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(mutex_);
  delay_ = delay;
}

void UdpFakeServer::SetStrangerReply(char request, Bytes bytes, Stranger from) {
  std::lock_guard<std::mutex> lock(mutex_);
  strangers_[request] = StrangerReply{std::move(bytes), from};
}

void UdpFakeServer::ClearStrangerReply(char request) {
  std::lock_guard<std::mutex> lock(mutex_);
  strangers_.erase(request);
}

void UdpFakeServer::SetChallenge(const std::optional<std::array<unsigned char, 4>>& challenge) {
  std::lock_guard<std::mutex> lock(mutex_);
  challenge_ = challenge;
}

void UdpFakeServer::DropNext(Step step, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The count replaces what was left for that step; it is not added to it.
  drops_[step] = count;
}

// Only short, old-form requests are counted here; longer ones go to ModernRequests.
int UdpFakeServer::Requests(char request) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = counts_.find(request);
  return it == counts_.end() ? 0 : it->second;
}

int UdpFakeServer::ModernRequests(char request) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = modernCounts_.find(request);
  return it == modernCounts_.end() ? 0 : it->second;
}

Bytes UdpFakeServer::LastRequest(char request) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = lastRequests_.find(request);
  return it == lastRequests_.end() ? Bytes{} : it->second;
}

bool UdpFakeServer::WaitForRequests(char request, int count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked under the lock on each notify; true means count was reached before
  // limit.
  return changed_.wait_for(lock, limit, [&] {
    const auto it = counts_.find(request);
    return it != counts_.end() && it->second >= count;
  });
}

bool UdpFakeServer::WaitForModernRequests(char request, int count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    const auto it = modernCounts_.find(request);
    return it != modernCounts_.end() && it->second >= count;
  });
}

bool UdpFakeServer::WaitForAnswers(char request, int count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    // answered_ grows only after datagrams were sent, so this waits past any delay.
    const auto it = answered_.find(request);
    return it != answered_.end() && it->second >= count;
  });
}

int UdpFakeServer::StrangerSocket(Stranger from) {
  // Made on the serving thread only, on first use.
  if (from == Stranger::kOtherPort) {
    // These sockets are made lazily on the serving thread and only used there, so they need no
    // lock.
    if (!otherPortSocket_.Valid()) otherPortSocket_ = BoundSocket("127.0.0.1", 0);
    return otherPortSocket_.Get();
  }
  if (!otherAddressSocket_.Valid()) otherAddressSocket_ = BoundSocket("127.0.0.2", port_);
  return otherAddressSocket_.Get();
}

void UdpFakeServer::Serve() {
  udp_serving::Serve(socket_.Get(), wake_.Get(), [this](const unsigned char* data, std::size_t length,
                                                         const sockaddr_in& from) {
    // Fewer than 5 bytes leaves no request byte after the four-byte header; such a datagram is
    // ignored and serving goes on.
    if (length < 5) return true;
    const char request = static_cast<char>(data[4]);

    std::vector<Bytes> reply;
    bool answer = false;
    std::chrono::milliseconds delay{0};
    StrangerReply stranger;
    bool hasStranger = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A 'T' request of 25 bytes or more, or any other of 9 or more, counts as modern; only
      // old-form requests keep their bytes for LastRequest.
      const bool modern = length >= (request == 'T' ? 25 : 9);
      if (modern) {
        ++modernCounts_[request];
      } else {
        ++counts_[request];
        lastRequests_[request] = Bytes(data, data + length);
      }
      const bool handshake = request == 'T' && challenge_.has_value();
      // A challenged request is exactly 29 bytes whose last four equal the challenge.
      const bool challenged = handshake && length == 29 && std::equal(challenge_->begin(), challenge_->end(), data + 25);
      // Each step has its own drop budget: challenged requests draw on kChallenged, all others on
      // kFirst; operator[] creates a zero entry.
      int& drops = drops_[challenged ? Step::kChallenged : Step::kFirst];
      const bool dropped = drops > 0;
      if (dropped) --drops;
      const auto raw = raw_.find(request);
      reply = raw != raw_.end() ? raw->second
                                : std::vector<Bytes>{EncodeReply(server_, static_cast<unsigned char>(request))};
      // silent_[request] creates a false entry when none was set; an encoded reply that comes out
      // empty means no answer.
      answer = !dropped && !allSilent_ && !silent_[request] && (raw != raw_.end() || !reply.front().empty());
      if (answer && handshake && !challenged) {
        // An unchallenged 'T' gets FF FF FF FF 'A' plus the four challenge bytes, nine bytes in
        // all, but only when the request was modern; an old-form one gets nothing.
        answer = modern;  // the 2004 form means nothing to today's servers
        reply = {Bytes{0xFF, 0xFF, 0xFF, 0xFF, 'A'}};
        reply.front().insert(reply.front().end(), challenge_->begin(), challenge_->end());
      }
      // The delay and stranger reply are copied under the lock so the waiting and sending below
      // run with it released.
      delay = delay_;
      const auto s = strangers_.find(request);
      if (s != strangers_.end()) {
        stranger = s->second;
        hasStranger = true;
      }
    }
    // Notifying right after counting lets WaitForRequests return before any delayed reply is sent.
    changed_.notify_all();

    if (delay.count() > 0) {
      std::unique_lock<std::mutex> lock(mutex_);
      // Waiting on changed_ with stopping_ as the predicate lets the destructor cut a delay short;
      // this is the only place the callback returns false.
      if (changed_.wait_for(lock, delay, [this] { return stopping_; })) return false;
    }
    // The stranger datagram goes out before the real answer, and it is sent even when the answer
    // is suppressed.
    if (hasStranger) SendTo(StrangerSocket(stranger.from), stranger.bytes, from);
    if (answer) {
      for (const Bytes& datagram : reply) SendTo(socket_.Get(), datagram, from);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++answered_[request];
      }
      changed_.notify_all();
    }
    return true;
  });
}
