// What the reference master's stores keep of each server's checks: facts of
// answers, when failing began, expiry, and files and databases of the
// version before, which gain the facts without losing a server.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/pg_cluster.h"
#include "support/temp_dir.h"
#include "tools/tarnwick-master/postgres_store.h"
#include "tools/tarnwick-master/server_store.h"
#include "tools/tarnwick-master/sqlite_store.h"

namespace {

using namespace std::chrono_literals;

// The three addresses are distinct, and the tests expect All() to return them in the order AddAll
// was given them.
const ServerAddress kA{"203.0.113.1", 27015};
const ServerAddress kB{"203.0.113.2", 27015};
const ServerAddress kC{"203.0.113.3", 27016};

// These facts are a known answer. The name mixes a pipe, parentheses and non-ASCII characters, so
// comparing after a round trip through a store checks that the text comes back exactly as given.
ServerFacts Lockdown() { return ServerFacts{"City 17 | Café ☕ (best)", "dm_lockdown", "hl2mp", 320, 5, 16, true}; }

// Drops the facts and keeps All()'s order, so one comparison checks both which servers are listed
// and their sequence.
std::vector<ServerAddress> Addresses(const std::vector<ListedServer>& listed) {
  std::vector<ServerAddress> addresses;
  for (const ListedServer& server : listed) addresses.push_back(server.server);
  return addresses;
}

// One test body for both kinds of store.
class StoreFacts : public ::testing::TestWithParam<std::string> {
 protected:
  // The parameter picks where the store lives: a fresh database in a started cluster, or a file in
  // a temporary directory. Open() then gets only that string and OpenServerStore chooses the kind.
  void SetUp() override {
    if (GetParam() == "postgresql") {
      if (!cluster_.Start()) GTEST_SKIP() << "PostgreSQL cannot start here, so nothing was tried: " << cluster_.Error();
      ASSERT_TRUE(cluster_.CreateDatabase("facts"));
      where_ = cluster_.Uri("facts");
    } else {
      where_ = dir_.File("master.db");
    }
  }
  // This uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in
  // functions returning void; callers ASSERT on the returned pointer.
  std::unique_ptr<ServerStore> Open() {
    std::string error;
    auto store = OpenServerStore(where_, error);
    EXPECT_TRUE(store) << error;
    return store;
  }

  TempDir dir_;
  PgCluster cluster_;
  std::string where_;
};

TEST_P(StoreFacts, ChecksKeepFactsAndSilenceUntilTheExpiry) {
  auto store = Open();
  ASSERT_TRUE(store);
  // AddAll returns how many servers it added, so three new addresses give 3.
  ASSERT_EQ(store->AddAll({kA, kB, kC}), 3);
  auto listed = store->All();
  ASSERT_TRUE(listed);
  ASSERT_EQ(Addresses(*listed), (std::vector<ServerAddress>{kA, kB, kC}));
  // A freshly added server carries no facts until a check that got an answer is saved for it.
  for (const ListedServer& server : *listed) EXPECT_FALSE(server.facts);

  // A answers, B is silent, C is not asked; a server not listed is passed over.
  const ServerAddress stranger{"203.0.113.9", 27015};
  ASSERT_TRUE(store->SaveChecks({{kA, Lockdown()}, {kB, std::nullopt}, {stranger, Lockdown()}})) << store->LastError();
  listed = store->All();
  ASSERT_TRUE(listed);
  ASSERT_EQ(Addresses(*listed), (std::vector<ServerAddress>{kA, kB, kC}));
  // The indices follow the kA, kB, kC order checked just above.
  ASSERT_TRUE((*listed)[0].facts);
  EXPECT_EQ(*(*listed)[0].facts, Lockdown());
  EXPECT_FALSE((*listed)[1].facts);
  EXPECT_FALSE((*listed)[2].facts);

  // Not failing long enough yet: nothing leaves.
  const long long before = store->ListVersion();
  // With an hour's threshold, B, silent only moments ago, is nowhere near expiry.
  auto expired = store->Expire(3600s);
  ASSERT_TRUE(expired) << store->LastError();
  EXPECT_TRUE(expired->empty());
  // When nothing leaves, ListVersion stays the same, so anything polling it sees no change.
  EXPECT_EQ(store->ListVersion(), before);

  // A fails once and answers again: its failing is over. B has failed since its first silence.
  ASSERT_TRUE(store->SaveChecks({{kA, std::nullopt}}));
  // The sleep outlasts the 1 s threshold used below, so B, failing since its first silence,
  // qualifies. A's answer after the sleep ends its failing, so it stays.
  std::this_thread::sleep_for(1100ms);
  ASSERT_TRUE(store->SaveChecks({{kA, Lockdown()}, {kB, std::nullopt}}));
  expired = store->Expire(1s);
  ASSERT_TRUE(expired) << store->LastError();
  EXPECT_EQ(*expired, std::vector<ServerAddress>{kB});
  // Removing a server moves ListVersion, which is how a change in the list shows.
  EXPECT_NE(store->ListVersion(), before);
  listed = store->All();
  ASSERT_TRUE(listed);
  EXPECT_EQ(Addresses(*listed), (std::vector<ServerAddress>{kA, kC}));
  // A still has facts because its latest check answered.
  EXPECT_TRUE((*listed)[0].facts);
}

TEST_P(StoreFacts, NamesThatAreNotUtf8AreKept) {
  auto store = Open();
  ASSERT_TRUE(store);
  ASSERT_EQ(store->AddAll({kA}), 1);
  ServerFacts odd = Lockdown();
  // The name is built from raw bytes so that it is not valid UTF-8.
  odd.name = "Bob\xff\xc3 (\xe0\x80\x80)";  // a stray byte, a cut sequence, an overlong form
  ASSERT_TRUE(store->SaveChecks({{kA, odd}})) << store->LastError();
  const auto listed = store->All();
  ASSERT_TRUE(listed);
  ASSERT_TRUE((*listed)[0].facts);
  // SQLite keeps the bytes; PostgreSQL takes UTF-8 only, so each bad byte becomes '?'.
  EXPECT_EQ((*listed)[0].facts->name, GetParam() == "postgresql" ? "Bob\?\? (\?\?\?)" : odd.name);
}

// The name generator turns each parameter into the test's suffix, so the runs read as sqlite and
// postgresql.
INSTANTIATE_TEST_SUITE_P(Stores, StoreFacts, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& param) { return param.param; });

// The servers table here has no place for facts; opening it through SqliteStore must add that and
// keep both rows and their order.
TEST(StoreFactsUpgrade, AnSqliteFileOfTheVersionBeforeGainsFacts) {
  TempDir dir;
  const std::string path = dir.File("old.db");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE servers (address TEXT NOT NULL,"
                           " port INTEGER NOT NULL CHECK (port BETWEEN 1 AND 65535),"
                           " added_at INTEGER NOT NULL, PRIMARY KEY (address, port));"
                           "INSERT INTO servers VALUES ('203.0.113.1', 27015, 1), ('203.0.113.2', 27015, 2);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  for (int opening = 0; opening < 2; ++opening) {  // the second opening finds it done
    SCOPED_TRACE(opening);
    std::string error;
    // This test calls SqliteStore::Open directly, since the file's kind is known.
    auto store = SqliteStore::Open(path, error);
    ASSERT_TRUE(store) << error;
    auto listed = store->All();
    ASSERT_TRUE(listed);
    EXPECT_EQ(Addresses(*listed), (std::vector<ServerAddress>{kA, kB}));
    // The first opening saves facts for B. The second opening, of a file already upgraded, must
    // still list both servers and return B's facts intact.
    if (opening == 0) {
      EXPECT_FALSE((*listed)[0].facts);
      ASSERT_TRUE(store->SaveChecks({{kB, Lockdown()}}));
    } else {
      ASSERT_TRUE((*listed)[1].facts);
      EXPECT_EQ(*(*listed)[1].facts, Lockdown());
    }
  }
}

// The tables reproduce the earlier schema, with schema_version at 1 and one server.
// PostgresStore::Open must bring it up to date in place.
TEST(StoreFactsUpgrade, APostgresqlDatabaseOfTheVersionBeforeGainsFacts) {
  PgCluster cluster;
  if (!cluster.Start()) GTEST_SKIP() << "PostgreSQL cannot start here, so nothing was tried: " << cluster.Error();
  ASSERT_TRUE(cluster.CreateDatabase("old"));
  {
    // The schema as the version before left it, with a server in it.
    PGconn* connection = PQconnectdb(cluster.Uri("old").c_str());
    // Opening the database through libpq directly keeps the store's own code out of building the
    // old schema.
    ASSERT_EQ(PQstatus(connection), CONNECTION_OK);
    PGresult* result = PQexec(connection,
                              "CREATE TABLE schema_version (version INTEGER NOT NULL);"
                              "INSERT INTO schema_version VALUES (1);"
                              "CREATE TABLE servers (id BIGSERIAL PRIMARY KEY, address TEXT NOT NULL,"
                              " port INTEGER NOT NULL CHECK (port BETWEEN 1 AND 65535),"
                              " added_at TIMESTAMPTZ NOT NULL DEFAULT now(), UNIQUE (address, port));"
                              "CREATE TABLE list_version (value BIGINT NOT NULL);"
                              "INSERT INTO list_version VALUES (0);"
                              "CREATE TABLE checks (address TEXT NOT NULL, port INTEGER NOT NULL,"
                              " claimed_until TIMESTAMPTZ NOT NULL, PRIMARY KEY (address, port));"
                              "INSERT INTO servers (address, port) VALUES ('203.0.113.1', 27015);");
    ASSERT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(connection);
    // The result and the connection are released before the store opens the same database.
    PQclear(result);
    PQfinish(connection);
  }
  std::string error;
  auto store = PostgresStore::Open(cluster.Uri("old"), error);
  ASSERT_TRUE(store) << error;
  auto listed = store->All();
  ASSERT_TRUE(listed) << store->LastError();
  EXPECT_EQ(Addresses(*listed), std::vector<ServerAddress>{kA});
  // The server that existed before the upgrade starts without facts.
  EXPECT_FALSE((*listed)[0].facts);
  // A successful save followed by a matching read shows that the upgraded tables hold facts.
  ASSERT_TRUE(store->SaveChecks({{kA, Lockdown()}})) << store->LastError();
  listed = store->All();
  ASSERT_TRUE(listed);
  ASSERT_TRUE((*listed)[0].facts);
  EXPECT_EQ(*(*listed)[0].facts, Lockdown());
}

}  // namespace
