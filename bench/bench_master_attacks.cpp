// tarnwick-master under the attacks an open master meets, each next to the
// same honest load alone: honest list downloads per second and the slowest,
// while (1) 600 connections on 100 addresses drip one byte every 20 s into an
// unfinished message, (2) 40 addresses flood #ADDSERVER#, each naming a
// server that never answers, and (3) 200 connections on 25 addresses ask
// for the list again and again and never read. The bar: each attack leaves
// at least half the honest rate, and no honest download fails.
//
// Then the Steam list side, over 100,000 listed servers with facts: one
// address sends the costliest filter allowed at its per-address limit and
// 10,000 forged sources send one request each, while honest TCP clients
// #PING# the master. The bar: the 99th-percentile ping stays within 50 ms and
// the Steam replies within the overall budget. What one turn of that filter
// costs is measured here too, in process, on the same list.
//
// bench-master-attacks [--seconds N] [--records N] [--master PATH]
//                      [--steam-servers N] [--steam-replies-per-second N]
// (--master: another build of tarnwick-master, to set an older one beside this)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "bench/bench_master_support.h"
#include "bench/bench_quantile.h"
#include "master/master_protocol.h"
#include "tools/tarnwick-master/master_process.h"
#include "tools/tarnwick-master/server_store.h"
#include "tools/tarnwick-master/steam_list_server.h"
#include "tools/tarnwick-master/steam_listing.h"
#include "tools/tarnwick-sim/sim_process.h"
#include "util/unique_fd.h"

namespace {

using namespace bench_master;

constexpr int kHonestClients = 4;
// Bounds on every attack loop, whatever the clock says.
constexpr long kMaxAttackSends = 50'000'000;
constexpr int kMaxReconnects = 200'000;

// A connection to the master from a loopback address of our choosing, so
// that one machine plays many; blocking connect with a time-out, then non-blocking.
UniqueFd ConnectFrom(const std::string& from, int port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in source{};
  source.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const timeval wait{0, 500000};
  ::setsockopt(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
      ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    return UniqueFd();
  }
  ::fcntl(fd.Get(), F_SETFL, O_NONBLOCK);
  return fd;
}

bool SendAll(int fd, const std::string& bytes) {
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(bytes.size());
}

// True when the master has closed fd (or it failed); replies are read and dropped.
bool Closed(int fd) {
  char sink[4096];
  for (;;) {
    const ssize_t got = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
    if (got > 0) continue;
    return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
  }
}

std::string Address(int base, int index) {
  return "127.0." + std::to_string(base + index / 250) + "." + std::to_string(1 + index % 250);
}

// An attack runs on its own thread until Stop().
class Attack {
 public:
  explicit Attack(std::function<void(const std::atomic<bool>&)> body) : thread_([this, body] { body(stop_); }) {}
  ~Attack() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// 600 connections on 100 addresses, each "#GETSERV" and then a byte every
// 20 s; one the master drops comes back 200 ms later.
void SlowDrip(int port, const std::atomic<bool>& stop) {
  struct Dripper {
    UniqueFd fd;
    std::string from;
    Clock::time_point next;
  };
  std::vector<Dripper> drippers(600);
  for (std::size_t i = 0; i < drippers.size(); ++i) drippers[i].from = Address(10, static_cast<int>(i / 6));
  int reconnects = 0;
  const auto limit = Clock::now() + std::chrono::minutes(2);
  while (!stop && Clock::now() < limit) {
    const auto now = Clock::now();
    for (Dripper& d : drippers) {
      if (!d.fd.Valid()) {
        if (now < d.next || reconnects >= kMaxReconnects) continue;
        ++reconnects;
        d.fd = ConnectFrom(d.from, port);
        if (d.fd.Valid() && SendAll(d.fd.Get(), "#GETSERV")) {
          d.next = now + std::chrono::seconds(20);
        } else {
          d.fd.Reset();
          d.next = now + std::chrono::milliseconds(200);
        }
      } else if (Closed(d.fd.Get())) {
        d.fd.Reset();
        d.next = now + std::chrono::milliseconds(200);
      } else if (now >= d.next) {
        SendAll(d.fd.Get(), "E");
        d.next = now + std::chrono::seconds(20);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// 40 addresses each sending add messages as fast as the socket takes them,
// each naming one of `silent`: every check that gets through holds a checker
// for the whole time-out, the worst a reported server can do.
void AddFlood(int port, const std::vector<int>& silent, const std::atomic<bool>& stop) {
  std::vector<UniqueFd> flooders(40);
  // Made once, so that the flood costs this process little more than its sends.
  std::vector<std::string> batches;
  for (std::size_t b = 0; b < silent.size() / 10; ++b) {
    std::string batch;
    for (std::size_t k = 0; k < 10; ++k) {
      batch += std::string(AddServerMessage("127.0.0.1", silent[b * 10 + k]).c_str()) + '\0';
    }
    batches.push_back(batch);
  }
  long sent = 0;
  int reconnects = 0;
  const auto limit = Clock::now() + std::chrono::minutes(2);
  while (!stop && Clock::now() < limit && sent < kMaxAttackSends) {
    for (std::size_t i = 0; i < flooders.size(); ++i) {
      if (!flooders[i].Valid() || Closed(flooders[i].Get())) {
        if (reconnects++ >= kMaxReconnects) continue;
        flooders[i] = ConnectFrom(Address(20, static_cast<int>(i)), port);
        if (!flooders[i].Valid()) continue;
      }
      SendAll(flooders[i].Get(), batches[static_cast<std::size_t>(sent / 10) % batches.size()]);
      sent += 10;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// 200 connections on 25 addresses asking for the list over and over, never reading.
void NonReaders(int port, const std::atomic<bool>& stop) {
  std::vector<UniqueFd> readers;
  for (int i = 0; i < 200; ++i) readers.push_back(ConnectFrom(Address(30, i / 8), port));
  std::string burst;
  for (int i = 0; i < 100; ++i) burst += std::string("#GETSERVERS#\0#OK#\0", 18);
  long sent = 0;
  const auto limit = Clock::now() + std::chrono::minutes(2);
  while (!stop && Clock::now() < limit && sent < kMaxAttackSends) {
    for (UniqueFd& fd : readers) {
      if (fd.Valid() && SendAll(fd.Get(), burst)) sent += 200;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "bench-master-attacks: %s\n", why.c_str());
  return 1;
}

// The costliest filter allowed: 32 conditions, as many of them name_match
// patterns of 64 characters, mostly '*', as a request's 2,048 bytes hold (26),
// that never match (so each is tried in full on every name), and a map no
// server has (so the page takes the whole list).
constexpr int kCostlyPatterns = 26;
std::string CostliestFilter() {
  std::string filter = "\\nor\\30";
  for (int i = 0; i < 30; ++i) {
    if (i >= kCostlyPatterns) {
      filter += "\\appid\\1";
      continue;
    }
    std::string pattern = "*";
    while (pattern.size() < 63) pattern += std::string(1, static_cast<char>('a' + i % 5)) + "*";
    pattern.resize(63);
    filter += "\\name_match\\" + pattern + "z";
  }
  return filter + "\\map\\zz";
}

// Names of 40 to 60 characters with many of the patterns' letters, no 'z'.
std::vector<ListedServer> ListedWithFacts(int count) {
  const char* const prefixes[] = {"[EU] City 17 | 24/7 Lockdown ", "Ravenholm Nights - deathmatch classic ",
                                  "Lambda Lounge (listen) abcde abcde "};
  std::vector<ListedServer> listed;
  for (const SteamAddress& server : MakeServers(count)) {
    ListedServer entry{ServerAddress{server.Dotted(), server.port}, ServerFacts{}};
    const std::size_t i = listed.size();
    entry.facts->name = prefixes[i % 3] + std::to_string(i) + std::string(i % 20, 'a' + static_cast<char>(i % 5));
    entry.facts->map = i % 2 ? "dm_lockdown" : "dm_overwatch";
    entry.facts->folder = "hl2mp";
    entry.facts->appId = 320;
    entry.facts->players = static_cast<int>(i % 17);
    entry.facts->maxPlayers = 16;
    entry.facts->dedicated = true;
    listed.push_back(std::move(entry));
  }
  return listed;
}

// What one turn of the master's loop spends on a page of filter, with the
// whole turn's work for it alone: the slowest of the turns of a whole listing.
double WorstTurnMs(const SteamListing& listing, const std::string& text, std::size_t* servers) {
  SteamFilter::Refusal refusal = SteamFilter::Refusal::kNone;
  const auto filter = SteamFilter::Read(text, refusal);
  if (!filter) return -1;
  const std::size_t perTurn = std::max<std::size_t>(1, SteamListOptions{}.workPerTurn / filter->Weight());
  *servers = perTurn;
  double worst = 0;
  SteamPageProgress progress{SteamAddress{}};
  for (int turn = 0; turn < 100000 && !progress.done; ++turn) {
    std::size_t budget = perTurn;
    const auto start = Clock::now();
    listing.Continue(progress, *filter, budget);
    worst = std::max(worst, Milliseconds(Clock::now() - start));
  }
  return worst;
}

UniqueFd UdpFrom(const std::string& from) {
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  sockaddr_in source{};
  source.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
  if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) return UniqueFd();
  return fd;
}

void SendTo(int fd, int port, const std::vector<unsigned char>& bytes) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&target), sizeof target);
}

// Datagrams waiting on fd, read and dropped.
int Drain(int fd) {
  int got = 0;
  unsigned char sink[2048];
  while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) ++got;
  return got;
}

struct SteamFlood {
  double pingP99Alone = -1, pingP99 = -1, pingMax = -1;
  std::size_t pings = 0;
  int heavySent = 0, heavyReplies = 0, forgedSent = 0, forgedReplies = 0;
  double seconds = 0;
  double honestPageMs = -1;  // an honest filtered page while the flood runs
  double turnMs = -1, cheapTurnMs = -1;
  std::size_t turnServers = 0, cheapTurnServers = 0;
  std::size_t logLines = 0;
  std::size_t requestBytes = 0;
};

// 4 clients pinging for `length`, while `attack` runs on another thread; each
// round trip in ms, a ping lost counted at the pinger's limit of 2 s.
std::vector<double> PingWhile(int port, Clock::duration length, std::function<void(const std::atomic<bool>&)> attack) {
  std::atomic<bool> stop{false};
  std::vector<std::unique_ptr<Pinger>> pingers;
  const auto start = Clock::now();
  for (int i = 0; i < kHonestClients; ++i) pingers.push_back(std::make_unique<Pinger>(port, std::chrono::milliseconds(10)));
  std::thread attacker;
  if (attack) attacker = std::thread([&] { attack(stop); });
  std::this_thread::sleep_for(length);
  stop = true;
  const auto end = Clock::now();
  std::vector<double> all;
  for (const auto& pinger : pingers) {
    pinger->Stop();
    const std::vector<double> trips = pinger->RoundTrips(start, end);
    all.insert(all.end(), trips.begin(), trips.end());
    all.insert(all.end(), static_cast<std::size_t>(pinger->Lost()), 2000.0);
  }
  if (attacker.joinable()) attacker.join();
  return all;
}

bool RunSteamFlood(const std::string& program, const std::string& dir, int servers, int repliesPerSecond, int seconds,
                   SteamFlood& figures) {
  const std::vector<ListedServer> listed = ListedWithFacts(servers);
  {
    std::string error;
    auto store = OpenServerStore(dir + "/steam.db", error);
    if (!store) {
      Fail(error);
      return false;
    }
    std::vector<ServerAddress> addresses;
    std::vector<CheckOutcome> checks;
    for (const ListedServer& entry : listed) {
      addresses.push_back(entry.server);
      checks.push_back(CheckOutcome{entry.server, entry.facts});
    }
    if (store->AddAll(addresses) < 0 || !store->SaveChecks(checks)) {
      Fail(store->LastError());
      return false;
    }
  }
  const std::string filter = CostliestFilter();
  {
    const SteamListing listing = SteamListing::Of(listed);
    figures.turnMs = WorstTurnMs(listing, filter, &figures.turnServers);
    figures.cheapTurnMs = WorstTurnMs(listing, "\\map\\zz", &figures.cheapTurnServers);
  }
  MasterProcess master;
  if (!master.Start(program, {"--port", "0", "--db", dir + "/steam.db", "--steam-port", "0", "--recheck-seconds", "0",
                              "--steam-replies-per-second", std::to_string(repliesPerSecond)},
                    std::chrono::seconds(60))) {
    Fail(master.Error());
    return false;
  }
  const int port = master.Port();
  const int steamPort = master.SteamPort();
  const auto length = std::chrono::seconds(seconds);
  figures.pingP99Alone = Quantile(PingWhile(port, std::chrono::seconds(2), nullptr), 0.99);

  SteamRequest heavyRequest;
  heavyRequest.filter = filter;
  const std::vector<unsigned char> heavy = EncodeSteamRequest(heavyRequest);
  figures.requestBytes = heavy.size();
  if (heavy.size() > 2048) {
    Fail("the costliest filter does not fit in a request the master reads");
    return false;
  }
  const std::size_t linesBefore = master.Log().size();
  const auto start = Clock::now();
  std::vector<UniqueFd> forged;
  UniqueFd heavySource = UdpFrom("127.0.99.1");
  const std::vector<double> pings = PingWhile(port, length, [&](const std::atomic<bool>& stop) {
    // The heavy address asks ten times a second: the master takes its
    // limit's worth and drops the rest. The forged sources come in the first
    // second or so, a hundred every 10 ms.
    auto nextHeavy = Clock::now();
    int next = 0;
    std::thread honest([&] {
      // An honest filtered page from another address, once the flood is on.
      std::this_thread::sleep_for(std::chrono::seconds(2));
      UniqueFd fd = UdpFrom("127.0.98.1");
      SteamRequest request;
      request.filter = "\\gamedir\\hl2mp\\map\\dm_lockdown";
      const auto asked = Clock::now();
      SendTo(fd.Get(), steamPort, EncodeSteamRequest(request));
      pollfd ready{fd.Get(), POLLIN, 0};
      if (::poll(&ready, 1, 10000) > 0) figures.honestPageMs = Milliseconds(Clock::now() - asked);
    });
    for (int round = 0; round < 1000000 && !stop; ++round) {
      const auto now = Clock::now();
      if (now >= nextHeavy && heavySource.Valid()) {
        SendTo(heavySource.Get(), steamPort, heavy);
        ++figures.heavySent;
        nextHeavy = now + std::chrono::milliseconds(100);
      }
      for (int k = 0; k < 100 && next < 10000; ++k, ++next) {
        forged.push_back(UdpFrom(Address(100, next)));
        if (!forged.back().Valid()) continue;
        SendTo(forged.back().Get(), steamPort, heavy);
        ++figures.forgedSent;
      }
      figures.heavyReplies += Drain(heavySource.Get());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    honest.join();
  });
  figures.seconds = Seconds(Clock::now() - start);
  figures.heavyReplies += Drain(heavySource.Get());
  for (const UniqueFd& fd : forged) figures.forgedReplies += fd.Valid() ? Drain(fd.Get()) : 0;
  figures.pings = pings.size();
  figures.pingP99 = Quantile(pings, 0.99);
  figures.pingMax = Quantile(pings, 1.0);
  figures.logLines = master.Log().size() - linesBefore;
  if (std::getenv("BENCH_DUMP_LOG") != nullptr) {
    for (const std::string& line : master.Log()) std::fprintf(stderr, "%s\n", line.c_str());
  }
  master.Stop();
  for (const char* name : {"/steam.db", "/steam.db-wal", "/steam.db-shm"}) std::remove((dir + name).c_str());
  return true;
}

struct Row {
  std::string name;
  HonestFigures honest;
  std::size_t logLines = 0;
  std::string note;
};

}  // namespace

int main(int argc, char** argv) {
  int seconds = 8;
  int records = 100;
  int steamServers = 100000;
  int steamRepliesPerSecond = 2000;
  std::string program = TARNWICK_MASTER_BIN;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (arg == "--master") {
      program = argv[i + 1];
    } else if (arg == "--seconds" && value >= 2 && value <= 60) {
      seconds = value;
    } else if (arg == "--records" && value > 0 && value <= 10000) {
      records = value;
    } else if (arg == "--steam-servers" && value > 0 && value <= 1000000) {
      steamServers = value;
    } else if (arg == "--steam-replies-per-second" && value > 0 && value <= 1000000) {
      steamRepliesPerSecond = value;
    } else {
      return Fail("usage: bench-master-attacks [--seconds N] [--records N] [--master PATH] [--steam-servers N] "
                  "[--steam-replies-per-second N]");
    }
  }
  RaiseDescriptorLimit();

  char folder[] = "/tmp/bench-master-attacks-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return Fail("no temporary folder");
  const std::string dir = folder;
  {
    std::ofstream seed(dir + "/seed.txt");
    for (int i = 1; i <= records; ++i) seed << "8.8." << (i >> 8) << '.' << (i & 255) << '\n';
  }
  MasterProcess master;
  // Seeded addresses are not ours to ask: no re-checks.
  if (!master.Start(program, {"--port", "0", "--db", dir + "/master.db", "--seed", dir + "/seed.txt",
                              "--recheck-seconds", "0"})) {
    return Fail(master.Error());
  }
  SimProcess sim;  // servers that answer, for honest adds during the flood
  if (!sim.Start(TARNWICK_SIM_BIN, {"--count", "8", "--base-port", "0"})) return Fail(sim.Error());
  std::vector<UniqueFd> silentSockets;
  std::vector<int> silentPorts;
  for (int i = 0; i < 1000; ++i) {
    silentSockets.emplace_back(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(silentSockets.back().Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(silentSockets.back().Get(), reinterpret_cast<sockaddr*>(&address), &length);
    silentPorts.push_back(ntohs(address.sin_port));
  }

  const int port = master.Port();
  const auto length = std::chrono::seconds(seconds);
  const auto settle = [] { std::this_thread::sleep_for(std::chrono::seconds(2)); };
  std::vector<Row> rows;
  auto measure = [&](const std::string& name, std::function<void(const std::atomic<bool>&)> attack,
                     Clock::duration warmUp, std::function<std::string()> during = nullptr) {
    const std::size_t linesBefore = master.Log().size();
    Row row{name, {}, 0, ""};
    {
      std::unique_ptr<Attack> running;
      if (attack) running = std::make_unique<Attack>(std::move(attack));
      std::this_thread::sleep_for(warmUp);
      std::string note;
      std::thread extra;
      if (during) extra = std::thread([&] { note = during(); });
      row.honest = HonestLoad({port}, records, kHonestClients, length);
      if (extra.joinable()) extra.join();
      row.note = note;
    }
    row.logLines = master.Log().size() - linesBefore;
    rows.push_back(row);
    settle();
  };

  measure("alone", nullptr, std::chrono::seconds(0));
  // Long enough to pass the message age, when the drippers are dropped and come back.
  measure("slow drip, 600 connections", [port](const std::atomic<bool>& stop) { SlowDrip(port, stop); },
          std::chrono::seconds(3));
  measure(
      "add flood, 40 connections",
      [port, &silentPorts](const std::atomic<bool>& stop) { AddFlood(port, silentPorts, stop); },
      std::chrono::seconds(2), [&]() -> std::string {
        // Honest adds from 127.0.0.1 while the flood runs: how long until each is listed.
        Clock::duration worst{0};
        int lost = 0;
        for (std::size_t i = 0; i < 3 && i < sim.Servers().size(); ++i) {
          UniqueFd honest = ConnectFrom("127.0.0.1", port);
          const int target = sim.Servers()[i].port;
          const auto start = Clock::now();
          SendAll(honest.Get(), std::string(AddServerMessage("127.0.0.1", target).c_str()) + '\0');
          if (master.WaitForLog("added 127.0.0.1:" + std::to_string(target), std::chrono::seconds(seconds))) {
            worst = std::max(worst, Clock::now() - start);
          } else {
            ++lost;
          }
        }
        char text[96];
        std::snprintf(text, sizeof text, "honest adds listed: %d of 3, slowest %.2f s", 3 - lost, Seconds(worst));
        return text;
      });
  measure("200 clients that never read", [port](const std::atomic<bool>& stop) { NonReaders(port, stop); },
          std::chrono::seconds(2));
  // Once more alone: the machine's own drift shows in the two.
  measure("alone, again at the end", nullptr, std::chrono::seconds(0));

  if (std::getenv("BENCH_DUMP_LOG") != nullptr) {
    for (const std::string& line : master.Log()) std::fprintf(stderr, "%s\n", line.c_str());
  }
  master.Stop();
  sim.Stop();
  SteamFlood steam;
  const bool steamRan = RunSteamFlood(program, dir, steamServers, steamRepliesPerSecond, seconds, steam);
  for (const char* name : {"/seed.txt", "/master.db", "/master.db-wal", "/master.db-shm"}) {
    std::remove((dir + name).c_str());
  }
  ::rmdir(dir.c_str());

  const double aloneRate = (rows.front().honest.PerSecond() + rows.back().honest.PerSecond()) / 2;
  std::printf("%s\n", program.c_str());
  std::printf("tarnwick-master under attack: %d honest clients downloading a list of %d records, %d s a phase\n",
              kHonestClients, records, seconds);
  std::printf("  %-30s %12s %10s %7s %9s %10s\n", "phase", "downloads/s", "worst ms", "failed", "vs alone",
              "log lines");
  bool pass = true;
  for (const Row& row : rows) {
    const double ratio = aloneRate > 0 ? row.honest.PerSecond() / aloneRate : 0;
    std::printf("  %-30s %12.1f %10.1f %7d %9.2f %10zu\n", row.name.c_str(), row.honest.PerSecond(),
                Milliseconds(row.honest.worst), row.honest.failed, ratio, row.logLines);
    if (!row.note.empty()) std::printf("  %-30s %s\n", "", row.note.c_str());
    pass = pass && ratio >= 0.5 && row.honest.failed == 0;
  }
  std::printf("  (vs alone: against the mean of the two runs alone)\n");
  std::printf("  bar (every attack keeps >= 0.50 of the honest rate, no honest download fails): %s\n",
              pass ? "met" : "NOT MET");

  if (!steamRan) return 1;
  // A second's worth at once, then the rate.
  const double allowed = steamRepliesPerSecond * (1 + steam.seconds);
  const int replies = steam.heavyReplies + steam.forgedReplies;
  std::printf("Steam list filter flood: %d servers with facts, %.1f s, the costliest filter allowed (%zu bytes)\n",
              steamServers, steam.seconds, steam.requestBytes);
  std::printf("  one turn of it, in process: %.2f ms worst for %zu servers (one \\map\\ condition: %.2f ms for %zu)\n",
              steam.turnMs, steam.turnServers, steam.cheapTurnMs, steam.cheapTurnServers);
  std::printf("  one address, 10 requests a second: %d sent, %d answered\n", steam.heavySent, steam.heavyReplies);
  std::printf("  10,000 forged sources, one request each: %d sent, %d answered\n", steam.forgedSent,
              steam.forgedReplies);
  std::printf("  Steam replies: %d, overall budget %.0f (%d a second)\n", replies, allowed, steamRepliesPerSecond);
  std::printf("  an honest filtered page meanwhile: %.1f ms\n", steam.honestPageMs);
  std::printf("  #PING# round trip, %d clients: p99 %.1f ms (alone %.1f ms), slowest %.1f ms, %zu pings; %zu log lines\n",
              kHonestClients, steam.pingP99, steam.pingP99Alone, steam.pingMax, steam.pings, steam.logLines);
  const bool steamPass = steam.pingP99 >= 0 && steam.pingP99 <= 50 && replies <= allowed;
  std::printf("  bar (p99 ping <= 50 ms, replies within the budget): %s\n", steamPass ? "met" : "NOT MET");
  return pass && steamPass ? 0 : 1;
}
