/*
 * Serves a paged list of server addresses over UDP from a thread of its own, with faults per page
 * that a test may set while it runs. The constructor binds two loopback sockets and then starts
 * Serve. Serve turns each datagram into a Request and records it, asks ReplyFor under mutex_ what
 * to send, and sends outside the lock. The setters and readers share that mutex with the serving
 * thread, and changed_ wakes WaitForRequests after each request.
 */
#include "support/fake_steam_master.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "support/udp_serving.h"

using udp_serving::SendTo;

std::vector<SteamAddress> FakeSteamMaster::Servers(std::size_t count) {
  std::vector<SteamAddress> servers;
  for (std::size_t i = 0; i < count; ++i) {
    SteamAddress server;
    server.octets = {127, 0, static_cast<std::uint8_t>(1 + i / 250), static_cast<std::uint8_t>(1 + i % 250)};
    server.port = static_cast<std::uint16_t>(20000 + i);
    servers.push_back(server);
  }
  return servers;
}

FakeSteamMaster::FakeSteamMaster(std::vector<SteamAddress> servers) : list_(std::move(servers)) {
  // The default address goes last as the end record, and position_ leaves it out, so only server
  // records are found as seeds by key.
  list_.push_back(SteamAddress{});
  for (std::size_t i = 0; i + 1 < list_.size(); ++i) position_[list_[i].Key()] = i;
  socket_ = udp_serving::BoundSocket("127.0.0.1", 0);
  strangerSocket_ = udp_serving::BoundSocket("127.0.0.1", 0);
  sockaddr_in a{};
  socklen_t length = sizeof a;
  ::getsockname(socket_.Get(), reinterpret_cast<sockaddr*>(&a), &length);
  // Both sockets bind port 0, but only socket_'s port is read, since clients send there while
  // strangerSocket_ only sends strays.
  port_ = ntohs(a.sin_port);
  wake_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_.Valid()) throw std::runtime_error("fake steam master: eventfd failed");
  // Started last, so Serve sees every member already set.
  thread_ = std::thread([this] { Serve(); });
}

FakeSteamMaster::~FakeSteamMaster() {
  const std::uint64_t one = 1;
  // Writing to the eventfd makes wake_ readable, and wake_ is the descriptor Serve hands to
  // udp_serving::Serve; join waits for the serving thread before any socket is destroyed.
  [[maybe_unused]] const ssize_t n = ::write(wake_.Get(), &one, sizeof one);
  thread_.join();
}

void FakeSteamMaster::DropOnce(std::size_t page) {
  std::lock_guard<std::mutex> lock(mutex_);
  dropOnce_.insert(page);
}

void FakeSteamMaster::StopAnsweringFrom(std::size_t page) {
  std::lock_guard<std::mutex> lock(mutex_);
  stopFrom_ = page;
}

void FakeSteamMaster::RepeatLastAddressFrom(std::size_t page) {
  std::lock_guard<std::mutex> lock(mutex_);
  repeatFrom_ = page;
}

void FakeSteamMaster::SendInstead(std::size_t page, std::vector<unsigned char> bytes, int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  instead_[page] = {std::move(bytes), times};
}

void FakeSteamMaster::SendStrayBeforeEachReply(std::vector<unsigned char> bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  stray_ = std::move(bytes);
}

int FakeSteamMaster::RequestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(requests_.size());
}

std::vector<FakeSteamMaster::Request> FakeSteamMaster::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool FakeSteamMaster::WaitForRequests(int count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return static_cast<int>(requests_.size()) >= count; });
}

// The records of page, under the lock; empty for no reply.
std::vector<unsigned char> FakeSteamMaster::ReplyFor(std::size_t page) {
  if (page == std::numeric_limits<std::size_t>::max()) return {};
  // erase returns 1 only the first time, so a later request for the same page is answered.
  if (dropOnce_.erase(page) > 0) return {};
  if (stopFrom_ && page >= *stopFrom_) return {};
  const auto instead = instead_.find(page);
  if (instead != instead_.end() && instead->second.second > 0) {
    // Counts down the uses; once the count reaches 0, the page gets its normal records again.
    --instead->second.second;
    return instead->second.first;
  }
  std::size_t first = page * kSteamRecordsPerReply;
  // The page before, whose last record is the seed.
  if (repeatFrom_ && page >= *repeatFrom_ && page > 0) first -= kSteamRecordsPerReply;
  if (first >= list_.size()) return {};
  // The last page may be short: with 500 servers list_ holds 501 records, and the end record is
  // the last one sent.
  const std::size_t end = std::min(list_.size(), first + kSteamRecordsPerReply);
  return EncodeSteamReply(std::vector<SteamAddress>(list_.begin() + static_cast<std::ptrdiff_t>(first),
                                                    list_.begin() + static_cast<std::ptrdiff_t>(end)));
}

void FakeSteamMaster::Serve() {
  udp_serving::Serve(socket_.Get(), wake_.Get(), [this](const unsigned char* data, std::size_t length,
                                                         const sockaddr_in& from) {
    Request request;
    request.arrived = std::chrono::steady_clock::now();
    if (!ReadSteamRequest(data, length, request.request)) {
      request.page = std::numeric_limits<std::size_t>::max();
    } else if (request.request.seed.IsEnd()) {
      request.page = 0;
    } else {
      const auto at = position_.find(request.request.seed.Key());
      // Seeds that end a page ask for the next; any other seed is unknown.
      request.page = at != position_.end() && (at->second + 1) % kSteamRecordsPerReply == 0
                         ? (at->second + 1) / kSteamRecordsPerReply
                         : std::numeric_limits<std::size_t>::max();
    }
    std::vector<unsigned char> reply;
    std::vector<unsigned char> stray;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Every request is recorded, unknown or unanswered ones too, so RequestCount also counts
      // retries.
      requests_.push_back(request);
      reply = ReplyFor(request.page);
      stray = stray_;
    }
    // Notified after the lock is released, and the sends also happen outside it, so setters and
    // readers never wait on a socket.
    changed_.notify_all();
    if (reply.empty()) return true;
    // The stray comes from a different port just before the reply, and only for requests that get
    // one.
    if (!stray.empty()) SendTo(strangerSocket_.Get(), stray, from);
    SendTo(socket_.Get(), reply, from);
    return true;
  });
}
