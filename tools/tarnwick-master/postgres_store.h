// The shared store: a PostgreSQL database that any number of masters use at
// once. The schema is created on first use and brought up to date by version
// number; a check is claimed in the database so that one master does it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/tarnwick-master/server_store.h"

struct pg_conn;

// "postgresql://..." or "postgres://...".
bool IsPostgresUri(const std::string& text);

class PostgresStore : public ServerStore {
 public:
  static std::unique_ptr<PostgresStore> Open(const std::string& uri, std::string& error);
  ~PostgresStore() override;
  PostgresStore(const PostgresStore&) = delete;
  PostgresStore& operator=(const PostgresStore&) = delete;

  int AddAll(const std::vector<ServerAddress>& servers) override;
  std::optional<std::vector<ListedServer>> All() override;
  long long ListVersion() override;
  Claim ClaimCheck(const ServerAddress& server, std::chrono::seconds hold) override;
  bool SaveChecks(const std::vector<CheckOutcome>& outcomes) override;
  std::optional<std::vector<ServerAddress>> Expire(std::chrono::seconds failingFor) override;
  std::string LastError() const override;

  // The schema version this program brings a database to.
  static int SchemaVersion();

 private:
  explicit PostgresStore(pg_conn* connection) : connection_(connection) {}
  bool Migrate();
  bool EnsureConnected();

  pg_conn* connection_;
  mutable std::mutex mutex_;  // one connection, asked by the loop and the checking threads
  std::string lastError_;
  unsigned claims_ = 0;
};
