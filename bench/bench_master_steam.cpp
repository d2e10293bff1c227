// tarnwick-master answering the Steam list protocol for a large list with the
// per-address limit off: one client paging the whole list, many clients
// paging it at once, and a filtered request, next to the same list through
// the master's TCP protocol and next to a bare UDP responder here that sends
// the same pages from memory (the floor of a request and its reply on this
// machine).
//
// Then, apart: 500 seeded servers that no check has asked yet, 480 of them
// answering (tarnwick-sim): the time from the master's start until a
// \gamedir\ listing holds every live one (goal: 5 s).
//
// bench-master-steam [--servers N] [--clients N] [--runs N]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench/bench_master_support.h"
#include "master/master_exchanges.h"
#include "master/steam_protocol.h"
#include "tools/tarnwick-master/master_process.h"
#include "tools/tarnwick-sim/sim_process.h"
#include "support/loopback.h"
#include "util/unique_fd.h"

namespace {

using bench_master::Clock;
using bench_master::MakeServers;
using bench_master::CountingList;
using bench_master::Milliseconds;
using bench_master::QuietStatus;
using bench_master::Seconds;

// A reply lost on the way (a full socket buffer drops datagrams) is asked for
// again after this.
constexpr auto kRetryAfter = std::chrono::milliseconds(500);
// A whole listing that takes longer than this has gone wrong.
constexpr auto kGiveUpAfter = std::chrono::seconds(60);
// A lone listing is a few milliseconds: its median is of this many per run.
constexpr int kLoneRepeats = 5;
// Filtered requests per timed set: each is one page, too short to time alone.
constexpr int kFilteredRequests = 200;
// Nothing in the list has facts with re-checks off, so this matches nothing.
constexpr char kFilter[] = "\\gamedir\\hl2mp";

int Fail(const std::string& why) {
  std::fprintf(stderr, "bench-master-steam: %s\n", why.c_str());
  return 1;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

UniqueFd UdpSocket() { return UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)); }

// The floor: answers each request with its page, encoded beforehand, and
// does nothing else.
class FloorResponder {
 public:
  explicit FloorResponder(const std::vector<SteamAddress>& servers) {
    SteamAddress seed;  // 0.0.0.0:0 asks for the first page
    std::size_t next = 0;
    for (;;) {
      std::vector<SteamAddress> page;
      while (next < servers.size() && page.size() < kSteamRecordsPerReply) page.push_back(servers[next++]);
      const bool ends = page.size() < kSteamRecordsPerReply;
      if (ends) page.push_back(SteamAddress{});
      pages_[seed.Key()] = EncodeSteamReply(page);
      if (ends) break;
      seed = page.back();
    }
  }
  FloorResponder(const FloorResponder&) = delete;
  FloorResponder& operator=(const FloorResponder&) = delete;
  ~FloorResponder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  bool Start() {
    socket_ = UdpSocket();
    sockaddr_in address = LoopbackAddress(0);
    socklen_t length = sizeof address;
    if (!socket_.Valid() || ::bind(socket_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return false;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  int Port() const { return port_; }

 private:
  void Run() {
    while (!stop_) {
      pollfd ready{socket_.Get(), POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      for (;;) {
        unsigned char request[2048];
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        const ssize_t got = ::recvfrom(socket_.Get(), request, sizeof request, 0,
                                       reinterpret_cast<sockaddr*>(&peer), &peerLength);
        if (got < 0) break;
        SteamRequest parsed;
        if (!ReadSteamRequest(request, static_cast<std::size_t>(got), parsed)) continue;
        const auto page = pages_.find(parsed.seed.Key());
        if (page == pages_.end()) continue;
        (void)::sendto(socket_.Get(), page->second.data(), page->second.size(), 0,
                       reinterpret_cast<const sockaddr*>(&peer), peerLength);
      }
    }
  }

  std::unordered_map<std::uint64_t, std::vector<unsigned char>> pages_;
  UniqueFd socket_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// One client paging a whole list: a request in flight at a time, its seed
// the last record of the reply before.
struct Lister {
  UniqueFd socket;
  SteamAddress seed;
  Clock::time_point started;
  Clock::time_point sent;
  Clock::duration took{0};
  int pages = 0;
  int retries = 0;
  int stale = 0;  // a reply to a request already answered (asked again too early)
  bool done = false;
  std::string fault;
  std::vector<std::uint64_t> keys;  // every record, in reply order
};

void Ask(Lister& lister, const std::string& filter, Clock::time_point now) {
  SteamRequest request;
  request.seed = lister.seed;
  request.filter = filter;
  const std::vector<unsigned char> bytes = EncodeSteamRequest(request);
  lister.sent = now;
  // A send that fails is one more lost datagram: the retry covers it.
  (void)::send(lister.socket.Get(), bytes.data(), bytes.size(), 0);
}

void Take(Lister& lister, const unsigned char* data, std::size_t length, const std::string& filter) {
  SteamReply reply;
  const SteamReplyStatus status = ReadSteamReply(data, length, reply);
  if (status != SteamReplyStatus::kOk) {
    lister.fault = "unreadable reply (status " + std::to_string(static_cast<int>(status)) + ") after seed " +
                   lister.seed.Text();
    return;
  }
  // Replies come in address order, so one beginning at or before the seed
  // answers an earlier request.
  if (!lister.seed.IsEnd() && !reply.servers.empty() && !(lister.seed < reply.servers.front())) {
    ++lister.stale;
    return;
  }
  ++lister.pages;
  for (const SteamAddress& server : reply.servers) lister.keys.push_back(server.Key());
  const auto now = Clock::now();
  if (reply.ended) {
    lister.done = true;
    lister.took = now - lister.started;
    return;
  }
  lister.seed = reply.last;
  Ask(lister, filter, now);
}

// `clients` sockets connected to the master on port; a fault on a lister
// whose socket could not be made.
std::vector<Lister> Listers(int port, int clients) {
  std::vector<Lister> listers(static_cast<std::size_t>(clients));
  const sockaddr_in master = LoopbackAddress(port);
  for (Lister& lister : listers) {
    lister.socket = UdpSocket();
    if (!lister.socket.Valid() ||
        ::connect(lister.socket.Get(), reinterpret_cast<const sockaddr*>(&master), sizeof master) != 0) {
      lister.fault = "no socket";
    }
  }
  return listers;
}

// Every lister pages the whole list at once, from one poll loop, and ends
// done or with its fault set. Returns the wall time.
Clock::duration PageAll(std::vector<Lister>& listers, const std::string& filter) {
  const auto start = Clock::now();
  for (Lister& lister : listers) {
    if (!lister.fault.empty()) continue;
    // Late replies to an earlier listing on this socket are no part of this one.
    unsigned char late[4096];
    while (::recv(lister.socket.Get(), late, sizeof late, 0) >= 0) {
    }
    lister.seed = SteamAddress{};
    lister.took = Clock::duration{0};
    lister.pages = lister.retries = lister.stale = 0;
    lister.done = false;
    lister.keys.clear();
    lister.started = start;
    Ask(lister, filter, start);
  }
  std::vector<pollfd> ready;
  std::vector<Lister*> waiting;
  for (;;) {
    ready.clear();
    waiting.clear();
    const auto now = Clock::now();
    auto wake = now + kRetryAfter;
    for (Lister& lister : listers) {
      if (lister.done || !lister.fault.empty()) continue;
      if (now - lister.started > kGiveUpAfter) {
        lister.fault = "gave up after " + std::to_string(lister.pages) + " pages";
        continue;
      }
      if (now - lister.sent >= kRetryAfter) {
        ++lister.retries;
        Ask(lister, filter, now);
      }
      wake = std::min(wake, lister.sent + kRetryAfter);
      ready.push_back(pollfd{lister.socket.Get(), POLLIN, 0});
      waiting.push_back(&lister);
    }
    if (waiting.empty()) break;
    const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1;
    if (::poll(ready.data(), ready.size(), static_cast<int>(timeout)) <= 0) continue;
    for (std::size_t i = 0; i < ready.size(); ++i) {
      if (ready[i].revents == 0) continue;
      Lister& lister = *waiting[i];
      while (!lister.done && lister.fault.empty()) {
        unsigned char reply[4096];
        const ssize_t got = ::recv(lister.socket.Get(), reply, sizeof reply, 0);
        if (got < 0) {
          // Nothing on the port gives ECONNREFUSED on a connected socket.
          if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            lister.fault = std::string("receive failed: ") + std::strerror(errno);
          }
          break;
        }
        Take(lister, reply, static_cast<std::size_t>(got), filter);
      }
    }
  }
  return Clock::now() - start;
}

// Empty when every lister got exactly `expected`, in order; otherwise what went wrong.
std::string Check(const std::vector<Lister>& listers, const std::vector<std::uint64_t>& expected) {
  for (std::size_t i = 0; i < listers.size(); ++i) {
    const Lister& lister = listers[i];
    const std::string who = "client " + std::to_string(i + 1) + ": ";
    if (!lister.fault.empty()) return who + lister.fault;
    if (lister.keys == expected) continue;
    std::vector<std::uint64_t> got = lister.keys;
    const bool ordered = std::is_sorted(got.begin(), got.end());
    std::sort(got.begin(), got.end());
    const auto repeated = got.size() - static_cast<std::size_t>(std::unique(got.begin(), got.end()) - got.begin());
    got.erase(std::unique(got.begin(), got.end()), got.end());
    std::vector<std::uint64_t> missing;
    std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(), std::back_inserter(missing));
    std::vector<std::uint64_t> extra;
    std::set_difference(got.begin(), got.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    return who + std::to_string(lister.keys.size()) + " records for " + std::to_string(expected.size()) + ": " +
           std::to_string(missing.size()) + " missing, " + std::to_string(repeated) + " repeated, " +
           std::to_string(extra.size()) + " not in the list" + (ordered ? "" : ", out of order");
  }
  return {};
}

struct Figures {
  double wallMs = 0;
  double slowestMs = 0;
  int replies = 0;  // pages taken, stale ones left out
  int pages = 0;    // of one client
  int retries = 0;
  int stale = 0;
  double PerSecond() const { return wallMs > 0 ? replies / (wallMs / 1000.0) : 0; }
};

// `clients` listings from port at once, each checked. Empty `fault` when
// every one was whole.
Figures Round(int port, int clients, const std::vector<std::uint64_t>& expected, std::string& fault) {
  std::vector<Lister> listers = Listers(port, clients);
  const Clock::duration wall = PageAll(listers, "");
  fault = Check(listers, expected);
  Figures figures;
  figures.wallMs = Milliseconds(wall);
  figures.pages = listers.front().pages;
  for (const Lister& lister : listers) {
    figures.slowestMs = std::max(figures.slowestMs, Milliseconds(lister.took));
    figures.replies += lister.pages;
    figures.retries += lister.retries;
    figures.stale += lister.stale;
  }
  return figures;
}

// The round of median wall time, with the retries of every round: a lost
// reply anywhere counts.
Figures MedianRound(std::vector<Figures> rounds) {
  std::sort(rounds.begin(), rounds.end(), [](const Figures& a, const Figures& b) { return a.wallMs < b.wallMs; });
  Figures median = rounds[rounds.size() / 2];
  median.retries = 0;
  median.stale = 0;
  for (const Figures& round : rounds) {
    median.retries += round.retries;
    median.stale += round.stale;
  }
  return median;
}

// The same list through the master's TCP protocol (#GETSERVERS#, each record
// paced by #OK#), the client's own exchange; milliseconds, or -1.
double TcpListing(int port, int records) {
  auto link = MasterLink::Create(MasterEndpoint{"127.0.0.1", port});
  QuietStatus status;
  if (RunReconnect(*link, status) != ReconnectOutcome::kReplaced) return -1;
  CountingList list;
  const auto start = Clock::now();
  const bool done = RunListDownload(*link, list) == DownloadOutcome::kDone;
  const auto took = Clock::now() - start;
  link->Shutdown(std::chrono::seconds(1));
  return done && list.records == records ? Milliseconds(took) : -1;
}

// Every figure, printed; empty, or what went wrong.
std::string Measure(const MasterProcess& master, const FloorResponder& floor, const std::vector<SteamAddress>& servers,
                    const std::vector<std::uint64_t>& expected, int clients, int runs) {
  const int count = static_cast<int>(servers.size());
  std::string fault;
  // Ours and the floor take turns, so that both meet the same load from
  // elsewhere on the machine.
  std::vector<Figures> lone[2];
  std::vector<Figures> crowd[2];
  const int ports[2] = {master.SteamPort(), floor.Port()};
  const char* names[2] = {"tarnwick-master", "floor"};
  for (int run = 0; run < runs * kLoneRepeats; ++run) {
    for (int side = 0; side < 2; ++side) {
      lone[side].push_back(Round(ports[side], 1, expected, fault));
      if (!fault.empty()) return std::string(names[side]) + ", one client: " + fault;
    }
  }
  for (int run = 0; run < runs; ++run) {
    for (int side = 0; side < 2; ++side) {
      crowd[side].push_back(Round(ports[side], clients, expected, fault));
      if (!fault.empty()) return std::string(names[side]) + ", " + std::to_string(clients) + " clients: " + fault;
    }
  }
  const Figures one = MedianRound(lone[0]);
  const Figures oneFloor = MedianRound(lone[1]);
  const Figures many = MedianRound(crowd[0]);
  const Figures manyFloor = MedianRound(crowd[1]);

  // Filtered: one request scans the whole list and gets the end record alone.
  std::vector<double> filteredUs;
  int filteredRetries = 0;
  std::vector<Lister> filtered = Listers(master.SteamPort(), 1);
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    for (int n = 0; n < kFilteredRequests; ++n) {
      PageAll(filtered, kFilter);
      fault = Check(filtered, {});
      if (fault.empty() && filtered.front().pages != 1) fault = "took more than one reply";
      if (!fault.empty()) return std::string("filter ") + kFilter + ": " + fault;
      filteredRetries += filtered.front().retries;
    }
    filteredUs.push_back(1000.0 * Milliseconds(Clock::now() - start) / kFilteredRequests);
  }

  std::vector<double> tcpMs;
  for (int run = 0; run < runs; ++run) {
    tcpMs.push_back(TcpListing(master.Port(), count));
    if (tcpMs.back() < 0) return "the TCP list download did not end with every record";
  }

  const double unfilteredUs = 1000.0 * one.wallMs / one.pages;
  const double tcp = Median(tcpMs);
  std::printf("tarnwick-master, Steam list protocol, %d servers, no per-address limit; medians of %d lone listings,\n"
              "%d of %d clients at once, %d TCP downloads, %d sets of %d filtered requests\n",
              count, runs * kLoneRepeats, runs, clients, runs, runs, kFilteredRequests);
  std::printf("  one client:  %d replies (fewest possible %zu), %.2f ms, %.0f replies/s\n", one.pages,
              servers.size() / kSteamRecordsPerReply + 1, one.wallMs, one.PerSecond());
  std::printf("    floor (bare UDP responder, same pages): %.2f ms, %.0f replies/s; ratio floor/ours %.2f\n",
              oneFloor.wallMs, oneFloor.PerSecond(), oneFloor.PerSecond() / one.PerSecond());
  std::printf("  %d clients at once: %d replies, wall %.2f ms, %.0f replies/s in all, slowest client %.2f ms\n",
              clients, many.replies, many.wallMs, many.PerSecond(), many.slowestMs);
  std::printf("    floor: wall %.2f ms, %.0f replies/s, slowest client %.2f ms; ratio floor/ours %.2f\n",
              manyFloor.wallMs, manyFloor.PerSecond(), manyFloor.slowestMs, manyFloor.PerSecond() / many.PerSecond());
  std::printf("    lost replies asked again after %lld ms, all runs: ours %d (%d late replies ignored), "
              "floor %d (%d)\n",
              static_cast<long long>(kRetryAfter.count()), one.retries + many.retries, one.stale + many.stale,
              oneFloor.retries + manyFloor.retries, oneFloor.stale + manyFloor.stale);
  std::printf("  same list over TCP (#GETSERVERS#, each record paced by #OK#), one client: %.2f ms;\n"
              "    ratio TCP/Steam for the whole list %.1f\n",
              tcp, tcp / one.wallMs);
  std::printf("  filter %s: empty list (no server has facts with re-checks off), one reply after a scan of all %d:\n"
              "    %.1f us per request against %.1f us per unfiltered reply, ratio %.1f (%d retries)\n",
              kFilter, count, Median(filteredUs), unfilteredUs, Median(filteredUs) / unfilteredUs, filteredRetries);
  return {};
}

}  // namespace

// Seconds from the start of a master seeded with `live` answering servers and
// `silent` ones until a \gamedir\hl2mp listing holds all the live ones; a
// fault when it never does within a minute.
double FreshFill(const std::string& dir, int live, int silent, std::string& fault) {
  std::string servers;
  for (int i = 0; i < live; ++i) {
    servers += "[server]\nname = Fresh " + std::to_string(i) +
               "\nmap = dm_lockdown\ndialect = today\nmax_players = 16\nplayers = 1\n\n";
  }
  SimProcess sim;
  if (!sim.StartWithFile(TARNWICK_SIM_BIN, servers)) {
    fault = sim.Error();
    return 0;
  }
  {
    std::ofstream seed(dir + "/fresh.txt");
    for (int i = 0; i < silent; ++i) seed << "127.0.0.1:" << 21000 + i << '\n';
    for (const SimProcess::Server& server : sim.Servers()) seed << "127.0.0.1:" << server.port << '\n';
  }
  const auto start = Clock::now();
  MasterProcess master;
  if (!master.Start(TARNWICK_MASTER_BIN, {"--port", "0", "--db", dir + "/fresh.db", "--seed", dir + "/fresh.txt",
                                          "--steam-port", "0", "--steam-limit", "0"})) {
    fault = master.Error();
    return 0;
  }
  std::vector<Lister> listers = Listers(master.SteamPort(), 1);
  double seconds = -1;
  while (Clock::now() - start < std::chrono::minutes(1)) {
    PageAll(listers, kFilter);
    if (!listers.front().fault.empty()) {
      fault = listers.front().fault;
      break;
    }
    if (listers.front().keys.size() >= static_cast<std::size_t>(live)) {
      seconds = bench_master::Seconds(Clock::now() - start);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (seconds < 0 && fault.empty()) fault = "the live servers were not all listed within a minute";
  master.Stop();
  for (const char* name : {"/fresh.txt", "/fresh.db", "/fresh.db-wal", "/fresh.db-shm"}) std::remove((dir + name).c_str());
  return seconds;
}

int main(int argc, char** argv) {
  int count = 10000;
  int clients = 50;
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (arg == "--servers" && value > 0 && value <= 200000) {
      count = value;
    } else if (arg == "--clients" && value > 0 && value <= 500) {
      clients = value;
    } else if (arg == "--runs" && value > 0 && value <= 21) {
      runs = value;
    } else {
      return Fail("usage: bench-master-steam [--servers N] [--clients N] [--runs N]");
    }
  }
  bench_master::RaiseDescriptorLimit();

  const std::vector<SteamAddress> servers = MakeServers(count);
  std::vector<std::uint64_t> expected;
  for (const SteamAddress& server : servers) expected.push_back(server.Key());

  char folder[] = "/tmp/bench-master-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return Fail("no temporary folder");
  const std::string dir = folder;
  {
    // Written out of order, the same way each run: the master sorts.
    std::vector<SteamAddress> shuffled = servers;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(42));
    std::ofstream seed(dir + "/seed.txt");
    for (const SteamAddress& server : shuffled) seed << server.Text() << '\n';
  }
  auto cleanUp = [&dir] {
    for (const char* name : {"/seed.txt", "/master.db", "/master.db-wal", "/master.db-shm"}) {
      std::remove((dir + name).c_str());
    }
    ::rmdir(dir.c_str());
  };

  MasterProcess master;
  if (!master.Start(TARNWICK_MASTER_BIN, {"--port", "0", "--db", dir + "/master.db", "--seed", dir + "/seed.txt",
                                          "--steam-port", "0", "--steam-limit", "0", "--steam-replies-per-second",
                                          "0", "--recheck-seconds", "0"},
                    std::chrono::seconds(60))) {
    cleanUp();
    return Fail(master.Error());
  }
  const std::string listed = ", " + std::to_string(count) + " servers listed";
  if (!master.WaitForLog(listed, std::chrono::seconds(1)) || master.SteamPort() <= 0) {
    cleanUp();
    return Fail("tarnwick-master did not list the " + std::to_string(count) + " seeded servers on a Steam port");
  }
  FloorResponder floor(servers);
  if (!floor.Start()) {
    cleanUp();
    return Fail("no socket for the floor responder");
  }

  std::string fault = Measure(master, floor, servers, expected, clients, runs);
  const int status = master.Stop();
  if (fault.empty()) {
    constexpr int kLive = 480;
    const double seconds = FreshFill(dir, kLive, 500 - kLive, fault);
    if (fault.empty()) {
      std::printf("\n500 seeded servers never checked, %d answering: all %d listed under \\gamedir\\hl2mp %.2f s "
                  "after the master's start (goal 5 s)\n",
                  kLive, kLive, seconds);
    }
  }
  cleanUp();
  if (!fault.empty()) return Fail(fault);
  if (status != 0) return Fail("tarnwick-master ended with status " + std::to_string(status));
  return 0;
}
