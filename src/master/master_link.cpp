/*
 * Shares the master connection between worker threads: Current and Replace guard the pointer under
 * currentMutex_, while exchangeMutex_ lets only one exchange use the connection at a time. Add
 * messages wait in a bounded queue under queueMutex_ and are sent by whoever releases the exchange
 * lock, so QueueAddServer never waits on a running exchange. Launch counts its detached threads in
 * workers_, so Shutdown can set stopping_, shut the connection down and wait for that count to
 * reach zero.
 */
#include "master/master_link.h"

#include <system_error>
#include <thread>
#include <utility>

#include "master/master_protocol.h"

namespace {

// A user adds a server now and then; this only bounds a runaway caller.
constexpr std::size_t kMaxQueuedAddMessages = 64;

}  // namespace

// Blanks and tabs are trimmed first, and all-blank text gives the default endpoint. " host:8080 "
// gives host "host" and port 8080; "host:" and ":80" give nothing; "a:b:c" fails because "b:c" has
// a non-digit.
std::optional<MasterEndpoint> MasterEndpointFromText(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return MasterEndpoint{};
  const std::string trimmed = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  if (trimmed.find_first_of(" \t") != std::string::npos) return std::nullopt;
  MasterEndpoint endpoint;
  const std::size_t colon = trimmed.find(':');
  endpoint.host = trimmed.substr(0, colon);
  if (endpoint.host.empty()) return std::nullopt;
  if (colon == std::string::npos) return endpoint;
  const std::string port = trimmed.substr(colon + 1);
  // The five-digit cap keeps std::stoi within int range, so it cannot throw; "99999" passes here
  // and is refused by the range check below.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  endpoint.port = std::stoi(port);
  if (endpoint.port < 1 || endpoint.port > 65535) return std::nullopt;
  return endpoint;
}

// The constructor is private, so std::make_shared cannot reach it. The link must live in a
// shared_ptr for Launch's shared_from_this.
std::shared_ptr<MasterLink> MasterLink::Create(MasterEndpoint endpoint, MasterTimeouts timeouts) {
  return std::shared_ptr<MasterLink>(new MasterLink(std::move(endpoint), timeouts));
}

MasterLink::MasterLink(MasterEndpoint endpoint, MasterTimeouts timeouts)
    : endpoint_(std::move(endpoint)), timeouts_(timeouts) {}

MasterLink::~MasterLink() = default;

std::shared_ptr<MasterConnection> MasterLink::Current() const {
  std::lock_guard<std::mutex> guard(currentMutex_);
  return current_;
}

void MasterLink::Replace(std::shared_ptr<MasterConnection> connection) {
  // A connection stored after Shutdown is shut down at once, so a reconnect that finishes late
  // leaves no socket waiting on receives.
  if (stopping_.load() && connection) connection->Shutdown();
  std::lock_guard<std::mutex> guard(currentMutex_);
  current_ = std::move(connection);
  missedReplies_.store(0);
}

// The connection is taken once here, so a Replace during the exchange does not change what this
// exchange uses.
MasterLink::Exchange::Exchange(MasterLink* link, std::unique_lock<std::mutex> lock)
    : link_(link), lock_(std::move(lock)), connection_(link->Current()) {}

MasterLink::Exchange::Exchange(Exchange&& other) noexcept
    : link_(other.link_), lock_(std::move(other.lock_)), connection_(std::move(other.connection_)) {}

// A moved-from Exchange no longer owns the lock, so only the live one flushes and releases.
MasterLink::Exchange::~Exchange() {
  if (lock_.owns_lock()) link_->ReleaseExchange(lock_);
}

MasterLink::Exchange MasterLink::BeginExchange() {
  return Exchange(this, std::unique_lock<std::mutex>(exchangeMutex_));
}

std::optional<MasterLink::Exchange> MasterLink::TryBeginExchange() {
  std::unique_lock<std::mutex> lock(exchangeMutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return Exchange(this, std::move(lock));
}

bool MasterLink::QueueAddServer(const char* address, int port) {
  bool queued = false;
  std::shared_ptr<StatusSink> status;
  {
    std::lock_guard<std::mutex> guard(queueMutex_);
    queued = addQueue_.size() < kMaxQueuedAddMessages;
    if (queued) {
      addQueue_.push_back(AddServerMessage(address, port));
      ++queuedCount_;
    } else {
      status = status_;
    }
  }
  if (!queued) {
    // Outside the lock: the sink waits for the window.
    if (status) status->SetStatusText(kAddQueueFullText);
    return false;
  }
  // If the exchange lock is free, the queue is flushed now; if not, the holder's ReleaseExchange
  // sees queuedCount_ grown and sends the message.
  std::unique_lock<std::mutex> lock(exchangeMutex_, std::try_to_lock);
  if (lock.owns_lock()) ReleaseExchange(lock);
  return true;
}

void MasterLink::SetStatusSink(std::shared_ptr<StatusSink> status) {
  std::lock_guard<std::mutex> guard(queueMutex_);
  status_ = std::move(status);
}

std::size_t MasterLink::QueuedAddMessages() const {
  std::lock_guard<std::mutex> guard(queueMutex_);
  return addQueue_.size();
}

void MasterLink::FlushAddMessages() {
  {
    std::lock_guard<std::mutex> guard(queueMutex_);
    // The count is recorded before sending, so a message queued during the sends shows up as
    // queuedCount_ above flushedUpTo_.
    flushedUpTo_ = queuedCount_;
    if (addQueue_.empty()) return;
  }
  const std::shared_ptr<MasterConnection> connection = Current();
  if (!connection || stopping_.load()) return;
  for (;;) {
    std::string message;
    {
      std::lock_guard<std::mutex> guard(queueMutex_);
      if (addQueue_.empty()) return;
      message = addQueue_.front();  // only the holder of the exchange lock takes from the front
    }
    // The send runs outside queueMutex_, so a slow send does not block QueueAddServer. A failed
    // send stops the flush with the message still at the front, ready for the next exchange.
    if (connection->Send(message, timeouts_.send) != 0) return;
    std::lock_guard<std::mutex> guard(queueMutex_);
    addQueue_.pop_front();
  }
}

// Suppose a flush sets flushedUpTo_ to 3 and message 4 is queued while it sends, and its try_lock
// fails. After unlock the counts differ (4 against 3), so the lock is taken again and flushed once
// more.
void MasterLink::ReleaseExchange(std::unique_lock<std::mutex>& lock) {
  for (;;) {
    FlushAddMessages();
    lock.unlock();
    {
      std::lock_guard<std::mutex> guard(queueMutex_);
      if (queuedCount_ == flushedUpTo_) return;
    }
    // A message came while we flushed and its sender found us busy: send it
    // now, unless another exchange has begun and will do so when it ends.
    if (!lock.try_lock()) return;
  }
}

// exchange returns the previous value, so of concurrent callers only one sees false and begins.
bool MasterLink::BeginReconnect() { return !reconnecting_.exchange(true); }

void MasterLink::EndReconnect() { reconnecting_.store(false); }

bool MasterLink::Launch(std::function<void()> job) {
  if (stopping_.load()) return false;
  {
    std::lock_guard<std::mutex> guard(workersMutex_);
    // The count is raised before the thread exists, so a Shutdown that runs meanwhile waits for
    // this worker. A failed thread start takes it back below.
    ++workers_;
  }
  try {
    std::thread([self = shared_from_this(), job = std::move(job)]() mutable {
      {
        // The job and its captured sinks are destroyed inside this block, before the count drops,
        // so Shutdown returns true only after they are gone.
        auto run = std::move(job);
        run();
      }
      std::lock_guard<std::mutex> guard(self->workersMutex_);
      --self->workers_;
      self->workersDone_.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> guard(workersMutex_);
    --workers_;
    workersDone_.notify_all();
    return false;
  }
  return true;
}

// Shutting the connection down ends receives that are waiting on it, so workers blocked in an
// exchange can finish within limit.
bool MasterLink::Shutdown(std::chrono::milliseconds limit) {
  stopping_.store(true);
  if (const auto connection = Current()) connection->Shutdown();
  std::unique_lock<std::mutex> lock(workersMutex_);
  return workersDone_.wait_for(lock, limit, [this] { return workers_ == 0; });
}
