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

#include "master/master_protocol.h"
#include "tools/tarnwick-master/socket_address.h"
#include "util/dotted_address.h"

namespace {

using Clock = std::chrono::steady_clock;

// A client with this much unsent is not read until all of it is gone.
constexpr std::size_t kOutputHighWater = 64 * 1024;
// The kernel's share of a client's unsent replies, kept small so that one that
// never reads holds little of the master's memory and work.
constexpr int kSendBuffer = 32 * 1024;
// Checks waiting for one reporting address, and in all.
constexpr std::size_t kMaxChecksPerAddress = 16;
constexpr std::size_t kMaxQueuedChecks = 4096;
// How often clients are looked over for their age.
constexpr auto kSweepInterval = std::chrono::milliseconds(100);

constexpr std::uint64_t kListenerTag = 0;
constexpr std::uint64_t kSignalTag = ~std::uint64_t{0};
constexpr std::uint64_t kVerifierTag = ~std::uint64_t{0} - 1;
constexpr std::uint64_t kSteamTag = ~std::uint64_t{0} - 2;
constexpr std::uint64_t kStoreTag = ~std::uint64_t{0} - 3;

// A download waits this long at most for the store's latest list (another
// master sharing it may just have added a server); then the list held is sent.
constexpr auto kFreshListWait = std::chrono::milliseconds(250);
// On a stop, how long what waits for the store may take to be written.
constexpr auto kStopGrace = std::chrono::milliseconds(1000);



const LogSummary::Kind kRefusedAdds{"refused", "add messages"};
const LogSummary::Kind kSilentServers{"refused", "reported servers without an answer"};
const LogSummary::Kind kRefusedConnections{"refused", "connections over the per-address limit"};
const LogSummary::Kind kLongMessages{"dropped", "messages over 1023 bytes"};

std::string ServerName(const ServerAddress& server) { return server.address + ":" + std::to_string(server.port); }

std::string Seconds(std::chrono::milliseconds span) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(span.count()) / 1000.0);
  return text;
}

}  // namespace


struct MasterServer::Client {
  std::uint64_t id = 0;
  UniqueFd fd;
  std::uint32_t address = 0;  // host order
  std::string host;           // dotted
  std::string peer;           // host:port
  bool local = false;         // on this host
  Clock::time_point connected;
  Clock::time_point lastHeard;    // any byte
  Clock::time_point lastMessage;  // a whole message, or the connect
  std::string partial;
  bool inMessage = false;  // between a message's first byte and its NUL
  Clock::time_point messageStarted;
  bool skipping = false;  // inside a message over kMaxMessageLength
  std::string out;
  bool paused = false;  // not read until out has drained
  TcpListing::Position next = 0;
  bool listing = false;
  std::uint64_t listSync = 0;  // waiting for this read of the store before the download starts
  Clock::time_point listAsked;
  std::uint64_t messages = 0;
  std::uint32_t interest = 0;
};

MasterServer::MasterServer(MasterServerOptions options, ServerStore& store, AnswerCheck answers)
    : options_(std::move(options)),
      store_(store),
      verifier_(options_.verifyWorkers, kMaxChecksPerAddress, kMaxQueuedChecks,
                [this, answers = std::move(answers)](const ServerAddress& server, std::optional<ServerFacts>& facts) {
                  return Check(server, answers, facts);
                }),
      limits_(options_.perAddress),
      summary_(options_.logSummaryPeriod, LogLine),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      spare_(::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
  if (options_.steam.port >= 0) steam_ = std::make_unique<SteamListServer>(options_.steam, summary_, metrics_);
  if (options_.recheck.period.count() > 0) {
    rechecker_ = std::make_unique<Rechecker>(options_.recheck, store_, LogLine, metrics_);
  }
  // The one read of the store on this thread, before anything is served.
  listVersion_ = store_.ListVersion();
  auto servers = listVersion_ >= 0 ? store_.All() : std::nullopt;
  if (!servers) {
    LogLine("could not read the list: " + store_.LastError());
    servers.emplace();
    listVersion_ = -1;
  }
  for (const ListedServer& entry : *servers) tcp_.Insert(entry.server);
  metrics_.SetServersListed(tcp_.Size());
  metrics_.SetStoreReachable(listVersion_ >= 0);
  if (steam_) steam_->SetListing(SteamListing::Of(*servers));
  storeWorker_ = std::make_unique<StoreWorker>(store_, *servers, listVersion_, StoreWorker::Options{}, LogLine);
}

MasterServer::~MasterServer() { StopThreads(); }

void MasterServer::StopThreads() {
  storeWorker_->Stop(kStopGrace);
  if (rechecker_) rechecker_->Stop();
  verifier_.Stop();
}

Verifier::Outcome MasterServer::Check(const ServerAddress& server, const AnswerCheck& answers,
                                      std::optional<ServerFacts>& facts) {
  // Long enough for the check and the add behind it.
  const auto hold = std::chrono::duration_cast<std::chrono::seconds>(options_.verifyTimeout) + std::chrono::seconds(10);
  switch (store_.ClaimCheck(server, hold)) {
    case ServerStore::Claim::kListed:
    case ServerStore::Claim::kTaken:
      return Verifier::Outcome::kSkipped;
    case ServerStore::Claim::kOurs:
    // The claim only spares a check another master makes. With the store
    // away, the server is checked here and waits to be stored.
    case ServerStore::Claim::kFailed:
      break;
  }
  facts = answers(server);
  metrics_.CountCheck(MasterMetrics::CheckKind::kAdd, facts.has_value());
  return facts ? Verifier::Outcome::kAnswered : Verifier::Outcome::kSilent;
}

bool MasterServer::Listen(std::string& error) {
  auto bound = BindAddress(options_.bind, options_.port, error);
  if (!bound) return false;
  sockaddr_in address = *bound;
  listener_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  const int on = 1;
  socklen_t length = sizeof address;
  if (!listener_.Valid() || ::setsockopt(listener_.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_.Get(), 512) != 0 ||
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
  if (steam_) {
    if (!steam_->Open(error)) return false;
    event.data.u64 = kSteamTag;
    ::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, steam_->Fd(), &event);
  }
  event.data.u64 = kStoreTag;
  ::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, storeWorker_->NotifyFd(), &event);
  return true;
}

std::string MasterServer::RecheckText() const {
  return rechecker_ ? "re-checked every " + SpanText(options_.recheck.period) + ", expired after " +
                          SpanText(options_.recheck.expireAfter) + " without an answer"
                    : "not re-checked";
}

int MasterServer::Run(int signalFd) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = kSignalTag;
  ::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, signalFd, &event);
  if (steam_) {
    std::string limit = options_.steam.repliesPerMinute > 0
                            ? std::to_string(options_.steam.repliesPerMinute) + " replies a minute per address"
                            : "no limit per address";
    limit += options_.steam.repliesPerSecond > 0
                 ? ", " + std::to_string(options_.steam.repliesPerSecond) + " a second in all"
                 : ", no overall limit";
    LogLine("Steam list protocol on " + options_.bind + ":" + std::to_string(steam_->Port()) + " (" + limit +
            "; servers " + RecheckText() + ")");
  } else {
    LogLine("servers " + RecheckText());
  }
  // A TCP-only master re-checks too, so that servers that are gone leave its list.
  if (rechecker_) rechecker_->Start();
  storeWorker_->Start();
  // Last: tests and scripts wait for this line.
  LogLine("listening on " + options_.bind + ":" + std::to_string(port_) + ", " + std::to_string(tcp_.Size()) +
          " servers listed");

  bool running = true;
  while (running) {
    epoll_event events[64];
    // Pages of the Steam list under way go on every turn: no waiting then.
    const int ready = ::epoll_wait(epoll_.Get(), events, 64, steam_ && steam_->HasWork() ? 0 : 100);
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
      } else if (tag == kSteamTag) {
        steam_->Serve(Clock::now());
      } else if (tag == kStoreTag) {
        TakeStoreChanges();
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
    if (steam_) steam_->Continue(Clock::now());
    DropStaleClients();
  }

  while (!clients_.empty()) Close(clients_.begin()->first, "master stopping");
  StopThreads();
  summary_.FlushAll();
  LogLine("stopped");
  return 0;
}

void MasterServer::Accept() {
  // A bounded number per wake-up, so a connection flood cannot stall the clients already in.
  for (int round = 0; round < 64; ++round) {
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
        if (summary_.Note({"refused", "connections for want of file descriptors"}, "any address", Clock::now())) {
          LogLine("out of file descriptors: connection refused");
        }
        continue;
      }
      return;  // EAGAIN: all taken
    }
    UniqueFd socket(fd);
    const auto now = Clock::now();
    const std::uint32_t address = ntohl(peer.sin_addr.s_addr);
    const std::string host = DottedText(peer);
    const std::string peerText = host + ":" + std::to_string(ntohs(peer.sin_port));
    if (!limits_.Connect(address, now)) {
      if (summary_.Note(kRefusedConnections, host, now)) {
        LogLine("connection " + peerText + " refused: " + std::to_string(options_.perAddress.maxConnections) +
                " already open from its address");
      }
      continue;
    }
    if (clients_.size() >= options_.maxClients && !MakeRoom()) {
      limits_.Disconnect(address, now);
      continue;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
    auto client = std::make_unique<Client>();
    client->id = nextId_++;
    client->fd = std::move(socket);
    client->address = address;
    client->host = host;
    client->peer = peerText;
    client->local = (address >> 24) == 127;
    client->connected = client->lastHeard = client->lastMessage = now;
    Client& added = *client;
    clients_.emplace(added.id, std::move(client));
    metrics_.SetConnectionsOpen(clients_.size());
    UpdateInterest(added);
  }
}

bool MasterServer::MakeRoom() {
  // The one that has gone longest without a whole message: never an active
  // browser, which pings every second, before a client that only trickles.
  auto idlest = clients_.end();
  for (auto it = clients_.begin(); it != clients_.end(); ++it) {
    if (idlest == clients_.end() || it->second->lastMessage < idlest->second->lastMessage) idlest = it;
  }
  if (idlest == clients_.end()) return false;
  Close(idlest->first, "idle longest, dropped for a new client");
  return true;
}

void MasterServer::UpdateInterest(Client& client) {
  if (client.out.size() >= kOutputHighWater) client.paused = true;
  if (client.out.empty()) client.paused = false;
  std::uint32_t wanted = 0;
  if (!client.paused) wanted |= EPOLLIN;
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
  // A small amount per wake-up (more than any browser sends at once), so that
  // a client sending without pause costs each turn of the loop little more
  // than one that talks; the rest waits in the kernel for the next turn.
  char chunk[256];
  ssize_t got = 0;
  do {
    got = ::recv(client.fd.Get(), chunk, sizeof chunk, 0);
  } while (got < 0 && errno == EINTR);
  if (got == 0) {
    Close(id, "closed by peer");
    return;
  }
  if (got < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) Close(id, std::strerror(errno));
    return;
  }
  const auto now = Clock::now();
  client.lastHeard = now;
  const char* data = chunk;
  const char* end = chunk + got;
  while (data < end) {
    const char* nul = static_cast<const char*>(std::memchr(data, '\0', static_cast<std::size_t>(end - data)));
    const char* stop = nul != nullptr ? nul : end;
    if (!client.inMessage && stop > data) {
      client.inMessage = true;
      client.messageStarted = now;
    }
    if (!client.skipping) {
      client.partial.append(data, static_cast<std::size_t>(stop - data));
      if (client.partial.size() > kMaxMessageLength) {
        if (summary_.Note(kLongMessages, client.host, now)) {
          LogLine("dropped a message over " + std::to_string(kMaxMessageLength) + " bytes from " + client.peer);
        }
        client.partial.clear();
        client.skipping = true;
      }
    }
    if (nul == nullptr) break;
    data = nul + 1;
    client.inMessage = false;
    client.lastMessage = now;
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
  Flush(client);
}

void MasterServer::Handle(Client& client, const std::string& message) {
  if (options_.logMessages) LogLine("message from " + client.peer + ": " + LogSafe(message));
  if (message == kVersionCommand) {
    Queue(client, WireMessage(options_.version));
  } else if (message == kPingCommand) {
    Queue(client, WireMessage("#PONG#"));
  } else if (message == kGetServersCommand) {
    // Another master sharing the store may have added servers: the store is
    // read first, unless it is away or was too slow to answer the last time.
    metrics_.CountListDownload();
    if (!storeSlow_ && storeWorker_->Reachable()) {
      client.listSync = storeSyncAsked_ = storeWorker_->RequestSync();
      client.listAsked = Clock::now();
    } else {
      StartDownload(client);
    }
  } else if (message == kOkCommand) {
    if (client.listing) SendNextListItem(client);
  } else if (message.compare(0, std::strlen(kAddServerCommand), kAddServerCommand) == 0) {
    HandleAdd(client, message);
  }
  // Anything else is not part of the protocol and is ignored.
}

bool MasterServer::FirstRefusal(const Client& client) { return summary_.Note(kRefusedAdds, client.host, Clock::now()); }

void MasterServer::HandleAdd(Client& client, const std::string& message) {
  if (!limits_.TakeAdd(client.address, Clock::now())) {
    metrics_.CountAddRefused(MasterMetrics::AddRefusal::kRateLimit);
    if (FirstRefusal(client)) {
      LogLine("refused add from " + client.peer + ": more add messages from its address than allowed [" +
              LogSafe(message) + "]");
    }
    return;
  }
  std::string problem;
  auto refusal = MasterMetrics::AddRefusal::kBadAddress;
  auto server = ParseAddServer(message, problem);
  if (server) {
    const std::uint32_t address = ParseDottedIpv4(server->address).value_or(0);
    problem = RefusedAddress(address, client.local);
    if (problem.empty() && !options_.allowPrivate) {
      const std::string range = PrivateRange(address);
      if (!range.empty()) problem = "private address (" + range + ")";
      if (!range.empty()) refusal = MasterMetrics::AddRefusal::kPrivateAddress;
    }
    if (!problem.empty()) server.reset();
  }
  if (!server) {
    metrics_.CountAddRefused(refusal);
    if (FirstRefusal(client)) LogLine("refused add from " + client.peer + ": " + problem + " [" + LogSafe(message) + "]");
    return;
  }
  if (tcp_.Contains(*server)) return;  // already listed: nothing to do
  if (verifier_.Submit(Verifier::Job{*server, client.address, client.host}) == Verifier::SubmitResult::kBusy) {
    metrics_.CountAddRefused(MasterMetrics::AddRefusal::kChecksBusy);
    if (FirstRefusal(client)) {
      LogLine("refused add of " + ServerName(*server) + " from " + client.peer + ": too many checks waiting");
    }
  }
}

void MasterServer::StartDownload(Client& client) {
  client.listSync = 0;
  client.next = 0;
  client.listing = true;
  Queue(client, WireMessage(kSendingListToken));
  SendNextListItem(client);
}

void MasterServer::SendNextListItem(Client& client) {
  if (const std::string* record = tcp_.Next(client.next)) {
    Queue(client, *record);
    return;
  }
  Queue(client, WireMessage(kDoneToken));
  client.listing = false;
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

void MasterServer::Close(std::uint64_t id, const std::string& reason) {
  auto found = clients_.find(id);
  if (found == clients_.end()) return;
  const Client& client = *found->second;
  const auto now = Clock::now();
  const double seconds = std::chrono::duration<double>(now - client.connected).count();
  char summary[96];
  std::snprintf(summary, sizeof summary, " after %.1f s, %llu messages (", seconds,
                static_cast<unsigned long long>(client.messages));
  if (summary_.Note({"closed", "connections (" + reason + ")"}, client.host, now)) {
    LogLine("connection " + client.peer + summary + reason + ")");
  }
  limits_.Disconnect(client.address, now);
  ::epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, client.fd.Get(), nullptr);
  clients_.erase(found);
  metrics_.SetConnectionsOpen(clients_.size());
}

void MasterServer::TakeVerifications() {
  for (const Verifier::Result& result : verifier_.TakeResults()) {
    const ServerAddress& server = result.job.server;
    const std::string name = ServerName(server);
    switch (result.outcome) {
      case Verifier::Outcome::kSkipped:
        continue;  // listed meanwhile, or another master's check
      case Verifier::Outcome::kFailed:
        LogLine("could not check " + name + ": " + store_.LastError());
        continue;
      case Verifier::Outcome::kSilent:
        metrics_.CountAddRefused(MasterMetrics::AddRefusal::kNoAnswer);
        if (summary_.Note(kSilentServers, result.job.reporterText, Clock::now())) {
          LogLine("refused add of " + name + " from " + result.job.reporterText +
                  ": no answer to the information query");
        }
        continue;
      case Verifier::Outcome::kAnswered:
        break;
    }
    if (tcp_.Contains(server)) continue;
    if (!storeWorker_->Store(server, result.facts)) {
      if (summary_.Note(kRefusedAdds, result.job.reporterText, Clock::now())) {
        LogLine("refused add of " + name + " from " + result.job.reporterText + ": too many servers wait for the store");
      }
      continue;
    }
    // Listed at once; the store's thread writes it and logs it added.
    Apply(ListChange{-1, {ListedServer{server, result.facts}}, {}});
    metrics_.CountAddAccepted();
  }
}

void MasterServer::TakeStoreChanges() {
  const StoreWorker::Taken taken = storeWorker_->Take();
  for (const ListChange& change : taken.changes) Apply(change);
  for (int i = 0; i < taken.failures; ++i) metrics_.CountStoreError();
  metrics_.SetStoreReachable(taken.reachable);
  storeSynced_ = taken.synced;
  // Caught up: downloads may wait for it again.
  if (storeSynced_ >= storeSyncAsked_) storeSlow_ = false;
  StartWaitingDownloads(Clock::now());
}

void MasterServer::StartWaitingDownloads(Clock::time_point now) {
  std::vector<std::uint64_t> ready;
  for (const auto& [id, client] : clients_) {
    if (client->listSync == 0) continue;
    const bool synced = client->listSync <= storeSynced_;
    if (!synced && now - client->listAsked >= kFreshListWait) {
      // The store's thread is held (a database gone silent, say): no more
      // downloads wait for it until it catches up.
      storeSlow_ = true;
    }
    if (synced || storeSlow_) ready.push_back(id);
  }
  for (const std::uint64_t id : ready) {
    const auto found = clients_.find(id);
    if (found == clients_.end()) continue;
    StartDownload(*found->second);
    Flush(*found->second);
  }
}

void MasterServer::Apply(const ListChange& change) {
  for (const ServerAddress& server : change.removed) {
    tcp_.Remove(server);
    if (steam_) {
      if (auto entry = SteamListing::EntryOf(ListedServer{server, std::nullopt})) steam_->Listing().Remove(entry->server);
    }
  }
  for (const ListedServer& listed : change.added) {
    tcp_.Insert(listed.server);
    if (steam_) {
      if (auto entry = SteamListing::EntryOf(listed)) steam_->Listing().Insert(std::move(*entry));
    }
  }
  metrics_.SetServersListed(tcp_.Size());
  // Until the store says which version holds an accepted server, a listing
  // the re-checks read from the store may lack it.
  listVersion_ = change.version;
}

void MasterServer::DropStaleClients() {
  const auto now = Clock::now();
  if (now - lastSweep_ < kSweepInterval) return;
  lastSweep_ = now;
  std::vector<std::pair<std::uint64_t, std::string>> stale;
  for (const auto& [id, client] : clients_) {
    if (client->inMessage && now - client->messageStarted >= options_.messageTimeout) {
      stale.emplace_back(id, "message unfinished after " + Seconds(options_.messageTimeout));
    } else if (now - client->lastHeard >= options_.idleTimeout) {
      stale.emplace_back(id, "idle");
    }
  }
  for (const auto& [id, reason] : stale) Close(id, reason);
  StartWaitingDownloads(now);
  summary_.Flush(now);
  limits_.Prune(now);
  if (steam_) steam_->Prune(now);
  TakeRechecks();
}

void MasterServer::TakeRechecks() {
  // Fresh facts, read and sorted on the re-checks' thread. A listing read
  // before the list last changed here would bring back what changed.
  if (!rechecker_) return;
  if (auto fresh = rechecker_->TakeListing(); fresh && steam_ && fresh->listVersion == listVersion_) {
    storeWorker_->Release(std::make_shared<const SteamListing>(steam_->SetListing(fresh->listing)));
  }
}
