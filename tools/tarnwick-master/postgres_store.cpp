#include "tools/tarnwick-master/postgres_store.h"

#include <libpq-fe.h>

#include <cstdlib>

namespace {

// Each step brings the schema from its index to the next version, in order;
// a database only ever gets the steps it lacks.
const char* const kMigrations[] = {
    // 1: the list, a number that changes with it, and the checks under way.
    "CREATE TABLE servers ("
    " id BIGSERIAL PRIMARY KEY,"
    " address TEXT NOT NULL,"
    " port INTEGER NOT NULL CHECK (port BETWEEN 1 AND 65535),"
    " added_at TIMESTAMPTZ NOT NULL DEFAULT now(),"
    " UNIQUE (address, port));"
    "CREATE TABLE list_version (value BIGINT NOT NULL);"
    "INSERT INTO list_version VALUES (0);"
    "CREATE TABLE checks ("
    " address TEXT NOT NULL,"
    " port INTEGER NOT NULL,"
    " claimed_until TIMESTAMPTZ NOT NULL,"
    " PRIMARY KEY (address, port));",
};

// Serialises migrations of masters starting at once (an arbitrary constant).
const char kMigrationLock[] = "SELECT pg_advisory_xact_lock(6612015)";

// A query result that clears itself.
class Result {
 public:
  explicit Result(PGresult* result) : result_(result) {}
  ~Result() { PQclear(result_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  PGresult* Get() const { return result_; }
  bool Ok() const {
    const ExecStatusType status = PQresultStatus(result_);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  }
  int Rows() const { return PQntuples(result_); }
  const char* Value(int row, int column) const { return PQgetvalue(result_, row, column); }

 private:
  PGresult* result_;
};

PGresult* Run(PGconn* connection, const char* sql, std::initializer_list<std::string> params = {}) {
  std::vector<const char*> values;
  for (const std::string& param : params) values.push_back(param.c_str());
  return PQexecParams(connection, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
}

}  // namespace

bool IsPostgresUri(const std::string& text) {
  return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

int PostgresStore::SchemaVersion() { return static_cast<int>(sizeof kMigrations / sizeof kMigrations[0]); }

std::unique_ptr<PostgresStore> PostgresStore::Open(const std::string& uri, std::string& error) {
  PGconn* connection = PQconnectdb(uri.c_str());
  std::unique_ptr<PostgresStore> store(new PostgresStore(connection));
  if (connection == nullptr || PQstatus(connection) != CONNECTION_OK) {
    error = connection != nullptr ? PQerrorMessage(connection) : "out of memory";
    while (!error.empty() && error.back() == '\n') error.pop_back();
    return nullptr;
  }
  Result quiet(PQexec(connection, "SET client_min_messages = warning"));
  if (!store->Migrate()) {
    error = store->lastError_;
    return nullptr;
  }
  return store;
}

PostgresStore::~PostgresStore() { PQfinish(connection_); }

bool PostgresStore::EnsureConnected() {
  if (PQstatus(connection_) == CONNECTION_OK) return true;
  PQreset(connection_);
  if (PQstatus(connection_) == CONNECTION_OK) return true;
  lastError_ = PQerrorMessage(connection_);
  while (!lastError_.empty() && lastError_.back() == '\n') lastError_.pop_back();
  return false;
}

bool PostgresStore::Migrate() {
  std::lock_guard<std::mutex> guard(mutex_);
  auto failed = [this] {
    lastError_ = PQerrorMessage(connection_);
    while (!lastError_.empty() && lastError_.back() == '\n') lastError_.pop_back();
    Result rollback(PQexec(connection_, "ROLLBACK"));
    return false;
  };
  Result begin(PQexec(connection_, "BEGIN"));
  Result lock(PQexec(connection_, kMigrationLock));
  Result table(PQexec(connection_, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
  Result current(PQexec(connection_, "SELECT coalesce(max(version), 0) FROM schema_version"));
  if (!begin.Ok() || !lock.Ok() || !table.Ok() || !current.Ok() || current.Rows() != 1) return failed();
  const int have = std::atoi(current.Value(0, 0));
  if (have > SchemaVersion()) {
    lastError_ = "the database's schema (version " + std::to_string(have) + ") is newer than this program's (" +
                 std::to_string(SchemaVersion()) + ")";
    Result rollback(PQexec(connection_, "ROLLBACK"));
    return false;
  }
  for (int version = have + 1; version <= SchemaVersion(); ++version) {
    Result step(PQexec(connection_, kMigrations[version - 1]));
    Result mark(Run(connection_, "INSERT INTO schema_version VALUES ($1)", {std::to_string(version)}));
    if (!step.Ok() || !mark.Ok()) return failed();
  }
  Result commit(PQexec(connection_, "COMMIT"));
  if (!commit.Ok()) return failed();
  return true;
}

int PostgresStore::AddAll(const std::vector<ServerAddress>& servers) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!EnsureConnected()) return -1;
  auto failed = [this] {
    lastError_ = PQerrorMessage(connection_);
    while (!lastError_.empty() && lastError_.back() == '\n') lastError_.pop_back();
    Result rollback(PQexec(connection_, "ROLLBACK"));
    return -1;
  };
  Result begin(PQexec(connection_, "BEGIN"));
  if (!begin.Ok()) return failed();
  int added = 0;
  for (const ServerAddress& server : servers) {
    Result insert(Run(connection_, "INSERT INTO servers (address, port) VALUES ($1, $2) ON CONFLICT DO NOTHING",
                      {server.address, std::to_string(server.port)}));
    if (!insert.Ok()) return failed();
    added += std::atoi(PQcmdTuples(insert.Get()));
  }
  if (added > 0) {
    // In the same transaction, so the others see the new number with the new rows.
    Result bump(PQexec(connection_, "UPDATE list_version SET value = value + 1"));
    if (!bump.Ok()) return failed();
  }
  Result commit(PQexec(connection_, "COMMIT"));
  if (!commit.Ok()) return failed();
  return added;
}

std::optional<std::vector<ServerAddress>> PostgresStore::All() {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<ServerAddress> servers;
  if (!EnsureConnected()) return std::nullopt;
  Result query(PQexec(connection_, "SELECT address, port FROM servers ORDER BY id"));
  if (!query.Ok()) {
    lastError_ = PQerrorMessage(connection_);
    return std::nullopt;
  }
  servers.reserve(static_cast<std::size_t>(query.Rows()));
  for (int row = 0; row < query.Rows(); ++row) {
    servers.push_back(ServerAddress{query.Value(row, 0), std::atoi(query.Value(row, 1))});
  }
  return servers;
}

long long PostgresStore::ListVersion() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!EnsureConnected()) return -1;
  Result query(PQexec(connection_, "SELECT value FROM list_version"));
  if (!query.Ok() || query.Rows() != 1) {
    lastError_ = PQerrorMessage(connection_);
    return -1;
  }
  return std::atoll(query.Value(0, 0));
}

ServerStore::Claim PostgresStore::ClaimCheck(const ServerAddress& server, std::chrono::seconds hold) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!EnsureConnected()) return Claim::kFailed;
  const std::string port = std::to_string(server.port);
  Result listed(Run(connection_, "SELECT 1 FROM servers WHERE address = $1 AND port = $2", {server.address, port}));
  if (!listed.Ok()) {
    lastError_ = PQerrorMessage(connection_);
    return Claim::kFailed;
  }
  if (listed.Rows() > 0) return Claim::kListed;
  if (++claims_ % 256 == 0) {
    // Claims long over only take room.
    Result sweep(PQexec(connection_, "DELETE FROM checks WHERE claimed_until < now() - interval '1 hour'"));
  }
  // One statement: of masters claiming at once, exactly one gets the row.
  Result claim(Run(connection_,
                   "INSERT INTO checks (address, port, claimed_until)"
                   " VALUES ($1, $2, now() + make_interval(secs => $3))"
                   " ON CONFLICT (address, port) DO UPDATE SET claimed_until = EXCLUDED.claimed_until"
                   " WHERE checks.claimed_until < now() RETURNING 1",
                   {server.address, port, std::to_string(hold.count())}));
  if (!claim.Ok()) {
    lastError_ = PQerrorMessage(connection_);
    return Claim::kFailed;
  }
  return claim.Rows() == 1 ? Claim::kOurs : Claim::kTaken;
}

std::string PostgresStore::LastError() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return lastError_;
}
