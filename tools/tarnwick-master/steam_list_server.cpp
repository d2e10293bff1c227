/*
 * Serves the Steam list protocol on one UDP socket in turns that the caller drives. Serve reads up
 * to 64 datagrams, parses each request and filter, charges the reply budget and queues a pending
 * page. Continue drops pages past their lifetime, then shares a fixed amount of work among the
 * queued pages in turn, sized by each filter's weight, and sends a page once its listing is done.
 * Each drop is counted in metrics and passed to LogSummary, whose Note decides whether a line is
 * logged. The socket is non-blocking, so Serve returns as soon as nothing is waiting.
 */
#include "tools/tarnwick-master/steam_list_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/tarnwick-master/socket_address.h"
#include "util/dotted_address.h"

namespace {

// Datagrams read per call.
constexpr int kRequestsPerTurn = 64;
// Larger than any real request (a filter is a few dozen bytes); it also
// bounds the filter's text.
constexpr std::size_t kMaxRequest = 2048;
const LogSummary::Kind kOverLimit{"dropped", "Steam list requests over the per-address limit"};
const LogSummary::Kind kOverall{"dropped", "Steam list requests over the overall reply budget"};
const LogSummary::Kind kMalformed{"dropped", "malformed Steam list requests"};
// RefusedKind indexes these entries in the order of the Refusal values after kNone.
const LogSummary::Kind kRefusedFilters[] = {
    {"dropped", "Steam list requests (" + RefusalText(SteamFilter::Refusal::kTooManyConditions) + ")"},
    {"dropped", "Steam list requests (" + RefusalText(SteamFilter::Refusal::kPatternTooLong) + ")"},
    {"dropped", "Steam list requests (" + RefusalText(SteamFilter::Refusal::kMalformed) + ")"},
};
const LogSummary::Kind kPendingFull{"dropped", "Steam list requests (pending pages full)"};
const LogSummary::Kind kPageExpired{"dropped", "Steam list pages not built in time"};
// The least share of a turn a page waiting gets, so that with many waiting
// each still moves on (one server at least, whatever its filter).
constexpr std::size_t kMinShare = 1024;

// Any value not named, kNone included, logs as malformed.
const LogSummary::Kind& RefusedKind(SteamFilter::Refusal refusal) {
  switch (refusal) {
    case SteamFilter::Refusal::kTooManyConditions: return kRefusedFilters[0];
    case SteamFilter::Refusal::kPatternTooLong: return kRefusedFilters[1];
    default: return kRefusedFilters[2];
  }
}

}  // namespace

SteamListServer::SteamListServer(SteamListOptions options, LogSummary& summary, MasterMetrics& metrics)
    : options_(std::move(options)),
      summary_(summary),
      metrics_(metrics),
      budget_(ReplyBudgetOptions{options_.repliesPerMinute, options_.repliesPerSecond, options_.trackedAddresses},
              Clock::now()) {}

bool SteamListServer::Open(std::string& error) {
  auto bound = BindAddress(options_.bind, options_.port, error);
  if (!bound) return false;
  sockaddr_in address = *bound;
  // Non-blocking, so recvfrom reports EAGAIN instead of waiting when no datagram is queued.
  socket_ = UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  socklen_t length = sizeof address;
  // getsockname reads back the port actually bound, which differs from options_.port when that is
  // 0 and the system picks one.
  if (!socket_.Valid() || ::bind(socket_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(socket_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    error = "cannot serve the Steam list protocol on " + options_.bind + ":" + std::to_string(options_.port) + ": " +
            std::strerror(errno);
    return false;
  }
  port_ = ntohs(address.sin_port);
  return true;
}

bool SteamListServer::TakeReply(const sockaddr_in& peer, Clock::time_point now) {
  // The budget keys addresses in host byte order.
  switch (budget_.Take(ntohl(peer.sin_addr.s_addr), now)) {
    case ReplyBudget::Verdict::kAllowed:
      return true;
    case ReplyBudget::Verdict::kOverAddress: {
      metrics_.CountSteamDropped(MasterMetrics::SteamDrop::kPerAddress);
      const std::string host = DottedText(peer);
      if (summary_.Note(kOverLimit, host, now)) {
        LogLine("dropped a Steam list request from " + host + ": over " + std::to_string(options_.repliesPerMinute) +
                " a minute");
      }
      return false;
    }
    case ReplyBudget::Verdict::kOverall: {
      metrics_.CountSteamDropped(MasterMetrics::SteamDrop::kOverall);
      // Keyed by no address: forged sources would each get a line otherwise.
      if (summary_.Note(kOverall, "all addresses", now)) {
        LogLine("dropped Steam list requests: over " + std::to_string(options_.repliesPerSecond) +
                " replies a second in all");
      }
      return false;
    }
  }
  return false;
}

void SteamListServer::Serve(Clock::time_point now) {
  for (int turn = 0; turn < kRequestsPerTurn; ++turn) {
    unsigned char request[kMaxRequest];
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    // With MSG_TRUNC, recvfrom returns a datagram's full length even when it is longer than the
    // buffer, so an oversized request is caught below and dropped rather than read cut short.
    const ssize_t got = ::recvfrom(socket_.Get(), request, sizeof request, MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (got < 0) {
      // An interrupted read still uses up one of the 64 turns.
      if (errno == EINTR) continue;
      return;  // EAGAIN: all answered
    }
    SteamRequest parsed;
    if (static_cast<std::size_t>(got) > sizeof request ||
        !ReadSteamRequest(request, static_cast<std::size_t>(got), parsed)) {
      metrics_.CountSteamDropped(MasterMetrics::SteamDrop::kMalformed);
      const std::string host = DottedText(peer);
      if (summary_.Note(kMalformed, host, now)) LogLine("dropped a malformed Steam list request from " + host);
      continue;
    }
    SteamFilter::Refusal refusal = SteamFilter::Refusal::kNone;
    auto filter = SteamFilter::Read(parsed.filter, refusal);
    if (!filter) {
      metrics_.CountSteamDropped(MasterMetrics::SteamDrop::kFilterRefused);
      const std::string host = DottedText(peer);
      if (summary_.Note(RefusedKind(refusal), host, now)) {
        LogLine("dropped a Steam list request from " + host + ": " + RefusalText(refusal));
      }
      continue;
    }
    // When full, a request makes room only by the costliest page waiting, and
    // only when its own filter costs less: costly filters, forged or not,
    // cannot keep the queue from cheap ones, which are quickly done.
    auto victim = pending_.end();
    // For example, with the queue full and pages of weights 3, 67 and 5, a request of weight 3
    // evicts the 67 page, while a request of weight 67 or more is dropped.
    if (pending_.size() >= options_.pendingPages) {
      victim = std::max_element(pending_.begin(), pending_.end(), [](const PendingPage& a, const PendingPage& b) {
        return a.filter.Weight() < b.filter.Weight();
      });
      // max_element returns end only when pending_ is empty, which happens here only when
      // pendingPages is 0.
      if (victim == pending_.end() || victim->filter.Weight() <= filter->Weight()) {
        NotePendingFull(now);
        continue;
      }
    }
    // The budget is charged only once there is room, and before the victim is removed, so a
    // request the budget refuses leaves the queue as it was.
    if (!TakeReply(peer, now)) continue;
    if (victim != pending_.end()) {
      // The evicted page never gets a reply and is counted as a pending-full drop.
      pending_.erase(victim);
      NotePendingFull(now);
    }
    // accepted is now, and DropExpired measures pageLifetime from it.
    pending_.push_back(PendingPage{peer, std::move(*filter), SteamPageProgress(parsed.seed), now});
  }
}

void SteamListServer::NotePendingFull(Clock::time_point now) {
  metrics_.CountSteamDropped(MasterMetrics::SteamDrop::kPendingFull);
  // Keyed by no address: forged sources would each get a line otherwise.
  if (summary_.Note(kPendingFull, "all addresses", now)) {
    LogLine("dropped Steam list requests: pending pages full (" + std::to_string(options_.pendingPages) + ")");
  }
}

void SteamListServer::DropExpired(Clock::time_point now) {
  std::size_t dropped = 0;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (now - it->accepted >= options_.pageLifetime) {
      it = pending_.erase(it);
      ++dropped;
    } else {
      ++it;
    }
  }
  // Each page is counted, but at most one log line is considered per call.
  for (std::size_t i = 0; i < dropped; ++i) metrics_.CountSteamDropped(MasterMetrics::SteamDrop::kPageExpired);
  if (dropped > 0 && summary_.Note(kPageExpired, "all addresses", now)) {
    LogLine("dropped Steam list pages not built within " + std::to_string(options_.pageLifetime.count()) + " ms");
  }
}

void SteamListServer::Continue(Clock::time_point now) {
  DropExpired(now);
  std::size_t budget = options_.workPerTurn;
  // In turn, each a share of what is left; a page not done goes to the back.
  while (!pending_.empty() && budget > 0) {
    PendingPage page = std::move(pending_.front());
    pending_.pop_front();
    const std::size_t weight = page.filter.Weight();
    // For example, workPerTurn 10000 with 4 pages waiting gives 2500 each, while with 20 waiting
    // the 500 is raised to kMinShare 1024. Taking min with budget keeps a late page from getting
    // more than is left.
    const std::size_t share = std::min(budget, std::max(kMinShare, options_.workPerTurn / (pending_.size() + 1)));
    // A filter of weight 7 with a share of 1024 may go through 146 servers; a weight above the
    // share still gets 1.
    const std::size_t servers = std::max<std::size_t>(1, share / weight);
    std::size_t left = servers;
    listing_.Continue(page.progress, page.filter, left);
    // left comes back lowered by the servers gone through, and only those are charged; min keeps
    // budget from wrapping below zero when the one-server floor cost more than remained.
    budget -= std::min(budget, (servers - left) * weight);
    if (page.progress.done) {
      Send(page);
    } else {
      pending_.push_back(std::move(page));
    }
  }
}

void SteamListServer::Send(const PendingPage& page) {
  const std::vector<unsigned char> reply = EncodeSteamReply(page.progress.page);
  // A full socket buffer drops the reply; the client asks again.
  if (::sendto(socket_.Get(), reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&page.peer),
               sizeof page.peer) >= 0) {
    // Only replies the socket accepted are counted.
    metrics_.CountSteamReply();
  }
}
