// qstat (Debian qstat, binary quakestat) lists the fake Steam master as
// tarnwick-query master does: the same addresses, each once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_steam_master.h"
#include "support/find_on_path.h"
#include "support/temp_dir.h"
#include "tools/tarnwick-sim/sim_process.h"

namespace {

using namespace std::chrono_literals;

std::vector<std::string> SortedLines(const std::string& text, const std::string& dropPrefix = "") {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(dropPrefix, 0) == 0) line.erase(0, dropPrefix.size());
    if (!line.empty()) lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(QueryMasterInterop, QstatListsTheSameAddresses) {
  const std::string quakestat = FindOnPath("quakestat");
  if (quakestat.empty()) GTEST_SKIP() << "qstat is not installed (no quakestat on PATH)";
  // Without a filter and with one: qstat writes its request differently then.
  for (const std::string game : {"", "hl2mp"}) {
    SCOPED_TRACE(game.empty() ? "no filter" : "filter");
    const auto servers = FakeSteamMaster::Servers(600);
    std::vector<std::string> expected;
    for (const SteamAddress& server : servers) expected.push_back(server.Text());
    std::sort(expected.begin(), expected.end());

    FakeSteamMaster master(servers);
    TempDir dir;
    // ",outfile" makes qstat write the list to a file instead of querying
    // every listed server; ",game=X" asks with the filter \gamedir\X.
    const std::string type = "-stma2s,outfile" + (game.empty() ? "" : ",game=" + game);
    const CapturedRun qstat =
        RunCaptured(quakestat, {type, master.Endpoint() + "," + dir.File("list")}, 30s);
    ASSERT_EQ(qstat.status, 0) << qstat.err;
    const std::vector<std::string> byQstat = SortedLines(ReadWholeFile(dir.File("list")), "a2s ");

    std::vector<std::string> args = {"master", master.Endpoint()};
    if (!game.empty()) args.insert(args.end(), {"--filter", "\\gamedir\\" + game});
    const CapturedRun ours = RunCaptured(TARNWICK_QUERY_BIN, args, 30s);
    ASSERT_EQ(ours.status, 0) << ours.err;

    EXPECT_EQ(byQstat, expected);
    EXPECT_EQ(SortedLines(ours.out), expected);
    // Both asked with the same filter, page by page.
    std::set<std::string> filters;
    for (const auto& request : master.Requests()) filters.insert(request.request.filter);
    EXPECT_EQ(filters, std::set<std::string>{game.empty() ? "" : "\\gamedir\\" + game});
    EXPECT_EQ(master.RequestCount(), 6);
  }
}

// The form without an output file: qstat prints the master and then every
// listed server, which it queries (all of them loopback addresses here).
TEST(QueryMasterInterop, QstatJsonListsTheSameAddresses) {
  const std::string quakestat = FindOnPath("quakestat");
  if (quakestat.empty()) GTEST_SKIP() << "qstat is not installed (no quakestat on PATH)";
  const auto servers = FakeSteamMaster::Servers(300);
  FakeSteamMaster master(servers);
  const CapturedRun qstat = RunCaptured(quakestat, {"-stma2s", master.Endpoint(), "-json"}, 60s);
  ASSERT_EQ(qstat.status, 0) << qstat.err;
  std::string listed;
  const std::regex entry(R"re("protocol":\s*"a2s",\s*"address":\s*"([^"]+)")re");
  for (std::sregex_iterator it(qstat.out.begin(), qstat.out.end(), entry), end; it != end; ++it) {
    listed += (*it)[1].str() + "\n";
  }
  const CapturedRun ours = RunCaptured(TARNWICK_QUERY_BIN, {"master", master.Endpoint()}, 30s);
  ASSERT_EQ(ours.status, 0) << ours.err;
  EXPECT_EQ(SortedLines(listed), SortedLines(ours.out));
  EXPECT_EQ(SortedLines(ours.out).size(), servers.size());
  EXPECT_NE(qstat.out.find("\"servers\": 300"), std::string::npos) << qstat.out.substr(0, 300);
}

}  // namespace
