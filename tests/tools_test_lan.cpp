// The servers of the local networks, found by broadcast: the library call
// and `tarnwick-query lan`, inside a network namespace this test makes, so
// that no broadcast leaves it and the fixed game ports are its own.
//
// LanProbe.* re-runs this program under `unshare --user --map-root-user
// --net`; there LanInside.* joins a second namespace to the first by a veth
// pair (10.77.0.0/24) and serves simulated servers on both sides.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "query/lan_probe.h"
#include "support/find_on_path.h"
#include "support/query_usage_error.h"
#include "support/temp_dir.h"
#include "tools/tarnwick-query/query_output.h"
#include "tools/tarnwick-sim/sim_process.h"

namespace {

using namespace std::chrono_literals;

constexpr char kInside[] = "TARNWICK_LAN_INSIDE";
constexpr char kNearAddress[] = "10.77.0.1";
constexpr char kFarAddress[] = "10.77.0.2";

std::string ThisProgram() {
  char path[4096] = {};
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// Why the namespaces cannot be made here, or "".
std::string WhyNoNamespaces() {
  if (FindProgram("unshare").empty() || FindProgram("ip").empty() || FindProgram("nsenter").empty()) {
    return "unshare, nsenter or ip is missing (util-linux, iproute2)";
  }
  const CapturedRun probe = RunCaptured(FindProgram("unshare"), {"--user", "--map-root-user", "--net", FindProgram("ip"), "link"});
  if (probe.status != 0) return "no user and network namespaces here: " + probe.err;
  return "";
}

std::uint32_t HostOrder(const char* dotted) {
  in_addr parsed{};
  inet_pton(AF_INET, dotted, &parsed);
  return ntohl(parsed.s_addr);
}

// "name@address:port" of each server, as a set.
using Found = std::set<std::string>;

std::string Entry(const std::string& name, const std::string& address, long long port) {
  return name + "@" + address + ":" + std::to_string(port);
}

TEST(LanProbe, FindsTheServersOfTheLocalNetworksInBothDialects) {
  if (std::getenv(kInside) != nullptr) GTEST_SKIP() << "already inside the namespace";
  const std::string why = WhyNoNamespaces();
  if (!why.empty()) GTEST_SKIP() << why;
  ::setenv(kInside, "1", 1);
  const CapturedRun run = RunCaptured(
      FindProgram("unshare"), {"--user", "--map-root-user", "--net", ThisProgram(), "--gtest_filter=LanInside.*"}, 120s);
  ::unsetenv(kInside);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // The inner tests ran, and were not skipped.
  EXPECT_NE(run.out.find("[  PASSED  ] 2 tests"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("SKIPPED"), std::string::npos) << run.out;
}

// Inside: the veth pair, the servers on both sides, then the checks.
class LanInside : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv(kInside) == nullptr) GTEST_SKIP() << "runs inside the namespace LanProbe.* makes";
    ASSERT_EQ(Ip({"link", "set", "lo", "up"}), "");
    // The far side: a namespace of its own, entered by the simulator itself,
    // which takes broadcasts on any address.
    WriteWholeFile(dir_.File("far.sim"),
                   "[server]\nname = LAN Old\nport = 27015\n\n"
                   "[server]\nname = LAN Today\nport = 27016\ndialect = today\n\n"
                   "[server]\nname = LAN GoldSrc\nport = 27017\ndialect = goldsrc\n\n"
                   "[server]\nname = LAN Edge\nport = 27020\n\n"
                   "[server]\nname = LAN Outside\nport = 27021\ndialect = today\n");
    ASSERT_TRUE(far_.Start(FindProgram("unshare"), {"--net", TARNWICK_SIM_BIN, dir_.File("far.sim"), "--bind", "0.0.0.0"}))
        << far_.Error();
    const std::string farNet = "--net=/proc/" + std::to_string(far_.Pid()) + "/ns/net";
    ASSERT_EQ(Ip({"link", "add", "near0", "type", "veth", "peer", "name", "far0", "netns", std::to_string(far_.Pid())}),
              "");
    ASSERT_EQ(Ip({"addr", "add", std::string(kNearAddress) + "/24", "broadcast", "10.77.0.255", "dev", "near0"}), "");
    ASSERT_EQ(Ip({"link", "set", "near0", "up"}), "");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"link", "set", "lo", "up"},
          std::vector<std::string>{"addr", "add", std::string(kFarAddress) + "/24", "broadcast", "10.77.0.255", "dev",
                                   "far0"},
          std::vector<std::string>{"link", "set", "far0", "up"}}) {
      std::vector<std::string> all = {farNet, FindProgram("ip")};
      all.insert(all.end(), args.begin(), args.end());
      const CapturedRun r = RunCaptured(FindProgram("nsenter"), all);
      ASSERT_EQ(r.status, 0) << r.err;
    }
    // This side's loopback: one server in the range, one outside.
    WriteWholeFile(dir_.File("near.sim"),
                   "[server]\nname = Loopback Today\nport = 27019\ndialect = today\n\n"
                   "[server]\nname = Loopback Outside\nport = 27022\n");
    ASSERT_TRUE(near_.Start(TARNWICK_SIM_BIN, {dir_.File("near.sim"), "--bind", "127.0.0.1"})) << near_.Error();
    // The link is up once the far side answers a single query.
    const auto end = std::chrono::steady_clock::now() + 20s;
    ServerInfo info;
    while (QueryServerInfo(kFarAddress, 27015, info, 200ms) != 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "the far side never answered";
    }
  }

  void TearDown() override {
    // The far namespace goes when its last process does, and its pair end
    // with it, but later, from the kernel's own worker: the next test's pair
    // must not find this one's name taken.
    if (std::getenv(kInside) != nullptr) Ip({"link", "del", "near0"});
  }

  // "" when ip succeeded, else its error.
  static std::string Ip(const std::vector<std::string>& args) {
    const CapturedRun r = RunCaptured(FindProgram("ip"), args);
    return r.status == 0 ? "" : "ip failed: " + r.err;
  }

  TempDir dir_;
  SimProcess far_;
  SimProcess near_;
};

TEST_F(LanInside, TheLibraryCallFindsEachServerOnceInTheRange) {
  // The namespace's own interfaces: the veth end, not the loopback.
  EXPECT_EQ(LocalBroadcastAddresses(), std::vector<std::uint32_t>{HostOrder("10.77.0.255")});

  std::vector<LanServer> called;
  const std::vector<LanServer> servers = ProbeLan({}, [&](const LanServer& s) { called.push_back(s); });
  Found found;
  for (const LanServer& s : servers) {
    in_addr raw{};
    raw.s_addr = htonl(s.address);
    found.insert(Entry(s.info.name, inet_ntoa(raw), s.port));
    EXPECT_EQ(s.info.port, s.port);
    EXPECT_EQ(HostOrder(s.info.address.c_str()), s.address);
    EXPECT_GT(s.pingMs, 0.0);
    EXPECT_EQ(s.info.pingMs, s.pingMs);
    // Each dialect's reply was read as such.
    const bool today = s.info.name.find("Today") != std::string::npos;
    const int protocol = s.info.name == "LAN GoldSrc" ? 48 : today ? 17 : 6;
    EXPECT_EQ(s.info.protocol, protocol) << s.info.name;
    EXPECT_EQ(s.info.goldSrc, s.info.name == "LAN GoldSrc") << s.info.name;
  }
  EXPECT_EQ(found, (Found{Entry("LAN Old", kFarAddress, 27015), Entry("LAN Today", kFarAddress, 27016),
                          Entry("LAN GoldSrc", kFarAddress, 27017), Entry("LAN Edge", kFarAddress, 27020),
                          Entry("Loopback Today", "127.0.0.1", 27019)}));
  EXPECT_EQ(servers.size(), found.size());  // once each
  ASSERT_EQ(called.size(), servers.size());
  for (std::size_t i = 0; i < called.size(); ++i) EXPECT_EQ(called[i].info.name, servers[i].info.name);

  // A narrower range without the loopback.
  LanProbeOptions narrow;
  narrow.firstPort = 27016;
  narrow.lastPort = 27021;
  narrow.loopback = false;
  found.clear();
  for (const LanServer& s : ProbeLan(narrow)) found.insert(Entry(s.info.name, s.info.address, s.port));
  EXPECT_EQ(found, (Found{Entry("LAN Today", kFarAddress, 27016), Entry("LAN GoldSrc", kFarAddress, 27017),
                          Entry("LAN Edge", kFarAddress, 27020), Entry("LAN Outside", kFarAddress, 27021)}));

  // Stopped from the callback, the wait ends long before its time.
  std::atomic<bool> stop{false};
  LanProbeOptions slow;
  slow.wait = 120s;
  const auto started = std::chrono::steady_clock::now();
  const std::vector<LanServer> first = ProbeLan(slow, [&](const LanServer&) { stop = true; }, &stop);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
  EXPECT_EQ(first.size(), 1u);
  // Already stopped, or a range that is no range: nothing is asked.
  EXPECT_TRUE(ProbeLan(slow, {}, &stop).empty());
  LanProbeOptions backwards;
  backwards.firstPort = 27020;
  backwards.lastPort = 27015;
  EXPECT_TRUE(ProbeLan(backwards).empty());
}

// The servers of `tarnwick-query lan` with these arguments, from its JSON lines.
Found LanCommand(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"lan", "--json"};
  all.insert(all.end(), args.begin(), args.end());
  const CapturedRun run = RunCaptured(TARNWICK_QUERY_BIN, all);
  EXPECT_EQ(run.status, 0) << run.err;
  Found found;
  std::istringstream lines(run.out);
  std::int64_t sequence = 0;
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json j = nlohmann::json::parse(line);
    EXPECT_EQ(j["sequence"].get<std::int64_t>(), ++sequence);
    EXPECT_EQ(j["result"].get<int>(), 0);
    found.insert(Entry(j["name"], j["address"], j["port"].get<long long>()));
  }
  EXPECT_NE(run.err.find(std::to_string(found.size()) + " server"), std::string::npos) << run.err;
  return found;
}

TEST_F(LanInside, TheCommandPrintsEachServerOnceInTheRange) {
  EXPECT_EQ(LanCommand({}), (Found{Entry("LAN Old", kFarAddress, 27015), Entry("LAN Today", kFarAddress, 27016),
                                   Entry("LAN GoldSrc", kFarAddress, 27017), Entry("LAN Edge", kFarAddress, 27020),
                                   Entry("Loopback Today", "127.0.0.1", 27019)}));
  EXPECT_EQ(LanCommand({"--ports", "27015-27017"}),
            (Found{Entry("LAN Old", kFarAddress, 27015), Entry("LAN Today", kFarAddress, 27016),
                   Entry("LAN GoldSrc", kFarAddress, 27017)}));
  EXPECT_EQ(LanCommand({"--ports", "27022"}), (Found{Entry("Loopback Outside", "127.0.0.1", 27022)}));

  // Without --json: the records as info prints them, a blank line between two.
  const CapturedRun plain = RunCaptured(TARNWICK_QUERY_BIN, {"lan", "--ports", "27015-27016"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_NE(plain.out.find("name          LAN Old\n"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("name          LAN Today\n"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("\n\naddress       10.77.0.2\n"), std::string::npos) << plain.out;
}

TEST(LanCommandLine, PortRangesAndTheirMistakes) {
  struct Case {
    std::vector<std::string> args;
    bool valid;
    int first;
    int last;
  };
  const Case cases[] = {
      {{"lan"}, true, 27015, 27020},
      {{"lan", "--ports", "27000-27050"}, true, 27000, 27050},
      {{"lan", "--ports", "1-65535", "--json"}, true, 1, 65535},
      {{"lan", "--ports", "27016"}, true, 27016, 27016},
      {{"lan", "--ports", "27020-27015"}, false, 0, 0},
      {{"lan", "--ports", "0-10"}, false, 0, 0},
      {{"lan", "--ports", "1-65536"}, false, 0, 0},
      {{"lan", "--ports", "a-b"}, false, 0, 0},
      {{"lan", "--ports", "-27015"}, false, 0, 0},
      {{"lan", "--ports", "27015-"}, false, 0, 0},
      {{"lan", "--ports"}, false, 0, 0},
      {{"lan", "host"}, false, 0, 0},
      {{"info", "127.0.0.1", "--ports", "1-2"}, false, 0, 0},
      {{"lan", "--rate", "10"}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ArgsText(c.args));
    QueryCommand command;
    std::string error;
    EXPECT_EQ(ParseQueryCommand(c.args, command, error), c.valid) << error;
    if (c.valid) {
      EXPECT_EQ(command.command, "lan");
      EXPECT_EQ(command.firstPort, c.first);
      EXPECT_EQ(command.lastPort, c.last);
    } else {
      // The program says why on standard error and exits 2, asking nothing.
      ExpectUsageError(TARNWICK_QUERY_BIN, c.args, error);
    }
  }
  const CapturedRun help = RunCaptured(TARNWICK_QUERY_BIN, {"--help"});
  EXPECT_NE(help.out.find("tarnwick-query lan [--ports A-B]"), std::string::npos);
}

}  // namespace
