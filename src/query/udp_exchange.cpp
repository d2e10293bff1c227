/*
 * Runs one query exchange with a game server over a UDP socket. ExchangeQuery sends the short
 * request and its modern form, then polls until a deadline: it answers challenges with a fresh
 * modern request, feeds split fragments to a SplitReply, and takes the first plain datagram from
 * the target as the reply. SplitReply keeps one ReplyAssembler per split form and returns a whole
 * reply only when its type byte matches the request. Per-server memory is read once through
 * RecallServer before sending and written by RememberChallenge here and by InfoFromReply, so an
 * info reply decides how later player and rules replies are assembled.
 */
#include "query/udp_exchange.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "query/info_extra.h"
#include "query/query_dialect.h"
#include "query/reply_assembly.h"
#include "query/reply_parse.h"
#include "util/dotted_address.h"
#include "util/unique_fd.h"

namespace {

using Clock = std::chrono::steady_clock;

// Turns the time to the deadline into a poll time-out. It is 0 once the deadline has passed, so
// poll returns at once; 1.2 ms left gives 2.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  // Round up so that the last wait does not spin on a zero time-out.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

}  // namespace

UdpExchange ExchangeQuery(const char* address, int port, unsigned char request,
                          std::vector<unsigned char>& reply, std::size_t singleLimit,
                          std::chrono::milliseconds timeout) {
  // ex starts with outcome 0 and received -1, so every break from the receive loop without an
  // accepted datagram reports no reply.
  UdpExchange ex;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  // Only the low 16 bits of port are used: 65537 becomes port 1.
  target.sin_port = htons(static_cast<std::uint16_t>(port & 0xFFFF));
  // inet_aton takes the same forms as the classic inet_addr.
  const bool addressValid = address != nullptr && inet_aton(address, &target.sin_addr) != 0;

  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) {
    ex.outcome = -1;
    return ex;
  }
  // The zeroed buffer is in place before any early return after socket creation, so a failed or
  // silent exchange still leaves singleLimit zeros.
  reply.assign(singleLimit, 0);

  auto send = [&](const unsigned char* bytes, std::size_t length) {
    TraceDatagram("sent to", target, bytes, length);
    return ::sendto(fd.Get(), bytes, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target),
                    sizeof target) == static_cast<ssize_t>(length);
  };

  // With no valid address there is no server to recall, and a value-initialised ServerMemory is
  // used instead.
  const ServerMemory memory = addressValid ? RecallServer(target) : ServerMemory{};
  // Every request other than 'T' reuses and stores challenges.
  const bool remembersChallenge = request != 'T';
  const auto datagram = RequestDatagram(request);
  // Stamped before the first send and again before each challenge answer, so the ping measures the
  // round that was answered.
  ex.sent = Clock::now();
  // An address that does not convert leaves nowhere to send to.
  if (!addressValid || !send(datagram.data(), datagram.size())) {
    ex.outcome = -2;
    return ex;
  }
  // Today's form right behind; the 2004 servers answer both alike.
  std::vector<unsigned char> modern = ModernRequest(request, remembersChallenge ? memory.challenge : std::nullopt);
  // Only the first send can produce outcome -2; this send's result is ignored.
  send(modern.data(), modern.size());
  // Counts the modern requests sent, which bounds how many challenges get answered.
  int rounds = 1;

  SplitReply split(request, memory);
  std::vector<unsigned char> datagramBuffer(kMaxAssembledReply + 1);
  // The wait is measured from after both sends.
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    pollfd p{fd.Get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, MillisecondsLeft(deadline));
    // An interrupted poll waits again with only the time left, not the full time-out.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;  // time-out or a failed wait

    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // MSG_TRUNC reports the datagram's real length, so an oversized one is
    // seen for what it is instead of being taken by its first bytes.
    const ssize_t n = ::recvfrom(fd.Get(), datagramBuffer.data(), datagramBuffer.size(),
                                 MSG_TRUNC | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      break;
    }
    // The reply must come from exactly the queried IPv4 address and port; a short source address
    // also fails this test.
    const bool fromTarget = fromLength >= sizeof from && from.sin_family == AF_INET &&
                            from.sin_addr.s_addr == target.sin_addr.s_addr &&
                            from.sin_port == target.sin_port;
    if (!fromTarget) {
      // The deadline is checked here because datagrams keep poll returning ready, so a stream of
      // strangers' datagrams cannot hold the loop open past it.
      if (Clock::now() >= deadline) break;
      continue;
    }
    // n can exceed the buffer when MSG_TRUNC reports a larger datagram; length is only what was
    // actually stored.
    const std::size_t length = std::min(static_cast<std::size_t>(n), datagramBuffer.size());
    const unsigned char* d = datagramBuffer.data();
    TraceDatagram("reply from", from, d, length);

    // Fragments gathered so far are dropped after a challenge, because a new modern request has
    // gone out.
    if (const auto challenge = ChallengeInReply(d, length)) {
      if (remembersChallenge) RememberChallenge(target, *challenge);
      // Once kMaxChallengeRounds modern requests have been sent, another challenge ends the wait
      // with no reply.
      if (rounds >= kMaxChallengeRounds) break;
      modern = ModernRequest(request, challenge);
      ex.sent = Clock::now();
      send(modern.data(), modern.size());
      ++rounds;
      split.Reset();
      continue;
    }
    if (IsSplitFragment(d, length)) {
      // n is the datagram's real length, so Add can discard a fragment cut short by the buffer.
      const std::vector<unsigned char>* whole = split.Add(d, length, static_cast<std::size_t>(n));
      if (whole == nullptr) continue;
      // An assembled reply may be longer than singleLimit, and reply grows to hold it.
      reply.assign(std::max(whole->size(), singleLimit), 0);
      std::copy(whole->begin(), whole->end(), reply.begin());
      ex.received = static_cast<int>(whole->size());
      ex.sender = from;
      break;
    }
    // Here length equals n, so the copy below always fits into the singleLimit bytes of reply.
    if (static_cast<std::size_t>(n) > singleLimit) break;
    std::copy(d, d + length, reply.begin());
    ex.received = static_cast<int>(n);
    ex.sender = from;
    break;
  }
  ex.answered = Clock::now();
  return ex;
}

bool IsSplitFragment(const unsigned char* datagram, std::size_t length) {
  return length >= 4 && datagram[0] == 0xFE && datagram[1] == 0xFF && datagram[2] == 0xFF && datagram[3] == 0xFF;
}

// When the server is known to be GoldSrc, source_ is never fed.
SplitReply::SplitReply(unsigned char request, const ServerMemory& memory)
    : request_(request),
      goldSrcKnown_(memory.goldSrc),
      source_(memory.splitWithoutSize ? SplitForm::kSourceWithoutSize : SplitForm::kSource),
      goldSrc_(SplitForm::kGoldSrc) {}

const std::vector<unsigned char>* SplitReply::Add(const unsigned char* fragment, std::size_t length,
                                                  std::size_t received) {
  // Discards a fragment whose real length is larger than the part that was stored.
  if (received > length) return nullptr;
  // The type byte expected after the 4-byte header: 'T' gives 'I', 'U' gives 'D', and anything
  // else gives 'E'.
  const unsigned char type = request_ == 'T' ? 'I' : request_ == 'U' ? 'D' : 'E';
  const auto completes = [&](ReplyAssembler& a) {
    return a.Add(fragment, length) == ReplyAssembler::Status::kComplete && a.Reply().size() > 4 &&
           (a.Reply()[4] == type || (request_ == 'T' && a.Reply()[4] == 'm'));
  };
  // The && short-circuits, so source_ sees fragments only while the form is unknown; in that case
  // every fragment goes to both assemblers, and the Source one is checked first.
  if (!goldSrcKnown_ && completes(source_)) return &source_.Reply();
  if (completes(goldSrc_)) return &goldSrc_.Reply();
  return nullptr;
}

void SplitReply::Reset() {
  source_.Reset();
  goldSrc_.Reset();
}

std::array<unsigned char, 6> RequestDatagram(unsigned char request) {
  return {0xFF, 0xFF, 0xFF, 0xFF, request, 0x00};
}

double PingMilliseconds(std::chrono::steady_clock::duration elapsed) {
  // Whole ticks times 1000 in 64-bit integers first, then the tick length.
  using Period = std::chrono::steady_clock::period;
  const std::int64_t ticks = elapsed.count();
  const double frequency = static_cast<double>(Period::den) / static_cast<double>(Period::num);
  // With a nanosecond tick (den 1e9, num 1), 2,500,000 ticks gives 2.5e9 × 1e-9 = 2.5 ms.
  return static_cast<double>(ticks * 1000) * (1.0 / frequency);
}

int InfoFromReply(const unsigned char* buffer, std::size_t size, int received,
                  const sockaddr_in& sender, double pingMs, ServerInfo& info) {
  if (received <= 0 || static_cast<std::size_t>(received) > size) return -3;
  // The readers see the datagram alone: a reply cut short must not be
  // completed by the buffer's zeros.
  const auto length = static_cast<std::size_t>(received);
  // Parsing goes into a local ServerInfo, so a -3 return leaves info as it was.
  ServerInfo reply;
  // The type byte picks the parser: kInfoReplyType goes to the modern parser, and any other byte
  // goes to the GoldSrc parser.
  if (buffer[4] == kInfoReplyType) {
    if (ParseInfoReply(buffer, length, reply) != 0) return -3;
  } else if (ParseGoldSrcInfoReply(buffer, length, reply) != 0) {
    return -3;
  }
  // The server's later split replies come in the form its info reply shows.
  if (reply.goldSrc || reply.protocol == kGoldSrcProtocol) RememberGoldSrc(sender);
  if (SplitWithoutSize(reply.protocol, reply.appId)) RememberSplitWithoutSize(sender);
  // Join connects to the game port, which only the information reply tells.
  reply.address = DottedText(sender);
  // Converted to host byte order.
  reply.port = ntohs(sender.sin_port);
  reply.pingMs = pingMs;
  info = std::move(reply);
  return 0;
}
