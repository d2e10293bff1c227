#include "tools/tarnwick-master/sqlite_store.h"

#include <sqlite3.h>

#include <chrono>

namespace {

// A statement that finalizes itself.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* Get() const { return statement_; }
  bool Valid() const { return statement_ != nullptr; }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

long long NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::unique_ptr<SqliteStore> SqliteStore::Open(const std::string& path, std::string& error) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    error = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  std::unique_ptr<SqliteStore> store(new SqliteStore(db));
  sqlite3_busy_timeout(db, 2000);
  // Every added server reaches the disk before the add is logged.
  if (!store->Execute("PRAGMA journal_mode=WAL") || !store->Execute("PRAGMA synchronous=FULL") ||
      !store->Execute("CREATE TABLE IF NOT EXISTS servers ("
                      " address TEXT NOT NULL,"
                      " port INTEGER NOT NULL CHECK (port BETWEEN 1 AND 65535),"
                      " added_at INTEGER NOT NULL,"
                      " PRIMARY KEY (address, port))")) {
    error = store->lastError_;
    return nullptr;
  }
  return store;
}

SqliteStore::~SqliteStore() { sqlite3_close(db_); }

bool SqliteStore::Execute(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    lastError_ = message != nullptr ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return false;
  }
  return true;
}

int SqliteStore::AddAll(const std::vector<ServerAddress>& servers) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!Execute("BEGIN IMMEDIATE")) return -1;
  int added = 0;
  {
    Statement insert(db_, "INSERT OR IGNORE INTO servers (address, port, added_at) VALUES (?, ?, ?)");
    if (!insert.Valid()) {
      lastError_ = sqlite3_errmsg(db_);
      Execute("ROLLBACK");
      return -1;
    }
    const long long now = NowSeconds();
    for (const ServerAddress& server : servers) {
      sqlite3_reset(insert.Get());
      sqlite3_bind_text(insert.Get(), 1, server.address.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert.Get(), 2, server.port);
      sqlite3_bind_int64(insert.Get(), 3, now);
      if (sqlite3_step(insert.Get()) != SQLITE_DONE) {
        lastError_ = sqlite3_errmsg(db_);
        Execute("ROLLBACK");
        return -1;
      }
      added += sqlite3_changes(db_);
    }
  }
  if (!Execute("COMMIT")) {
    Execute("ROLLBACK");
    return -1;
  }
  if (added > 0) ++version_;
  return added;
}

bool SqliteStore::Contains(const ServerAddress& server) {
  Statement query(db_, "SELECT 1 FROM servers WHERE address = ? AND port = ?");
  if (!query.Valid()) return false;
  sqlite3_bind_text(query.Get(), 1, server.address.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(query.Get(), 2, server.port);
  return sqlite3_step(query.Get()) == SQLITE_ROW;
}

std::optional<std::vector<ServerAddress>> SqliteStore::All() {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<ServerAddress> servers;
  Statement query(db_, "SELECT address, port FROM servers ORDER BY rowid");
  if (!query.Valid()) {
    lastError_ = sqlite3_errmsg(db_);
    return std::nullopt;
  }
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(query.Get())) == SQLITE_ROW) {
    const unsigned char* address = sqlite3_column_text(query.Get(), 0);
    servers.push_back(ServerAddress{address != nullptr ? reinterpret_cast<const char*>(address) : "",
                                    sqlite3_column_int(query.Get(), 1)});
  }
  if (step != SQLITE_DONE) {
    lastError_ = sqlite3_errmsg(db_);
    return std::nullopt;
  }
  return servers;
}

long long SqliteStore::ListVersion() {
  std::lock_guard<std::mutex> guard(mutex_);
  return version_;
}

ServerStore::Claim SqliteStore::ClaimCheck(const ServerAddress& server, std::chrono::seconds) {
  std::lock_guard<std::mutex> guard(mutex_);
  return Contains(server) ? Claim::kListed : Claim::kOurs;
}

std::string SqliteStore::LastError() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return lastError_;
}
