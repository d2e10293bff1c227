// tarnwick-query master as a real process against the fake Steam master.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/fake_steam_master.h"
#include "tools/tarnwick-query/query_master.h"
#include "tools/tarnwick-sim/sim_process.h"

namespace {

using namespace std::chrono_literals;

// Runs the built tarnwick-query with the "master" subcommand in front of the given arguments,
// giving each run up to 20 seconds, and returns its exit status, standard output and standard
// error.
CapturedRun QueryMaster(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"master"};
  all.insert(all.end(), args.begin(), args.end());
  return RunCaptured(TARNWICK_QUERY_BIN, all, 20s);
}

// Builds the plain output the tool is expected to print: each address text on its own line,
// newline-terminated, in the order given.
std::string Lines(const std::vector<SteamAddress>& servers) {
  std::string lines;
  for (const SteamAddress& server : servers) lines += server.Text() + "\n";
  return lines;
}

// Joins the quoted address texts with commas but adds no brackets, so callers wrap it in
// "servers":[...]. An empty list gives an empty string and so "servers":[].
std::string JsonList(const std::vector<SteamAddress>& servers) {
  std::string list;
  for (const SteamAddress& server : servers) list += (list.empty() ? "\"" : ",\"") + server.Text() + "\"";
  return list;
}

// The 500 addresses arrive over three requests, and the output must equal the full list in order
// with nothing on standard error.
TEST(QueryMasterTool, PrintsEveryAddressOnceAsThePagesCome) {
  const auto servers = FakeSteamMaster::Servers(500);
  FakeSteamMaster master(servers);
  const CapturedRun run = QueryMaster({master.Endpoint(), "--filter", "\\gamedir\\hl2mp\\empty\\1", "--region", "3"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, Lines(servers));
  EXPECT_EQ(run.err, "");
  const auto requests = master.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // Every page request must carry the same region and filter, not only the first.
  for (const auto& request : requests) {
    EXPECT_EQ(request.request.region, 3);
    EXPECT_EQ(request.request.filter, "\\gamedir\\hl2mp\\empty\\1");
  }
}

TEST(QueryMasterTool, JsonHoldsTheResultAndTheServers) {
  const auto servers = FakeSteamMaster::Servers(300);
  FakeSteamMaster master(servers);
  // --json is placed before the endpoint to show option order does not matter.
  const CapturedRun run = QueryMaster({"--json", master.Endpoint()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "{\"result\":0,\"servers\":[" + JsonList(servers) + "]}\n");
  ASSERT_EQ(master.Requests().size(), 2u);
  // With no --region or --filter given, the request asks for kSteamRegionAll with an empty filter.
  EXPECT_EQ(master.Requests()[0].request.region, kSteamRegionAll);
  EXPECT_EQ(master.Requests()[0].request.filter, "");
}

TEST(QueryMasterTool, AListThatIsNotWholeFailsWithWhatCame) {
  {
    SCOPED_TRACE("the master repeats itself");
    const auto servers = FakeSteamMaster::Servers(500);
    FakeSteamMaster master(servers);
    // From request 1 on, the fake master repeats itself. The tool exits 1 with result -4 but still
    // prints the 231 addresses it received before the repeat.
    master.RepeatLastAddressFrom(1);
    const CapturedRun run = QueryMaster({master.Endpoint(), "--json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "{\"result\":-4,\"servers\":[" +
                           JsonList(std::vector<SteamAddress>(servers.begin(), servers.begin() + 231)) + "]}\n");
    EXPECT_EQ(run.err, "tarnwick-query: Steam master repeated its list; it ends after 231 servers\n");
  }
  {
    SCOPED_TRACE("a host that does not resolve");
    // The reserved .invalid name never resolves, so the run fails with result -2 before any
    // address comes.
    const CapturedRun run = QueryMaster({"no-such-host.invalid", "--json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "{\"result\":-2,\"servers\":[]}\n");
    EXPECT_EQ(run.err, "tarnwick-query: Steam master: cannot find host no-such-host.invalid\n");
  }
  {
    // In the process, with the waits shortened: the program's own take 9 s.
    SCOPED_TRACE("the master stops answering");
    const auto servers = FakeSteamMaster::Servers(500);
    FakeSteamMaster master(servers);
    master.StopAnsweringFrom(1);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out != nullptr && err != nullptr);
    // Runs RunMasterCommand in this process so the page wait can be cut to 100 ms. Output goes to
    // temporary files instead of a child's pipes.
    SteamDownloadLimits times;
    times.pageWait = 100ms;
    EXPECT_EQ(RunMasterCommand({master.Endpoint()}, out, err, times), 1);
    // ftell gives how much was written, since the position is at the end. The lambda then rewinds,
    // reads that much, trims to what fread returned, and closes the file, so it is called once per
    // file.
    const auto text = [](std::FILE* f) {
      std::string s(static_cast<std::size_t>(std::ftell(f)), '\0');
      std::rewind(f);
      s.resize(std::fread(s.data(), 1, s.size(), f));
      std::fclose(f);
      return s;
    };
    EXPECT_EQ(text(out), Lines(std::vector<SteamAddress>(servers.begin(), servers.begin() + 231)));
    EXPECT_EQ(text(err), "tarnwick-query: Steam master stopped answering after 231 servers\n");
    // The count includes the requests that went unanswered after the first page.
    EXPECT_EQ(master.RequestCount(), 4);
  }
}

// Each argument list must exit 2, print nothing on standard output and show the usage text. The
// cases are: no host, port 0, 65536 or not a number, two hosts, a region outside 0 to 255, options
// missing their values, and --rate, which master does not take.
TEST(QueryMasterTool, UsageErrors) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {},
           {"127.0.0.1:0"},
           {"127.0.0.1:65536"},
           {"127.0.0.1:x"},
           {"127.0.0.1", "127.0.0.2"},
           {"127.0.0.1", "--region", "256"},
           {"127.0.0.1", "--region", "-1"},
           {"127.0.0.1", "--region"},
           {"127.0.0.1", "--filter"},
           {"127.0.0.1", "--rate", "5"},
       }) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    const CapturedRun run = QueryMaster(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("usage: tarnwick-query"), std::string::npos) << run.err;
  }
  // --help is not an error: it exits 0 and prints the usage on standard output.
  const CapturedRun help = QueryMaster({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("tarnwick-query master HOST[:PORT] [--filter F] [--region R] [--json]"), std::string::npos);
}

}  // namespace
