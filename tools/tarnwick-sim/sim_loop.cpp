#include "tools/tarnwick-sim/sim_loop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <queue>
#include <random>
#include <unordered_map>

#include "query/query_dialect.h"

#include "util/dotted_address.h"
#include "util/unique_fd.h"

namespace {

using Clock = std::chrono::steady_clock;

using Datagrams = std::shared_ptr<const std::vector<Bytes>>;

// The challenge one client holds, for today's and GoldSrc servers.
struct ClientChallenge {
  Challenge value{};
  Clock::time_point issued;
  int given = 0;  // challenges in a row so far
};

// Most clients whose challenge a server keeps; beyond it they start over.
constexpr std::size_t kMaxClients = 100000;

struct Endpoint {
  const SimServer* server = nullptr;
  UniqueFd fd;
  int port = 0;
  Datagrams replies[3];  // to 'T', 'U', 'V', built once, split when long
  std::unordered_map<std::uint64_t, ClientChallenge> clients;
};

struct PendingReply {
  Clock::time_point due;
  std::uint64_t order;  // keeps replies that fall due together in arrival order
  std::size_t endpoint;
  Datagrams datagrams;
  sockaddr_in to;
  bool operator>(const PendingReply& other) const {
    return due != other.due ? due > other.due : order > other.order;
  }
};

int ReplyKind(unsigned char request) {
  switch (request) {
    case 'T':
      return 0;
    case 'U':
      return 1;
    case 'V':
      return 2;
    default:
      return -1;
  }
}

// A thousand sockets need more than the usual soft limit of 1024 descriptors,
// ten thousand may need more than the hard limit, which only a privileged
// process can raise; otherwise the soft limit goes as far as the hard one.
void RaiseDescriptorLimit(std::size_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t needed = wanted + 64;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
    const rlimit raised{needed, limit.rlim_max == RLIM_INFINITY ? RLIM_INFINITY
                                                                 : std::max(needed, limit.rlim_max)};
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
      limit.rlim_cur = limit.rlim_max;
      setrlimit(RLIMIT_NOFILE, &limit);
    }
  }
}

// The name on one line of the listing, control bytes written as \xHH.
std::string ListingName(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// dropped: nonzero when this request was dropped for a full queue of
// delayed replies, the count of such drops so far.
void LogRequest(std::FILE* log, unsigned char type, int port, const sockaddr_in& from,
                unsigned long long dropped, const char* verdict) {
  const std::string peer = DottedText(from);
  // Any byte may arrive as the type: only a visible ASCII one is written as is.
  char letter[8];
  std::snprintf(letter, sizeof letter, type > 0x20 && type < 0x7F ? "%c" : "\\x%02x", type);
  std::fprintf(log, "request %s port %d from %s:%d", letter, port, peer.c_str(), ntohs(from.sin_port));
  if (dropped > 0) std::fprintf(log, " dropped %llu", dropped);
  if (verdict != nullptr) std::fprintf(log, " %s", verdict);
  std::fputc('\n', log);
  std::fflush(log);
}

void Send(const Endpoint& e, const Datagrams& datagrams, const sockaddr_in& to) {
  for (const Bytes& reply : *datagrams) {
    ::sendto(e.fd.Get(), reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
             reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
}

// The datagrams of one reply in the server's dialect: split when longer than
// its split size (GoldSrc fragments hold at most 15).
Datagrams BuildReply(const SimServer& s, int port, int kind) {
  ServerDescription d = s.description;
  if (s.dialect == SimDialect::kToday && d.gamePort == 0) d.gamePort = static_cast<std::uint16_t>(port);
  Bytes reply = s.dialect == SimDialect::kGoldSrc && kind == 0 && s.goldSrcInfoM
                    ? EncodeGoldSrcInfoReply(d, "127.0.0.1:" + std::to_string(port))
                    : EncodeReply(d, "TUV"[kind]);
  const auto split = static_cast<std::size_t>(s.splitSize);
  auto datagrams = std::make_shared<std::vector<Bytes>>();
  const std::uint32_t id = static_cast<std::uint32_t>(port) << 2 | static_cast<std::uint32_t>(kind);
  if (s.dialect == SimDialect::kToday && reply.size() > split) {
    *datagrams = SplitSourceReply(reply, id, split, s.compress);
  } else if (s.dialect == SimDialect::kGoldSrc && reply.size() > split) {
    *datagrams = SplitGoldSrcReply(reply, id, std::max(split, (reply.size() + 14) / 15));
  } else {
    datagrams->push_back(std::move(reply));
  }
  return datagrams;
}

enum class Verdict { kReply, kChallenge, kIgnored };

// What a server of today's dialect does with one request: the 6-byte forms
// are ignored; a request without the client's current challenge gets that
// challenge, or a fresh one when it has none or it has expired; one with it
// gets a fresh one until the server has given challengeRounds in a row.
Verdict TodaysVerdict(Endpoint& e, int kind, const unsigned char* datagram, std::size_t length,
                      const sockaddr_in& from, Clock::time_point now, std::mt19937& random,
                      Challenge& challenge) {
  const SimServer& s = *e.server;
  static const char kQuery[] = "Source Engine Query";  // and its terminator
  std::size_t challengeAt = 5;
  if (kind == 0) {
    if (length < 5 + sizeof kQuery || std::memcmp(datagram + 5, kQuery, sizeof kQuery) != 0) {
      return Verdict::kIgnored;
    }
    challengeAt = 5 + sizeof kQuery;
  } else if (length < 9) {
    return Verdict::kIgnored;
  }
  if (!s.challenges[kind]) return Verdict::kReply;

  // Per address, as real servers do: each query of a client may come from another port.
  const std::uint64_t client = from.sin_addr.s_addr;
  if (e.clients.size() >= kMaxClients && e.clients.count(client) == 0) e.clients.clear();
  ClientChallenge& held = e.clients[client];
  const bool current = held.given > 0 && now - held.issued < std::chrono::milliseconds(s.challengeMs);
  const bool good =
      current && length >= challengeAt + 4 && std::memcmp(datagram + challengeAt, held.value.data(), 4) == 0;
  if (good && held.given >= s.challengeRounds) return Verdict::kReply;
  if (current && !good) {
    // One challenge per address while it lasts, as real servers derive it
    // from the address: two programs on one machine must not void each
    // other's by asking in turn.
    held.given = 1;
    challenge = held.value;
    return Verdict::kChallenge;
  }
  held.given = good ? held.given + 1 : 1;
  held.issued = now;
  do {
    const std::uint32_t v = random();
    held.value = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                  static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  } while (held.value == Challenge{0xFF, 0xFF, 0xFF, 0xFF});
  challenge = held.value;
  return Verdict::kChallenge;
}

}  // namespace

int RunSim(const std::vector<SimServer>& servers, const SimOptions& options, std::FILE* out) {
  RaiseDescriptorLimit(servers.size());

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  UniqueFd signals(signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK));
  UniqueFd epoll(epoll_create1(EPOLL_CLOEXEC));
  if (!signals.Valid() || !epoll.Valid()) {
    std::fprintf(stderr, "tarnwick-sim: %s\n", std::strerror(errno));
    return 1;
  }

  in_addr bindAddress{};
  if (inet_pton(AF_INET, options.bindAddress.c_str(), &bindAddress) != 1) {
    std::fprintf(stderr, "tarnwick-sim: not an IPv4 address: %s\n", options.bindAddress.c_str());
    return 1;
  }

  std::vector<Endpoint> endpoints(servers.size());
  for (std::size_t i = 0; i < servers.size(); ++i) {
    Endpoint& e = endpoints[i];
    e.server = &servers[i];
    e.fd = UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr = bindAddress;
    a.sin_port = htons(static_cast<std::uint16_t>(servers[i].port));
    if (!e.fd.Valid() || ::bind(e.fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      std::fprintf(stderr, "tarnwick-sim: cannot serve %s:%d: %s\n", options.bindAddress.c_str(),
                   servers[i].port, std::strerror(errno));
      return 1;
    }
    socklen_t length = sizeof a;
    ::getsockname(e.fd.Get(), reinterpret_cast<sockaddr*>(&a), &length);
    e.port = ntohs(a.sin_port);
    for (int kind = 0; kind < 3; ++kind) e.replies[kind] = BuildReply(servers[i], e.port, kind);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = i;
    epoll_ctl(epoll.Get(), EPOLL_CTL_ADD, e.fd.Get(), &ev);
  }
  epoll_event sigEvent{};
  sigEvent.events = EPOLLIN;
  sigEvent.data.u64 = UINT64_MAX;
  epoll_ctl(epoll.Get(), EPOLL_CTL_ADD, signals.Get(), &sigEvent);

  for (const Endpoint& e : endpoints) {
    std::fprintf(out, "%s:%d %s %s\n", options.bindAddress.c_str(), e.port,
                 e.server->AnswersText().c_str(), ListingName(e.server->description.name).c_str());
  }
  std::fprintf(out, "ready %zu\n", endpoints.size());
  std::fflush(out);

  const Clock::time_point started = Clock::now();
  std::priority_queue<PendingReply, std::vector<PendingReply>, std::greater<PendingReply>> pending;
  std::uint64_t order = 0;
  std::mt19937 random(options.seed);
  std::uniform_int_distribution<int> percent(0, 99);
  unsigned long long requests = 0;
  unsigned long long replies = 0;
  unsigned long long dropped = 0;  // requests refused with the delayed replies' queue full
  std::vector<epoll_event> events(256);
  unsigned char datagram[2048];

  for (;;) {
    // Nanoseconds, not whole milliseconds: a delayed reply leaves when due, not up to 1 ms later.
    timespec wait{};
    const bool waitForReply = !pending.empty();
    if (waitForReply) {
      const auto left = std::max(pending.top().due - Clock::now(), Clock::duration::zero());
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      wait = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    }
    const int n = epoll_pwait2(epoll.Get(), events.data(), static_cast<int>(events.size()),
                               waitForReply ? &wait : nullptr, nullptr);
    if (n < 0 && errno != EINTR) {
      std::fprintf(stderr, "tarnwick-sim: %s\n", std::strerror(errno));
      return 1;
    }
    for (int k = 0; k < n; ++k) {
      if (events[k].data.u64 == UINT64_MAX) {
        signalfd_siginfo info{};
        [[maybe_unused]] const ssize_t got = ::read(signals.Get(), &info, sizeof info);
        std::fprintf(stderr,
                     "tarnwick-sim: stopped by signal %u after %llu requests, %llu replies, "
                     "%llu dropped with the queue of delayed replies full\n",
                     info.ssi_signo, requests, replies, dropped);
        return 0;
      }
      Endpoint& e = endpoints[events[k].data.u64];
      const SimServer& s = *e.server;
      // Take everything queued on this socket before waiting again.
      for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = ::recvfrom(e.fd.Get(), datagram, sizeof datagram, MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) break;
        if (got < 5) continue;
        ++requests;
        const int kind = ReplyKind(datagram[4]);
        const Clock::time_point now = Clock::now();
        const bool answered =
            kind >= 0 && s.Answers(datagram[4]) &&
            !(s.stopAfterSeconds >= 0 && now - started >= std::chrono::duration<double>(s.stopAfterSeconds)) &&
            !(s.lossPercent > 0 && percent(random) < s.lossPercent);
        Verdict verdict = Verdict::kReply;
        Challenge challenge{};
        if (answered && s.dialect != SimDialect::k2004) {
          verdict = TodaysVerdict(e, kind, datagram, static_cast<std::size_t>(got), from, now, random, challenge);
        }
        const bool full = answered && verdict != Verdict::kIgnored && s.delayMs > 0 &&
                          pending.size() >= options.maxDelayedReplies;
        if (full) ++dropped;
        if (options.requestLog != nullptr) {
          const char* said = s.dialect == SimDialect::k2004 || !answered ? nullptr
                             : verdict == Verdict::kReply                ? "gets reply"
                             : verdict == Verdict::kChallenge            ? "gets challenge"
                                                                         : "ignored";
          LogRequest(options.requestLog, datagram[4], e.port, from, full ? dropped : 0, said);
        }
        if (!answered || full || verdict == Verdict::kIgnored) continue;
        ++replies;
        Datagrams sending = e.replies[kind];
        if (verdict == Verdict::kChallenge) {
          Bytes a = ReplyWriter().Header(kChallengeReplyType).Take();
          a.insert(a.end(), challenge.begin(), challenge.end());
          sending = std::make_shared<std::vector<Bytes>>(std::vector<Bytes>{std::move(a)});
        }
        if (s.delayMs == 0) {
          Send(e, sending, from);
        } else {
          pending.push({now + std::chrono::milliseconds(s.delayMs), order++,
                        static_cast<std::size_t>(events[k].data.u64), std::move(sending), from});
        }
      }
    }
    const Clock::time_point now = Clock::now();
    while (!pending.empty() && pending.top().due <= now) {
      const PendingReply& p = pending.top();
      Send(endpoints[p.endpoint], p.datagrams, p.to);
      pending.pop();
    }
  }
}
