/*
 * Sends both information request forms from one broadcast-enabled UDP socket to each destination
 * and port, then polls that socket until the deadline or a stop. Replies are keyed by sender
 * address and port. A challenge is answered to that sender alone, and split fragments go to a
 * per-sender assembler. A reply that InfoFromReply accepts becomes one LanServer, after which that
 * sender is ignored. Ping counts from the last request the sender could be answering.
 */
#include "query/lan_probe.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "query/query_dialect.h"
#include "query/reply_assembly.h"
#include "query/udp_exchange.h"
#include "util/unique_fd.h"

namespace {

using Clock = std::chrono::steady_clock;

// The longest datagram read; whole info replies are far shorter, and longer
// ones come split.
constexpr std::size_t kDatagramSize = 2048;
// Longest single poll, so a stop set during the wait is seen within this time.
constexpr std::chrono::milliseconds kStopCheck{50};

struct Endpoint {
  std::uint32_t address;  // host order
  int port;
  bool operator<(const Endpoint& o) const { return address != o.address ? address < o.address : port < o.port; }
};

// What is known of one server that has sent something.
struct Talk {
  Clock::time_point sent;  // of the request its next reply answers
  int challengedRounds = 0;
  std::unique_ptr<ReplyAssembler> assembler;
};

sockaddr_in SocketAddress(std::uint32_t address, int port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(address);
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  return to;
}

// MSG_NOSIGNAL keeps a failed send from raising SIGPIPE; only a datagram sent whole is traced and
// counts as sent.
bool Send(int fd, const unsigned char* data, std::size_t size, const sockaddr_in& to) {
  const ssize_t sent =
      ::sendto(fd, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (sent == static_cast<ssize_t>(size)) TraceDatagram("sent to", to, data, size);
  return sent == static_cast<ssize_t>(size);
}

}  // namespace

std::vector<std::uint32_t> LocalBroadcastAddresses() {
  std::vector<std::uint32_t> found;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return found;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_BROADCAST) == 0) continue;
    if (i->ifa_broadaddr == nullptr || i->ifa_broadaddr->sa_family != AF_INET) continue;
    const auto* broadcast = reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr);
    const std::uint32_t address = ntohl(broadcast->sin_addr.s_addr);
    if (address == 0) continue;
    if (std::find(found.begin(), found.end(), address) == found.end()) found.push_back(address);
  }
  ::freeifaddrs(list);
  return found;
}

std::vector<LanServer> ProbeLan(const LanProbeOptions& options,
                                const std::function<void(const LanServer&)>& onServer,
                                const std::atomic<bool>* stop) {
  std::vector<LanServer> servers;
  if (options.firstPort < 1 || options.lastPort > 65535 || options.firstPort > options.lastPort) return servers;
  const auto stopped = [&] { return stop != nullptr && stop->load(); };
  if (stopped()) return servers;

  UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket.Valid()) return servers;
  const int on = 1;
  ::setsockopt(socket.Get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);

  std::vector<std::uint32_t> destinations;
  if (options.broadcast) destinations = LocalBroadcastAddresses();
  // Loopback is added once, even when an interface already gave it.
  if (options.loopback && std::find(destinations.begin(), destinations.end(), INADDR_LOOPBACK) == destinations.end()) {
    destinations.push_back(INADDR_LOOPBACK);
  }

  // Both forms to every destination and port; a server of either dialect
  // answers one of them.
  const auto plain = RequestDatagram('T');
  const auto today = ModernRequest('T', std::nullopt);
  // The moment each port was asked; all destinations of a port share it, and it is the ping base
  // for a sender's first reply.
  std::map<int, Clock::time_point> sentToPort;
  for (int port = options.firstPort; port <= options.lastPort && !stopped(); ++port) {
    sentToPort[port] = Clock::now();
    for (const std::uint32_t destination : destinations) {
      const sockaddr_in to = SocketAddress(destination, port);
      Send(socket.Get(), plain.data(), plain.size(), to);
      Send(socket.Get(), today.data(), today.size(), to);
    }
  }

  std::map<Endpoint, Talk> talks;
  std::set<Endpoint> answered;
  std::vector<unsigned char> buffer(kDatagramSize, 0);
  std::vector<unsigned char> reply;
  // The wait counts from the end of the sending, so many ports or destinations do not shorten it.
  const Clock::time_point deadline = Clock::now() + options.wait;
  while (!stopped()) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) break;
    // The extra millisecond keeps a remainder below one millisecond from becoming a zero timeout:
    // 0.4 ms left casts to 0 ms and would make poll return at once; with it, poll waits 1 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                      std::chrono::milliseconds(1);
    pollfd p{socket.Get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::min(left, kStopCheck).count())) <= 0) continue;

    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    std::fill(buffer.begin(), buffer.end(), 0);
    const ssize_t got = ::recvfrom(socket.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &fromSize);
    const Clock::time_point readAt = Clock::now();
    // Fewer than five bytes cannot hold the four header bytes and the type byte.
    if (got < 5 || fromSize != sizeof from || from.sin_family != AF_INET) continue;
    const Endpoint endpoint{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
    // Only the ports asked; a server seen once is done.
    if (endpoint.port < options.firstPort || endpoint.port > options.lastPort) continue;
    if (answered.count(endpoint) != 0) continue;
    const auto length = static_cast<std::size_t>(got);
    TraceDatagram("reply from", from, buffer.data(), length);

    // A talk is created on a sender's first datagram, and its sent time starts as that port's send
    // time.
    auto [at, first] = talks.try_emplace(endpoint);
    Talk& talk = at->second;
    if (first) talk.sent = sentToPort[endpoint.port];

    if (const auto challenge = ChallengeInReply(buffer.data(), length)) {
      // With kMaxChallengeRounds at 3, a sender's first and second challenges are answered (rounds
      // 0 and 1 become 1 and 2) and later ones are dropped, so with the broadcast request at most
      // three requests reach it.
      if (talk.challengedRounds >= kMaxChallengeRounds - 1) continue;
      const auto request = ModernRequest('T', challenge);
      // The ping of the coming reply counts from this answer, not from the broadcast.
      talk.sent = Clock::now();
      // A failed send is not counted, so another challenge can still be answered.
      if (Send(socket.Get(), request.data(), request.size(), from)) ++talk.challengedRounds;
      // Fragments gathered so far belong to a reply that the new request supersedes.
      if (talk.assembler) talk.assembler->Reset();
      continue;
    }

    const unsigned char* data = buffer.data();
    int received = static_cast<int>(length);
    if (IsSplitFragment(buffer.data(), length)) {
      if (!talk.assembler) {
        // The split form follows what the process has learnt of this server: GoldSrc once it is
        // flagged so, Source with size otherwise.
        talk.assembler = std::make_unique<ReplyAssembler>(RecallServer(from).goldSrc ? SplitForm::kGoldSrc
                                                                                     : SplitForm::kSource);
      }
      // Nothing is read until the last fragment arrives; a rejected fragment also waits for more.
      if (talk.assembler->Add(buffer.data(), length) != ReplyAssembler::Status::kComplete) continue;
      reply = talk.assembler->Reply();
      received = static_cast<int>(reply.size());
      data = reply.data();
    } else if (length > kInfoReplySize) {
      continue;  // no whole info reply is this long
    }
    // The reader takes the reply zero-padded to its buffer size.
    std::vector<unsigned char> padded(data, data + received);
    // A 60-byte reply, for example, grows to kInfoReplySize bytes with zeros after byte 59, while
    // received still says 60.
    padded.resize(std::max(padded.size(), kInfoReplySize), 0);

    LanServer server;
    server.address = endpoint.address;
    server.port = endpoint.port;
    server.pingMs = PingMilliseconds(readAt - talk.sent);
    // A reply that does not read leaves the talk in place, so a later datagram from the sender can
    // still count.
    if (InfoFromReply(padded.data(), padded.size(), received, from, server.pingMs, server.info) != 0) continue;
    answered.insert(endpoint);
    // Erasing the talk drops its assembler; answered now turns away the sender's later datagrams.
    talks.erase(endpoint);
    servers.push_back(server);
    if (onServer) onServer(servers.back());
  }
  return servers;
}
