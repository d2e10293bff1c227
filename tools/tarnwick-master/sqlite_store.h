// The embedded store: one SQLite file for one master.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "tools/tarnwick-master/server_store.h"

// A forward declaration is enough here, so including this header does not pull in sqlite3.h.
struct sqlite3;

class SqliteStore : public ServerStore {
 public:
  static std::unique_ptr<SqliteStore> Open(const std::string& path, std::string& error);
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  int AddAll(const std::vector<ServerAddress>& servers) override;
  std::optional<std::vector<ListedServer>> All() override;
  long long ListVersion() override;
  Claim ClaimCheck(const ServerAddress& server, std::chrono::seconds hold) override;
  bool SaveChecks(const std::vector<CheckOutcome>& outcomes) override;
  std::optional<std::vector<ServerAddress>> Expire(std::chrono::seconds failingFor) override;
  std::string LastError() const override;

 private:
  // Only Open constructs a store, after the file has been set up.
  explicit SqliteStore(sqlite3* db) : db_(db) {}
  bool Execute(const char* sql);
  bool AddFactColumns();
  bool Rollback();
  bool Contains(const ServerAddress& server);

  // Owned and closed by the destructor; copying is deleted so that it is closed once.
  sqlite3* db_;
  // Mutable so that LastError, a const method, can lock it.
  mutable std::mutex mutex_;  // the checking threads ask too
  // Changed only by this object's own successful writes.
  long long version_ = 0;     // nobody else writes this file
  std::string lastError_;
};
