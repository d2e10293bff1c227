#include "tools/tarnwick-master/master_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "master/master_protocol.h"

namespace {

using Clock = std::chrono::steady_clock;

// Stop reading from a client that does not read its replies.
constexpr std::size_t kOutputHighWater = 64 * 1024;
// Reports one client may have waiting for their check.
constexpr int kMaxChecksPerClient = 8;
constexpr std::size_t kMaxQueuedChecks = 256;

constexpr std::uint64_t kListenerTag = 0;
constexpr std::uint64_t kSignalTag = ~std::uint64_t{0};
constexpr std::uint64_t kVerifierTag = ~std::uint64_t{0} - 1;

std::string PeerText(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

}  // namespace

void LogLine(const std::string& line) {
  char stamp[32] = {};
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::fprintf(stderr, "%s tarnwick-master: %s\n", stamp, line.c_str());
  std::fflush(stderr);
}

struct MasterServer::Client {
  std::uint64_t id = 0;
  UniqueFd fd;
  std::string peer;
  bool local = false;  // on this host
  Clock::time_point connected;
  Clock::time_point lastHeard;
  std::string partial;
  bool skipping = false;  // inside a message over kMaxMessageLength
  std::string out;
  std::shared_ptr<const std::vector<std::string>> list;
  std::size_t next = 0;
  bool listing = false;
  std::uint64_t messages = 0;
  int checks = 0;
  std::uint32_t interest = 0;
};

MasterServer::MasterServer(MasterServerOptions options, ServerStore& store, Verifier::Check check)
    : options_(std::move(options)),
      store_(store),
      verifier_(options_.verifyWorkers, kMaxQueuedChecks, std::move(check)),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      spare_(::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
  RebuildList();
}

MasterServer::~MasterServer() { verifier_.Stop(); }

void MasterServer::RebuildList() {
  auto list = std::make_shared<std::vector<std::string>>();
  for (const ServerAddress& server : store_.All()) {
    list->push_back(WireMessage(ServerRecordText(server.address.c_str(), server.port)));
  }
  list_ = std::move(list);
}

bool MasterServer::Listen(std::string& error) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(options_.port));
  if (::inet_pton(AF_INET, options_.bind.c_str(), &address.sin_addr) != 1) {
    error = "not an IPv4 address: " + options_.bind;
    return false;
  }
  listener_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  const int on = 1;
  socklen_t length = sizeof address;
  if (!listener_.Valid() || ::setsockopt(listener_.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_.Get(), 128) != 0 ||
      ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    error = "cannot listen on " + options_.bind + ":" + std::to_string(options_.port) + ": " + std::strerror(errno);
    return false;
  }
  port_ = ntohs(address.sin_port);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = kListenerTag;
  ::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, listener_.Get(), &event);
  event.data.u64 = kVerifierTag;
  ::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, verifier_.NotifyFd(), &event);
  return true;
}

int MasterServer::Run(int signalFd) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = kSignalTag;
  ::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, signalFd, &event);
  LogLine("listening on " + options_.bind + ":" + std::to_string(port_) + ", " + std::to_string(list_->size()) +
          " servers listed");

  bool running = true;
  while (running) {
    epoll_event events[64];
    const int ready = ::epoll_wait(epoll_.Get(), events, 64, 250);
    if (ready < 0 && errno != EINTR) {
      LogLine(std::string("event loop failed: ") + std::strerror(errno));
      return 1;
    }
    for (int i = 0; i < ready; ++i) {
      const std::uint64_t tag = events[i].data.u64;
      if (tag == kSignalTag) {
        signalfd_siginfo info{};
        (void)!::read(signalFd, &info, sizeof info);
        LogLine(std::string("stopping on ") + (info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM"));
        running = false;
      } else if (tag == kListenerTag) {
        Accept();
      } else if (tag == kVerifierTag) {
        TakeVerifications();
      } else {
        auto found = clients_.find(tag);
        if (found == clients_.end()) continue;
        Client& client = *found->second;
        if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) ReadFrom(client);
        // ReadFrom may have closed it.
        found = clients_.find(tag);
        if (found != clients_.end() && (events[i].events & EPOLLOUT)) Flush(*found->second);
      }
    }
    DropIdleClients();
  }

  while (!clients_.empty()) Close(clients_.begin()->first, "master stopping");
  verifier_.Stop();
  LogLine("stopped");
  return 0;
}

void MasterServer::Accept() {
  for (;;) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = ::accept4(listener_.Get(), reinterpret_cast<sockaddr*>(&peer), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if ((errno == EMFILE || errno == ENFILE) && spare_.Valid()) {
        // Out of descriptors: take the waiting client and let it go at once,
        // so the listener does not stay ready for ever.
        spare_.Reset();
        UniqueFd refused(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        refused.Reset();
        spare_ = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        LogLine("out of file descriptors: connection refused");
        continue;
      }
      return;  // EAGAIN: all taken
    }
    UniqueFd socket(fd);
    const std::string peerText = PeerText(peer);
    if (clients_.size() >= options_.maxClients) {
      LogLine("connection " + peerText + " refused: too many clients");
      continue;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto client = std::make_unique<Client>();
    client->id = nextId_++;
    client->fd = std::move(socket);
    client->peer = peerText;
    client->local = (ntohl(peer.sin_addr.s_addr) >> 24) == 127;
    client->connected = client->lastHeard = Clock::now();
    Client& added = *client;
    clients_.emplace(added.id, std::move(client));
    UpdateInterest(added);
  }
}

void MasterServer::UpdateInterest(Client& client) {
  std::uint32_t wanted = 0;
  if (client.out.size() < kOutputHighWater) wanted |= EPOLLIN;
  if (!client.out.empty()) wanted |= EPOLLOUT;
  if (wanted == client.interest && client.interest != 0) return;
  epoll_event event{};
  event.events = wanted;
  event.data.u64 = client.id;
  const int op = client.interest == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
  ::epoll_ctl(epoll_.Get(), op, client.fd.Get(), &event);
  client.interest = wanted == 0 ? EPOLLERR : wanted;
}

void MasterServer::ReadFrom(Client& client) {
  const std::uint64_t id = client.id;
  // A bounded amount per wake-up, so one busy client cannot starve the rest.
  for (int round = 0; round < 16; ++round) {
    char chunk[4096];
    const ssize_t got = ::recv(client.fd.Get(), chunk, sizeof chunk, 0);
    if (got == 0) {
      Close(id, "closed by peer");
      return;
    }
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      Close(id, std::strerror(errno));
      return;
    }
    client.lastHeard = Clock::now();
    const char* data = chunk;
    const char* end = chunk + got;
    while (data < end) {
      const char* nul = static_cast<const char*>(std::memchr(data, '\0', static_cast<std::size_t>(end - data)));
      const char* stop = nul != nullptr ? nul : end;
      if (!client.skipping) {
        client.partial.append(data, static_cast<std::size_t>(stop - data));
        if (client.partial.size() > kMaxMessageLength) {
          LogLine("dropped a message over " + std::to_string(kMaxMessageLength) + " bytes from " + client.peer);
          client.partial.clear();
          client.skipping = true;
        }
      }
      if (nul == nullptr) break;
      data = nul + 1;
      if (client.skipping) {
        client.skipping = false;
        continue;
      }
      std::string message;
      message.swap(client.partial);
      ++client.messages;
      Handle(client, message);
      if (clients_.count(id) == 0) return;
    }
    if (client.out.size() >= kOutputHighWater) break;
  }
  Flush(client);
}

void MasterServer::Handle(Client& client, const std::string& message) {
  if (options_.logMessages) LogLine("message from " + client.peer + ": " + LogSafe(message));
  if (message == kVersionCommand) {
    Queue(client, WireMessage(options_.version));
  } else if (message == kPingCommand) {
    Queue(client, WireMessage("#PONG#"));
  } else if (message == kGetServersCommand) {
    client.list = list_;
    client.next = 0;
    client.listing = true;
    Queue(client, WireMessage(kSendingListToken));
    SendNextListItem(client);
  } else if (message == kOkCommand) {
    if (client.listing) SendNextListItem(client);
  } else if (message.compare(0, std::strlen(kAddServerCommand), kAddServerCommand) == 0) {
    std::string problem;
    auto server = ParseAddServer(message, problem);
    if (server) {
      const auto address = ParseDottedIpv4(server->address);
      problem = RefusedAddress(address.value_or(0), client.local);
      if (!problem.empty()) server.reset();
    }
    if (!server) {
      LogLine("refused add from " + client.peer + ": " + problem + " [" + LogSafe(message) + "]");
      return;
    }
    const std::string name = server->address + ":" + std::to_string(server->port);
    if (store_.Contains(*server)) return;  // already listed: nothing to do
    if (client.checks >= kMaxChecksPerClient) {
      LogLine("refused add of " + name + " from " + client.peer + ": too many checks waiting");
      return;
    }
    switch (verifier_.Submit(Verifier::Job{*server, client.id})) {
      case Verifier::SubmitResult::kQueued:
        ++client.checks;
        break;
      case Verifier::SubmitResult::kAlreadyQueued:
        break;
      case Verifier::SubmitResult::kBusy:
        LogLine("refused add of " + name + " from " + client.peer + ": too many checks waiting");
        break;
    }
  }
  // Anything else is not part of the protocol and is ignored.
}

void MasterServer::SendNextListItem(Client& client) {
  if (client.list && client.next < client.list->size()) {
    Queue(client, (*client.list)[client.next++]);
    return;
  }
  Queue(client, WireMessage(kDoneToken));
  client.listing = false;
  client.list.reset();
}

void MasterServer::Queue(Client& client, const std::string& bytes) { client.out += bytes; }

void MasterServer::Flush(Client& client) {
  while (!client.out.empty()) {
    const ssize_t sent = ::send(client.fd.Get(), client.out.data(), client.out.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      Close(client.id, std::strerror(errno));
      return;
    }
    client.out.erase(0, static_cast<std::size_t>(sent));
  }
  UpdateInterest(client);
}

void MasterServer::Close(std::uint64_t id, const char* reason) {
  auto found = clients_.find(id);
  if (found == clients_.end()) return;
  const Client& client = *found->second;
  const double seconds = std::chrono::duration<double>(Clock::now() - client.connected).count();
  char summary[96];
  std::snprintf(summary, sizeof summary, " after %.1f s, %llu messages (", seconds,
                static_cast<unsigned long long>(client.messages));
  LogLine("connection " + client.peer + summary + reason + ")");
  ::epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, client.fd.Get(), nullptr);
  clients_.erase(found);
}

void MasterServer::TakeVerifications() {
  bool changed = false;
  for (const Verifier::Result& result : verifier_.TakeResults()) {
    auto found = clients_.find(result.job.client);
    if (found != clients_.end()) --found->second->checks;
    const ServerAddress& server = result.job.server;
    const std::string name = server.address + ":" + std::to_string(server.port);
    if (!result.answered) {
      LogLine("refused add of " + name + ": no answer to the information query");
      continue;
    }
    switch (store_.Add(server)) {
      case ServerStore::AddResult::kAdded:
        LogLine("added " + name);
        changed = true;
        break;
      case ServerStore::AddResult::kAlreadyListed:
        break;
      case ServerStore::AddResult::kFailed:
        LogLine("could not store " + name + ": " + store_.LastError());
        break;
    }
  }
  if (changed) RebuildList();
}

void MasterServer::DropIdleClients() {
  const auto now = Clock::now();
  std::vector<std::uint64_t> idle;
  for (const auto& [id, client] : clients_) {
    if (now - client->lastHeard >= options_.idleTimeout) idle.push_back(id);
  }
  for (const std::uint64_t id : idle) Close(id, "idle");
}
