/*
 * Keeps the server list in one SQLite table keyed by address and port, holding the facts of the
 * latest answered check and the time failing began. Open sets up the file, creates the table and
 * upgrades older files before the store is handed out. Every public method then holds mutex_, so
 * the listening and checking threads share one connection. Each write runs in a BEGIN IMMEDIATE
 * transaction that is rolled back on any failed step, with lastError_ keeping the first cause.
 * version_ counts only changes made through this object, since one master owns the file.
 */
#include "tools/tarnwick-master/sqlite_store.h"

#include <sqlite3.h>

#include <chrono>

namespace {

// A statement that finalizes itself.
class Statement {
 public:
  // A failed prepare leaves statement_ null; callers test Valid before use, and finalizing a null
  // statement does nothing in SQLite.
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* Get() const { return statement_; }
  bool Valid() const { return statement_ != nullptr; }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// Wall-clock seconds since the epoch, so added_at, checked_at and failing_since written in
// different runs compare with one another.
long long NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::unique_ptr<SqliteStore> SqliteStore::Open(const std::string& path, std::string& error) {
  sqlite3* db = nullptr;
  // FULLMUTEX makes the connection itself serialize calls; mutex_ also keeps each transaction's
  // steps together.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 can return a handle even when it fails, so the handle is closed either way;
    // a null handle means SQLite could not allocate one.
    error = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  std::unique_ptr<SqliteStore> store(new SqliteStore(db));
  // Waits up to 2000 ms on a lock held by another connection to the file before a statement
  // reports the file busy.
  sqlite3_busy_timeout(db, 2000);
  // Every added server reaches the disk before the add is logged.
  if (!store->Execute("PRAGMA journal_mode=WAL") || !store->Execute("PRAGMA synchronous=FULL") ||
      !store->Execute("CREATE TABLE IF NOT EXISTS servers ("
                      " address TEXT NOT NULL,"
                      " port INTEGER NOT NULL CHECK (port BETWEEN 1 AND 65535),"
                      " added_at INTEGER NOT NULL,"
                      " PRIMARY KEY (address, port))") ||
      !store->AddFactColumns()) {
    // Returning drops store, whose destructor closes db_.
    error = store->lastError_;
    return nullptr;
  }
  return store;
}

SqliteStore::~SqliteStore() { sqlite3_close(db_); }

// Files of earlier versions hold addresses only; they gain the facts of
// checks, empty until the next check. user_version says it is done.
bool SqliteStore::AddFactColumns() {
  {
    Statement version(db_, "PRAGMA user_version");
    if (!version.Valid() || sqlite3_step(version.Get()) != SQLITE_ROW) {
      lastError_ = sqlite3_errmsg(db_);
      return false;
    }
    const int have = sqlite3_column_int(version.Get(), 0);
    // At version 1 or above the columns already exist, and adding them again would fail as
    // duplicate columns.
    if (have >= 1) return true;
  }
  // All nine columns and the version bump commit together, so a failure leaves the file at version
  // 0 and the upgrade runs again on the next open.
  if (!Execute("BEGIN IMMEDIATE")) return false;
  const bool done = Execute("ALTER TABLE servers ADD COLUMN name TEXT") &&
                    Execute("ALTER TABLE servers ADD COLUMN map TEXT") &&
                    Execute("ALTER TABLE servers ADD COLUMN folder TEXT") &&
                    Execute("ALTER TABLE servers ADD COLUMN app_id INTEGER") &&
                    Execute("ALTER TABLE servers ADD COLUMN players INTEGER") &&
                    Execute("ALTER TABLE servers ADD COLUMN max_players INTEGER") &&
                    Execute("ALTER TABLE servers ADD COLUMN dedicated INTEGER") &&
                    Execute("ALTER TABLE servers ADD COLUMN checked_at INTEGER") &&
                    Execute("ALTER TABLE servers ADD COLUMN failing_since INTEGER") &&
                    Execute("PRAGMA user_version = 1") && Execute("COMMIT");
  if (!done) Rollback();
  return done;
}

bool SqliteStore::Rollback() {
  // Executing ROLLBACK can fail in its own right and overwrite lastError_, so the earlier reason
  // is restored. Always returns false, so callers can return its result.
  const std::string error = lastError_;  // the reason, not the rollback's complaint
  Execute("ROLLBACK");
  lastError_ = error;
  return false;
}

bool SqliteStore::Execute(const char* sql) {
  char* message = nullptr;
  // sqlite3_exec allocates message on failure; it is copied into lastError_ and then freed, and
  // freeing a null message is harmless.
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    lastError_ = message != nullptr ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return false;
  }
  return true;
}

int SqliteStore::AddAll(const std::vector<ServerAddress>& servers) {
  std::lock_guard<std::mutex> guard(mutex_);
  // IMMEDIATE takes the write lock at the start, so the batch does not fail partway through on a
  // lock held by another connection.
  if (!Execute("BEGIN IMMEDIATE")) return -1;
  int added = 0;
  {
    // OR IGNORE makes a listed (address, port) change nothing instead of failing, and that is how
    // AddAll tells new servers from listed ones.
    Statement insert(db_, "INSERT OR IGNORE INTO servers (address, port, added_at) VALUES (?, ?, ?)");
    if (!insert.Valid()) {
      lastError_ = sqlite3_errmsg(db_);
      Execute("ROLLBACK");
      return -1;
    }
    // One timestamp for the whole batch, so servers added together share the same added_at.
    const long long now = NowSeconds();
    for (const ServerAddress& server : servers) {
      // Resetting lets the one prepared insert run again for each server; the three bindings below
      // replace the previous ones.
      sqlite3_reset(insert.Get());
      sqlite3_bind_text(insert.Get(), 1, server.address.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert.Get(), 2, server.port);
      sqlite3_bind_int64(insert.Get(), 3, now);
      if (sqlite3_step(insert.Get()) != SQLITE_DONE) {
        lastError_ = sqlite3_errmsg(db_);
        Execute("ROLLBACK");
        return -1;
      }
      // sqlite3_changes is 1 for a row inserted and 0 for one ignored. For example, adding A, B, A
      // when only A was listed gives 1.
      added += sqlite3_changes(db_);
    }
  }
  if (!Execute("COMMIT")) {
    Execute("ROLLBACK");
    return -1;
  }
  // The version moves only when something was added, so ListVersion stays the same when every
  // server was already listed.
  if (added > 0) ++version_;
  return added;
}

// Runs with mutex_ already held by ClaimCheck. A statement that fails to prepare reads as not
// listed.
bool SqliteStore::Contains(const ServerAddress& server) {
  Statement query(db_, "SELECT 1 FROM servers WHERE address = ? AND port = ?");
  if (!query.Valid()) return false;
  sqlite3_bind_text(query.Get(), 1, server.address.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(query.Get(), 2, server.port);
  return sqlite3_step(query.Get()) == SQLITE_ROW;
}

std::optional<std::vector<ListedServer>> SqliteStore::All() {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<ListedServer> servers;
  // ORDER BY rowid returns rows in the order they were inserted. checked_at IS NOT NULL separates
  // servers that have answered at some time from those never checked or only failing.
  Statement query(db_,
                  "SELECT address, port, checked_at IS NOT NULL, name, map, folder, app_id, players, max_players,"
                  " dedicated FROM servers ORDER BY rowid");
  if (!query.Valid()) {
    lastError_ = sqlite3_errmsg(db_);
    return std::nullopt;
  }
  // A NULL column, such as the facts of a server not yet checked, reads as an empty string.
  auto text = [&](int column) {
    const unsigned char* value = sqlite3_column_text(query.Get(), column);
    return value != nullptr ? std::string(reinterpret_cast<const char*>(value)) : std::string();
  };
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(query.Get())) == SQLITE_ROW) {
    ListedServer listed{ServerAddress{text(0), sqlite3_column_int(query.Get(), 1)}, std::nullopt};
    // Facts are filled in only once a check has answered, because only answered checks set
    // checked_at; a server that has only failed keeps no facts.
    if (sqlite3_column_int(query.Get(), 2) != 0) {
      listed.facts = ServerFacts{text(3),
                                 text(4),
                                 text(5),
                                 sqlite3_column_int64(query.Get(), 6),
                                 sqlite3_column_int(query.Get(), 7),
                                 sqlite3_column_int(query.Get(), 8),
                                 sqlite3_column_int(query.Get(), 9) != 0};
    }
    servers.push_back(std::move(listed));
  }
  // Any step result other than DONE means the read stopped early, so no partial list is returned.
  if (step != SQLITE_DONE) {
    lastError_ = sqlite3_errmsg(db_);
    return std::nullopt;
  }
  return servers;
}

bool SqliteStore::SaveChecks(const std::vector<CheckOutcome>& outcomes) {
  std::lock_guard<std::mutex> guard(mutex_);
  // With nothing to save, no transaction is opened.
  if (outcomes.empty()) return true;
  if (!Execute("BEGIN IMMEDIATE")) return false;
  {
    Statement answered(db_,
                       "UPDATE servers SET name = ?, map = ?, folder = ?, app_id = ?, players = ?, max_players = ?,"
                       " dedicated = ?, checked_at = ?, failing_since = NULL WHERE address = ? AND port = ?");
    // coalesce keeps the time of the first failure, so failing_since marks when the run of
    // failures began, not the latest silent check.
    Statement silent(db_, "UPDATE servers SET failing_since = coalesce(failing_since, ?) WHERE address = ? AND port = ?");
    if (!answered.Valid() || !silent.Valid()) {
      lastError_ = sqlite3_errmsg(db_);
      return Rollback();
    }
    const long long now = NowSeconds();
    for (const CheckOutcome& outcome : outcomes) {
      // The two statements number their parameters differently: answered binds seven facts before
      // the time, silent binds only the time. next counts positions for both.
      sqlite3_stmt* statement = outcome.facts ? answered.Get() : silent.Get();
      sqlite3_reset(statement);
      int next = 1;
      if (outcome.facts) {
        const ServerFacts& facts = *outcome.facts;
        sqlite3_bind_text(statement, next++, facts.name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, next++, facts.map.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, next++, facts.folder.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(statement, next++, facts.appId);
        sqlite3_bind_int(statement, next++, facts.players);
        sqlite3_bind_int(statement, next++, facts.maxPlayers);
        sqlite3_bind_int(statement, next++, facts.dedicated ? 1 : 0);
      }
      // For answered servers this is checked_at (parameter 8); for silent ones it is failing_since
      // (parameter 1).
      sqlite3_bind_int64(statement, next++, now);
      // A server removed in the meantime matches no row, so its UPDATE changes nothing and still
      // succeeds; this is how unlisted servers are passed over.
      sqlite3_bind_text(statement, next++, outcome.server.address.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(statement, next++, outcome.server.port);
      if (sqlite3_step(statement) != SQLITE_DONE) {
        lastError_ = sqlite3_errmsg(db_);
        return Rollback();
      }
    }
  }
  if (!Execute("COMMIT")) return Rollback();
  return true;
}

std::optional<std::vector<ServerAddress>> SqliteStore::Expire(std::chrono::seconds failingFor) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!Execute("BEGIN IMMEDIATE")) return std::nullopt;
  std::vector<ServerAddress> expired;
  {
    // For example, now 10000 and failingFor 3600 give a cutoff of 6400: a server failing since
    // 6000 is removed, and one failing since 7000 stays. A NULL failing_since never compares <=,
    // so servers that answer are kept.
    const long long cutoff = NowSeconds() - failingFor.count();
    Statement query(db_, "SELECT address, port FROM servers WHERE failing_since <= ? ORDER BY rowid");
    // The select and the delete use the same cutoff inside one transaction, so the list returned
    // matches the rows deleted.
    Statement remove(db_, "DELETE FROM servers WHERE failing_since <= ?");
    if (!query.Valid() || !remove.Valid()) {
      lastError_ = sqlite3_errmsg(db_);
      Rollback();
      return std::nullopt;
    }
    sqlite3_bind_int64(query.Get(), 1, cutoff);
    while (sqlite3_step(query.Get()) == SQLITE_ROW) {
      const unsigned char* address = sqlite3_column_text(query.Get(), 0);
      expired.push_back(ServerAddress{address != nullptr ? reinterpret_cast<const char*>(address) : "",
                                      sqlite3_column_int(query.Get(), 1)});
    }
    sqlite3_bind_int64(remove.Get(), 1, cutoff);
    if (sqlite3_step(remove.Get()) != SQLITE_DONE) {
      lastError_ = sqlite3_errmsg(db_);
      Rollback();
      return std::nullopt;
    }
  }
  if (!Execute("COMMIT")) {
    Rollback();
    return std::nullopt;
  }
  if (!expired.empty()) ++version_;
  return expired;
}

// Counts changes made since this object opened the file, starting from 0 at every open.
long long SqliteStore::ListVersion() {
  std::lock_guard<std::mutex> guard(mutex_);
  return version_;
}

// With one master per file, nothing can hold a claim, so this returns only kListed or kOurs and
// hold plays no part.
ServerStore::Claim SqliteStore::ClaimCheck(const ServerAddress& server, std::chrono::seconds) {
  std::lock_guard<std::mutex> guard(mutex_);
  return Contains(server) ? Claim::kListed : Claim::kOurs;
}

std::string SqliteStore::LastError() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return lastError_;
}
