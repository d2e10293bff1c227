// Two reference masters on one PostgreSQL database, in a private cluster that
// the test starts: one list, and each reported server checked once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "master/master_exchanges.h"
#include "master_test_support.h"
#include "support/pg_cluster.h"
#include "support/udp_fake_server.h"

namespace {

using namespace master_test;

std::string Add(const std::string& address, int port) { return AddServerMessage(address.c_str(), port).c_str(); }

class SharedStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cluster_.Start()) GTEST_SKIP() << "PostgreSQL cannot start here, so nothing was tried: " << cluster_.Error();
  }
  std::vector<std::string> Args(const std::string& database, std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"--port", "0", "--db", cluster_.Uri(database), "--verify-timeout", "300"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  PgCluster cluster_;
  TempDir dir_;
};

TEST_F(SharedStore, TwoMastersServeOneListAndCheckEachServerOnce) {
  ASSERT_TRUE(cluster_.CreateDatabase("tarnwick"));
  WriteWholeFile(dir_.File("seed.txt"), "127.0.0.1:27015\n");
  // Both start at once on an empty database: the schema is made once.
  MasterProcess a;
  MasterProcess b;
  bool startedA = false;
  std::thread first([&] { startedA = a.Start(kMasterProgram, Args("tarnwick", {"--seed", dir_.File("seed.txt")})); });
  const bool startedB = b.Start(kMasterProgram, Args("tarnwick"));
  first.join();
  ASSERT_TRUE(startedA) << a.Error();
  ASSERT_TRUE(startedB) << b.Error();

  UdpFakeServer game;
  PlainClient toA(a.Port());
  PlainClient toB(b.Port());
  ASSERT_TRUE(a.WaitForLog("seed ", 2s));
  toA.SendMessage(Add("127.0.0.1", game.Port()));
  ASSERT_TRUE(a.WaitForLog("added 127.0.0.1:" + std::to_string(game.Port()), 5s));
  const std::vector<std::string> both = {Record("127.0.0.1", 27015), Record("127.0.0.1", game.Port())};
  EXPECT_EQ(Download(toB), both);

  // Reported to both at once: one of them checks it, both list it.
  UdpFakeServer shared;
  toA.SendMessage(Add("127.0.0.1", shared.Port()));
  toB.SendMessage(Add("127.0.0.1", shared.Port()));
  const std::string added = "added 127.0.0.1:" + std::to_string(shared.Port());
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!a.WaitForLog(added, 50ms) && !b.WaitForLog(added, 50ms) && std::chrono::steady_clock::now() < deadline) {
  }
  std::this_thread::sleep_for(500ms);  // time for a second check, were there one
  EXPECT_EQ(shared.Requests('T'), 1);
  const std::vector<std::string> all = {both[0], both[1], Record("127.0.0.1", shared.Port())};
  EXPECT_EQ(Download(toA), all);
  EXPECT_EQ(Download(toB), all);

  // A third master, started later on the same database, finds it all.
  MasterProcess c;
  ASSERT_TRUE(c.Start(kMasterProgram, Args("tarnwick"))) << c.Error();
  PlainClient toC(c.Port());
  EXPECT_EQ(Download(toC), all);
  EXPECT_EQ(a.Stop(), 0);
  EXPECT_EQ(b.Stop(), 0);
  EXPECT_EQ(c.Stop(), 0);
}

TEST_F(SharedStore, AnUnreachableDatabaseIsAnErrorAtStart) {
  MasterProcess master;
  // The cluster has no database of that name.
  EXPECT_FALSE(master.Start(kMasterProgram, Args("missing"), 5s));
  bool named = false;
  for (const std::string& line : master.Log())
    named = named || line.find("cannot open the PostgreSQL database") != std::string::npos;
  EXPECT_TRUE(named);
}

}  // namespace
