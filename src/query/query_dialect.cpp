/*
 * Builds today's request datagrams and reads the challenge reply. It keeps one process-wide,
 * mutex-guarded table of what each server address and port has shown, and writes an optional trace
 * line for each datagram. The table is a least-recently-stored list plus a hash map whose entries
 * hold their own list position. A store therefore moves its key to the back, and an insert past
 * kRememberedServers drops the front.
 */
#include "query/query_dialect.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "util/dotted_address.h"

namespace {

std::uint64_t Key(const sockaddr_in& server) {
  // The address and port stay in network byte order; the 32-bit address shifted past the 16-bit
  // port gives each pair its own key.
  return static_cast<std::uint64_t>(server.sin_addr.s_addr) << 16 | server.sin_port;
}

// Least recently stored first.
struct Memory {
  std::mutex mutex;
  std::list<std::uint64_t> order;
  std::unordered_map<std::uint64_t, std::pair<ServerMemory, std::list<std::uint64_t>::iterator>> servers;

  ServerMemory& Entry(std::uint64_t key) {
    auto found = servers.find(key);
    if (found != servers.end()) {
      // splice moves the node without invalidating the iterator kept in the map.
      order.splice(order.end(), order, found->second.second);
      return found->second.first;
    }
    if (servers.size() >= kRememberedServers) {
      servers.erase(order.front());
      order.pop_front();
    }
    order.push_back(key);
    // The map keeps the iterator of the new back node, so a later store can move it.
    return servers.emplace(key, std::make_pair(ServerMemory{}, std::prev(order.end()))).first->second.first;
  }
};

Memory& TheMemory() {
  static Memory memory;
  return memory;
}

// Changes what is remembered of server, under the memory's lock.
template <typename Change>
void Remember(const sockaddr_in& server, Change change) {
  Memory& m = TheMemory();
  std::lock_guard<std::mutex> lock(m.mutex);
  change(m.Entry(Key(server)));
}

std::mutex traceMutex;
QueryTrace theTrace;

}  // namespace

std::vector<unsigned char> ModernRequest(unsigned char request, const std::optional<Challenge>& challenge) {
  std::vector<unsigned char> bytes;
  // Four header bytes, the type, "Source Engine Query" with its terminator (20 bytes) and a 4-byte
  // challenge come to 29.
  bytes.reserve(29);
  bytes.insert(bytes.end(), 4, 0xFF);
  bytes.push_back(request);
  if (request == 'T') {
    static const char kQuery[] = "Source Engine Query";
    bytes.insert(bytes.end(), kQuery, kQuery + sizeof kQuery);  // with its terminator
    if (challenge) bytes.insert(bytes.end(), challenge->begin(), challenge->end());
  } else if (challenge) {
    bytes.insert(bytes.end(), challenge->begin(), challenge->end());
  } else {
    bytes.insert(bytes.end(), 4, 0xFF);
  }
  return bytes;
}

std::optional<Challenge> ChallengeInReply(const unsigned char* datagram, std::size_t length) {
  if (length < 9 || datagram[0] != 0xFF || datagram[1] != 0xFF || datagram[2] != 0xFF ||
      datagram[3] != 0xFF || datagram[4] != kChallengeReplyType) {
    return std::nullopt;
  }
  return Challenge{datagram[5], datagram[6], datagram[7], datagram[8]};
}

ServerMemory RecallServer(const sockaddr_in& server) {
  Memory& m = TheMemory();
  std::lock_guard<std::mutex> lock(m.mutex);
  const auto found = m.servers.find(Key(server));
  // A lookup only reads: it returns a copy, a default one when the server is unknown, and does not
  // move the entry in the order.
  return found == m.servers.end() ? ServerMemory{} : found->second.first;
}

void RememberChallenge(const sockaddr_in& server, const Challenge& challenge) {
  Remember(server, [&](ServerMemory& entry) { entry.challenge = challenge; });
}

void RememberGoldSrc(const sockaddr_in& server) {
  Remember(server, [](ServerMemory& entry) { entry.goldSrc = true; });
}


void RememberSplitWithoutSize(const sockaddr_in& server) {
  Remember(server, [](ServerMemory& entry) { entry.splitWithoutSize = true; });
}

void ForgetAllServers() {
  Memory& m = TheMemory();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.servers.clear();
  m.order.clear();
}

void SetQueryTrace(QueryTrace trace) {
  std::lock_guard<std::mutex> lock(traceMutex);
  theTrace = std::move(trace);
}

bool QueryTraceOn() {
  std::lock_guard<std::mutex> lock(traceMutex);
  return static_cast<bool>(theTrace);
}

void TraceDatagram(const char* what, const sockaddr_in& peer, const unsigned char* data, std::size_t length) {
  // theTrace runs with traceMutex held, so it must not call SetQueryTrace, QueryTraceOn or
  // TraceDatagram.
  std::lock_guard<std::mutex> lock(traceMutex);
  if (!theTrace) return;
  const std::string address = DottedText(peer);
  // The first bytes say what the datagram is: header, type and, for a challenge, its value.
  std::string head;
  // At most nine bytes are shown: a 9-byte 'A' reply appears whole, and longer datagrams get "
  // ..." after them.
  for (std::size_t i = 0; i < length && i < 9; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, i == 0 ? "%02x" : " %02x", data[i]);
    head += hex;
  }
  char line[160];
  // snprintf cuts a line longer than the buffer instead of writing past it.
  std::snprintf(line, sizeof line, "%s %s:%d %zu bytes: %s%s", what, address.c_str(), ntohs(peer.sin_port), length,
                head.c_str(), length > 9 ? " ..." : "");
  theTrace(line);
}
