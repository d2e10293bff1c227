// A master whose PostgreSQL database goes away (its connection dropped, new
// ones left unanswered) and comes back: it answers everything it can from
// the list it holds, logs the outage once and its end once, stores what was
// accepted meanwhile, and stops at once when told to during the outage.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "master/master_exchanges.h"
#include "master_test_support.h"
#include "support/pg_cluster.h"
#include "support/tcp_gate.h"
#include "support/udp_fake_server.h"

namespace {

using namespace master_test;

std::string Add(int port) { return AddServerMessage("127.0.0.1", port).c_str(); }
std::string Name(int port) { return "127.0.0.1:" + std::to_string(port); }

// Downloads until the list is `expected`, for up to limit (a check takes a moment).
bool ListBecomes(PlainClient& client, const std::vector<std::string>& expected, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    if (Download(client) == expected) return true;
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

class StoreOutage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cluster_.Start()) GTEST_SKIP() << "PostgreSQL cannot start here, so nothing was tried: " << cluster_.Error();
    ASSERT_TRUE(cluster_.CreateDatabase("tarnwick"));
    gate_ = std::make_unique<TcpGate>(cluster_.Port());
    ASSERT_TRUE(master_.Start(kMasterProgram, {"--port", "0", "--db", cluster_.Uri("tarnwick", gate_->Port()),
                                               "--verify-timeout", "300"}))
        << master_.Error();
  }
  // A server added and stored, then the database cut off.
  void AddThenCut(PlainClient& client) {
    client.SendMessage(Add(before_.Port()));
    ASSERT_TRUE(master_.WaitForLog("added " + Name(before_.Port()), 10s));
    gate_->Cut();
    ASSERT_TRUE(master_.WaitForLog("the store cannot be reached", 10s));
  }

  PgCluster cluster_;
  std::unique_ptr<TcpGate> gate_;
  MasterProcess master_;
  UdpFakeServer before_;
  UdpFakeServer during_;
};

TEST_F(StoreOutage, TheListHeldIsServedMeanwhileAndAddsAreStoredWhenTheDatabaseIsBack) {
  PlainClient client(master_.Port());
  AddThenCut(client);

  client.SendMessage("#PING#");
  EXPECT_EQ(client.Receive(), "#PONG#");
  // Accepted while the database is away: listed at once, stored later.
  client.SendMessage(Add(during_.Port()));
  const std::vector<std::string> both = {Record("127.0.0.1", before_.Port()), Record("127.0.0.1", during_.Port())};
  EXPECT_TRUE(ListBecomes(client, both, 10s));
  EXPECT_EQ(master_.CountLines("added " + Name(during_.Port())), 0);

  gate_->Restore();
  ASSERT_TRUE(master_.WaitForLog("the store is back", 40s));
  ASSERT_TRUE(master_.WaitForLog("added " + Name(during_.Port()), 10s));
  EXPECT_EQ(master_.CountLines("the store cannot be reached"), 1);
  EXPECT_EQ(master_.CountLines("the store is back"), 1);
  EXPECT_EQ(Download(client), both);

  // The database itself has both: a master started on it lists them.
  MasterProcess reader;
  ASSERT_TRUE(reader.Start(kMasterProgram, {"--port", "0", "--db", cluster_.Uri("tarnwick")})) << reader.Error();
  PlainClient toReader(reader.Port());
  EXPECT_EQ(Download(toReader), both);
  EXPECT_EQ(master_.Stop(), 0);
}

TEST_F(StoreOutage, SigtermDuringTheOutageStopsWithoutWaitingForTheDatabase) {
  PlainClient client(master_.Port());
  AddThenCut(client);
  client.SendMessage(Add(during_.Port()));
  ASSERT_TRUE(ListBecomes(
      client, {Record("127.0.0.1", before_.Port()), Record("127.0.0.1", during_.Port())}, 10s));

  // A connect to the silent database waits 5 s and a query 10 s: a stop
  // that waited for either would take longer than this bound.
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(master_.Stop(SIGTERM, 10s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 4500ms);
  EXPECT_TRUE(master_.WaitForLog("1 accepted servers could not be stored", 1s));
}

}  // namespace
