// The client's side of the master connection: where the master is, the
// current connection, and the rule that exchanges on it run one at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "master/master_connection.h"
#include "master/master_constants.h"
#include "master/master_sinks.h"

struct MasterEndpoint {
  std::string host = DefaultMasterHost;
  int port = MasterPort;
  bool operator==(const MasterEndpoint& o) const { return host == o.host && port == o.port; }
};

// The master the MasterServer setting names: "HOST" (port MasterPort) or
// "HOST:PORT" (1 to 65535), blanks around it ignored; empty: the built-in
// host. Nothing for any other text: a port that is no number or out of
// range, no host before the colon, blanks or a second colon inside.
std::optional<MasterEndpoint> MasterEndpointFromText(const std::string& text);

// Waits of the exchanges. Tests shorten them; the program keeps these.
struct MasterTimeouts {
  // Each connect attempt. A master that drops the handshake fails after this
  // instead of after the system's own, much longer, limit.
  std::chrono::milliseconds connect{5000};
  // The version reply at start-up; the splash stays up meanwhile.
  std::chrono::milliseconds versionReply{5000};
  // The receive time-out that a list download puts on its connection.
  std::chrono::milliseconds listReceive{1000};
  // The longest a keep-alive waits for its reply (less when the connection
  // has a shorter receive time-out).
  std::chrono::milliseconds keepAliveReply{2000};
  // The longest a send waits for room in the socket.
  std::chrono::milliseconds send{1000};
};

class MasterLink : public std::enable_shared_from_this<MasterLink> {
 public:
  static std::shared_ptr<MasterLink> Create(MasterEndpoint endpoint = {}, MasterTimeouts timeouts = {});
  ~MasterLink();
  MasterLink(const MasterLink&) = delete;
  MasterLink& operator=(const MasterLink&) = delete;

  const MasterEndpoint& Endpoint() const { return endpoint_; }
  const MasterTimeouts& Timeouts() const { return timeouts_; }

  // The current connection; null until the first connection is stored.
  std::shared_ptr<MasterConnection> Current() const;
  // Makes connection the current one. An exchange already running keeps the
  // one it took; the old socket closes when the last user lets it go.
  void Replace(std::shared_ptr<MasterConnection> connection);

  // The right to use the connection for one exchange. While it is held no
  // other exchange starts; when it ends, add messages queued meanwhile are sent.
  class Exchange {
   public:
    Exchange(Exchange&& other) noexcept;
    Exchange& operator=(Exchange&&) = delete;
    ~Exchange();
    // The connection that was current when the exchange began (may be null).
    const std::shared_ptr<MasterConnection>& Connection() const { return connection_; }

   private:
    friend class MasterLink;
    Exchange(MasterLink* link, std::unique_lock<std::mutex> lock);
    MasterLink* link_;
    std::unique_lock<std::mutex> lock_;
    std::shared_ptr<MasterConnection> connection_;
  };

  // Waits until no other exchange runs.
  Exchange BeginExchange();
  // No value when another exchange runs.
  std::optional<Exchange> TryBeginExchange();

  // Queues an add message and returns without waiting: it is sent at once
  // when the connection is free, else when the running exchange ends. A send
  // that fails keeps it queued for the next exchange, so a server reported
  // while the connection is down reaches the master after the reconnect.
  // When the queue is full nothing is queued, the status sink shows
  // kAddQueueFullText and the result is false.
  bool QueueAddServer(const char* address, int port);
  std::size_t QueuedAddMessages() const;

  // Where the link shows what happens outside any exchange (a full add
  // queue). The workers that carry a status sink set it.
  void SetStatusSink(std::shared_ptr<StatusSink> status);

  // Keep-alives in a row whose reply did not come within their wait. A new
  // connection (Replace) starts again from zero.
  int CountMissedReply() { return ++missedReplies_; }
  void ClearMissedReplies() { missedReplies_.store(0); }

  // Marks a reconnect as running; false when one already runs.
  bool BeginReconnect();
  void EndReconnect();

  // Runs job on a thread of its own that nobody joins. The thread keeps the
  // link alive. False once the link is shut down or when no thread can start.
  bool Launch(std::function<void()> job);

  // Stops the link: no new worker starts, the current connection is shut
  // down so that waiting receives end, and waits up to limit for running
  // workers. True when none is left.
  bool Shutdown(std::chrono::milliseconds limit);
  bool Stopping() const { return stopping_.load(); }

 private:
  MasterLink(MasterEndpoint endpoint, MasterTimeouts timeouts);
  // Sends the queued add messages on the current connection; the exchange lock is held.
  void FlushAddMessages();
  // Releases the exchange lock, taking it again while messages were queued meanwhile.
  void ReleaseExchange(std::unique_lock<std::mutex>& lock);

  const MasterEndpoint endpoint_;
  const MasterTimeouts timeouts_;

  mutable std::mutex currentMutex_;
  std::shared_ptr<MasterConnection> current_;

  std::mutex exchangeMutex_;

  mutable std::mutex queueMutex_;
  std::shared_ptr<StatusSink> status_;  // under queueMutex_
  std::deque<std::string> addQueue_;
  std::uint64_t queuedCount_ = 0;  // add messages ever queued
  std::uint64_t flushedUpTo_ = 0;  // queuedCount_ as the last flush saw it

  std::atomic<int> missedReplies_{0};
  std::atomic<bool> reconnecting_{false};
  std::atomic<bool> stopping_{false};
  std::mutex workersMutex_;
  std::condition_variable workersDone_;
  int workers_ = 0;
};
