/*
 * A fake master server for tests, listening over TCP on 127.0.0.1. An accept thread takes
 * connections and starts one thread per client. That thread splits the received bytes at each zero
 * byte into messages, records each message, and plays back the scripted reply chosen for it.
 * Replies are FakeMasterReply step lists (write, pause, close, reset), set per message with Once,
 * Always and Otherwise, or walked from the ServeList script. Recorded state sits under mutex_, and
 * changed_ wakes the Wait helpers on every message, write, accept and close. GoAway stops
 * listening and ends all clients; ComeBack listens again on the same port.
 */
#include "support/fake_master.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "master/master_protocol.h"

// Frames the text with Wire before queuing it, so every write step holds the bytes exactly as they
// go out.
FakeMasterReply& FakeMasterReply::Message(std::string_view text) { return Bytes(Wire(text)); }

// Steps run in the order added, and each builder returns *this so a reply chains, e.g.
// Message(a).Pause(10ms).Close().
FakeMasterReply& FakeMasterReply::Bytes(std::string bytes) {
  steps_.push_back(Step{Step::Kind::kWrite, std::move(bytes), {}});
  return *this;
}

FakeMasterReply& FakeMasterReply::Pause(std::chrono::milliseconds pause) {
  steps_.push_back(Step{Step::Kind::kPause, {}, pause});
  return *this;
}

FakeMasterReply& FakeMasterReply::Close() {
  steps_.push_back(Step{Step::Kind::kClose, {}, {}});
  return *this;
}

FakeMasterReply& FakeMasterReply::Reset() {
  steps_.push_back(Step{Step::Kind::kReset, {}, {}});
  return *this;
}

// Uses the master protocol's own framing, so scripted replies and the bytes WaitForSent looks for
// match what that code produces and parses.
std::string Wire(std::string_view text) { return WireMessage(text); }

// One connection, shared by the accept loop, its own thread and the calls that write to or close
// every client; the shared_ptr keeps it alive while any of them holds it.
struct FakeMaster::Client {
  std::mutex writeMutex;
  int fd = -1;                            // under writeMutex
  bool closed = false;                    // under writeMutex
  bool reset = false;                     // under writeMutex: close with RST
  std::optional<std::size_t> nextRecord;  // under FakeMaster::mutex_
};

// The eventfd must exist before Listen, since the accept thread polls it from its start; a failure
// of either throws.
FakeMaster::FakeMaster() {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (wakeFd_ < 0 || !Listen(0)) throw std::runtime_error("fake master: cannot listen on 127.0.0.1");
}

FakeMaster::~FakeMaster() {
  GoAway();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

// Port 0 lets the kernel choose; getsockname then reads the chosen port into port_ so ComeBack can
// bind it again. SO_REUSEADDR lets that second bind succeed while old connections on the port
// linger.
bool FakeMaster::Listen(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return false;
  }
  port_ = ntohs(address.sin_port);
  listenFd_ = fd;
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void FakeMaster::AcceptLoop() {
  for (;;) {
    // Polls the listening socket and the eventfd together. Any event on the eventfd, written by
    // StopAcceptor, ends the loop, so the thread can be joined before the listening socket is
    // closed.
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto client = std::make_shared<Client>();
    client->fd = fd;
    // Counting, recording and starting the thread under one lock lets WaitForAccepted and GoAway
    // see each client together with its thread.
    std::lock_guard<std::mutex> guard(mutex_);
    ++accepted_;
    clients_.push_back(client);
    clientThreads_.emplace_back([this, client] { ServeClient(client); });
    changed_.notify_all();
  }
}

// Only this thread ever closes the socket, at its end, so the fd copied here stays valid for the
// whole receive loop.
void FakeMaster::ServeClient(const std::shared_ptr<Client>& client) {
  int fd;
  {
    std::lock_guard<std::mutex> guard(client->writeMutex);
    fd = client->fd;
  }
  std::string pending;
  char chunk[4096];
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // While HoldReading(true) is in force the thread parks here before its next recv, so the
      // client's bytes pile up unread in the socket.
      changed_.wait(lock, [this] { return !holdReading_; });
    }
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      raw_.append(chunk, static_cast<std::size_t>(got));
    }
    // pending carries a partial message across receives. For example, "a\0b" yields "a" and keeps
    // "b" until its zero byte arrives, while raw_ keeps every byte as received.
    pending.append(chunk, static_cast<std::size_t>(got));
    std::size_t nul;
    while ((nul = pending.find('\0')) != std::string::npos) {
      std::string message = pending.substr(0, nul);
      pending.erase(0, nul + 1);
      FakeMasterReply reply;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        messages_.push_back(message);
        // The message is recorded and its reply chosen under one lock, so Once queues and list
        // positions follow message order. Carry runs outside the lock because it sleeps and sends.
        reply = ReplyFor(message, *client);
        changed_.notify_all();
      }
      Carry(client, reply);
    }
  }
  {
    std::lock_guard<std::mutex> guard(client->writeMutex);
    client->closed = true;
    // After Reset, a linger time of zero makes close send a reset (RST) instead of an orderly FIN.
    if (client->reset) {
      const linger noLinger{1, 0};
      ::setsockopt(client->fd, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    }
    ::close(client->fd);
    // ResetClients waits for every client's fd to reach -1.
    client->fd = -1;
  }
  // Lock order: mutex_ before a client's writeMutex, never the other way.
  std::lock_guard<std::mutex> guard(mutex_);
  changed_.notify_all();
}

// Runs under mutex_. The order is: a queued Once reply for this exact message, used once and
// first-in-first-out; then the list script, for the get-servers command and for each OK while a
// walk is under way; then the Always reply; else Otherwise.
FakeMasterReply FakeMaster::ReplyFor(const std::string& message, Client& client) {
  auto once = once_.find(message);
  if (once != once_.end() && !once->second.empty()) {
    FakeMasterReply reply = std::move(once->second.front());
    once->second.pop_front();
    return reply;
  }
  // With two records: get-servers sends the token and record 0; an OK sends record 1; the next OK
  // sends the done token and clears the position. A closeBefore equal to 1 would close the
  // connection at that second step instead.
  if (list_) {
    const bool start = message == kGetServersCommand;
    if (start || (message == kOkCommand && client.nextRecord)) {
      FakeMasterReply reply;
      std::size_t index = start ? 0 : *client.nextRecord;
      if (start) {
        // joinFirst sends the token and the first record in a single write. It is skipped when
        // there are no records or when closeBefore is 0, because record 0 must not be sent in
        // either case.
        if (list_->joinFirst && !list_->records.empty() && list_->closeBefore != std::size_t{0}) {
          reply.Bytes(Wire(kSendingListToken) + Wire(list_->records[0]));
          client.nextRecord = 1;
          return reply;
        }
        reply.Message(kSendingListToken);
      }
      if (list_->closeBefore == index) {
        client.nextRecord.reset();
        return reply.Close();
      }
      if (index < list_->records.size()) {
        client.nextRecord = index + 1;
        return reply.Message(list_->records[index]);
      }
      client.nextRecord.reset();
      return reply.Message(kDoneToken);
    }
  }
  auto always = always_.find(message);
  if (always != always_.end()) return always->second;
  return otherwise_;
}

// Runs the steps in order on one client. A write holds writeMutex until all its bytes are sent, so
// the client's thread and SendToClients never interleave bytes. Only the bytes actually sent are
// added to sent_, and Close or Reset drop any steps after them.
void FakeMaster::Carry(const std::shared_ptr<Client>& client, const FakeMasterReply& reply) {
  for (const FakeMasterReply::Step& step : reply.Steps()) {
    switch (step.kind) {
      case FakeMasterReply::Step::Kind::kPause:
        std::this_thread::sleep_for(step.pause);
        break;
      case FakeMasterReply::Step::Kind::kWrite: {
        std::size_t sent = 0;
        {
          std::lock_guard<std::mutex> guard(client->writeMutex);
          if (client->closed) return;
          while (sent < step.bytes.size()) {
            // With MSG_NOSIGNAL, a peer that has gone away gives an error here instead of a
            // SIGPIPE that would end the test process.
            const ssize_t n = ::send(client->fd, step.bytes.data() + sent, step.bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
          }
        }
        std::lock_guard<std::mutex> guard(mutex_);
        sent_.append(step.bytes, 0, sent);
        changed_.notify_all();
        break;
      }
      case FakeMasterReply::Step::Kind::kClose: {
        std::lock_guard<std::mutex> guard(client->writeMutex);
        // Uses shutdown, not close: the client's thread then gets 0 from recv and closes the fd
        // itself.
        if (!client->closed) ::shutdown(client->fd, SHUT_RDWR);
        client->closed = true;
        return;
      }
      case FakeMasterReply::Step::Kind::kReset: {
        std::lock_guard<std::mutex> guard(client->writeMutex);
        Reset(*client);
        return;
      }
    }
  }
}

// A second Always for the same text replaces the first, while Once queues each reply to be used
// one time.
void FakeMaster::Always(const std::string& text, FakeMasterReply reply) {
  std::lock_guard<std::mutex> guard(mutex_);
  always_[text] = std::move(reply);
}

void FakeMaster::Once(const std::string& text, FakeMasterReply reply) {
  std::lock_guard<std::mutex> guard(mutex_);
  once_[text].push_back(std::move(reply));
}

void FakeMaster::Otherwise(FakeMasterReply reply) {
  std::lock_guard<std::mutex> guard(mutex_);
  otherwise_ = std::move(reply);
}

void FakeMaster::ServeList(FakeList list) {
  std::lock_guard<std::mutex> guard(mutex_);
  list_ = std::move(list);
}

// Copies the list under mutex_ and carries the reply without it, since Carry sleeps and takes
// mutex_ after each write.
void FakeMaster::SendToClients(const FakeMasterReply& reply) {
  std::vector<std::shared_ptr<Client>> clients;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    clients = clients_;
  }
  for (const auto& client : clients) Carry(client, reply);
}

std::vector<std::string> FakeMaster::Messages() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return messages_;
}

std::size_t FakeMaster::Count(const std::string& text) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return static_cast<std::size_t>(std::count(messages_.begin(), messages_.end(), text));
}

std::string FakeMaster::RawBytes() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return raw_;
}

// Like the other Wait helpers, this blocks on changed_ until the condition holds; it returns false
// when the limit passes first.
bool FakeMaster::WaitForMessages(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return messages_.size() >= count; });
}

bool FakeMaster::WaitForCount(const std::string& text, std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    return static_cast<std::size_t>(std::count(messages_.begin(), messages_.end(), text)) >= count;
  });
}

int FakeMaster::Accepted() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return accepted_;
}

// Takes mutex_ and then each writeMutex, the lock order ServeClient notes.
int FakeMaster::OpenConnections() const {
  std::lock_guard<std::mutex> guard(mutex_);
  int open = 0;
  for (const auto& client : clients_) {
    std::lock_guard<std::mutex> clientGuard(client->writeMutex);
    if (!client->closed) ++open;
  }
  return open;
}

bool FakeMaster::WaitForAccepted(int count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return accepted_ >= count; });
}

// Resets every client, then waits up to 2 s for each client thread to close its fd. Each thread
// notifies changed_ after closing.
void FakeMaster::ResetClients() {
  std::vector<std::shared_ptr<Client>> clients;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    clients = clients_;
  }
  for (const auto& client : clients) {
    std::lock_guard<std::mutex> guard(client->writeMutex);
    Reset(*client);
  }
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, std::chrono::seconds(2), [&] {
    for (const auto& client : clients) {
      std::lock_guard<std::mutex> guard(client->writeMutex);
      if (client->fd >= 0) return false;
    }
    return true;
  });
}

// The caller holds writeMutex. Shutting down reading makes recv return 0, and ServeClient then
// closes the socket with linger set.
void FakeMaster::Reset(Client& client) {
  if (client.closed) return;
  client.reset = true;
  // Wakes the client's thread, which then closes the socket.
  ::shutdown(client.fd, SHUT_RD);
}

void FakeMaster::HoldReading(bool hold) {
  std::lock_guard<std::mutex> guard(mutex_);
  holdReading_ = hold;
  changed_.notify_all();
}

// Counts non-overlapping occurrences in everything sent so far; "ab" occurs 3 times in "ababab".
bool FakeMaster::WaitForSent(const std::string& bytes, std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    std::size_t found = 0;
    for (std::size_t at = sent_.find(bytes); at != std::string::npos; at = sent_.find(bytes, at + bytes.size())) ++found;
    return found >= count;
  });
}

void FakeMaster::CloseClients() {
  std::vector<std::shared_ptr<Client>> clients;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    clients = clients_;
  }
  for (const auto& client : clients) {
    std::lock_guard<std::mutex> guard(client->writeMutex);
    if (!client->closed) ::shutdown(client->fd, SHUT_RDWR);
    client->closed = true;
  }
}

// Writes to the eventfd to wake poll, then joins the thread. Reading the eventfd afterwards clears
// its counter, so an acceptor started by ComeBack is not woken at once. listenFd_ set to -1 marks
// that nothing is listening.
void FakeMaster::StopAcceptor() {
  if (!acceptor_.joinable()) return;
  const std::uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
  acceptor_.join();
  std::uint64_t drained = 0;
  (void)!::read(wakeFd_, &drained, sizeof drained);
  ::close(listenFd_);
  listenFd_ = -1;
}

// The order matters. Readers are released so held client threads can reach recv and end, and
// accepting stops so no new threads appear. Clients are closed, and their threads are joined
// outside mutex_, which they take as they finish.
void FakeMaster::GoAway() {
  HoldReading(false);
  StopAcceptor();
  CloseClients();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    threads.swap(clientThreads_);
    clients_.clear();
  }
  for (std::thread& thread : threads) thread.join();
}

// Does nothing while still listening. Recorded messages and counts are kept across the pause.
bool FakeMaster::ComeBack() {
  if (listenFd_ >= 0) return true;
  return Listen(port_);
}
