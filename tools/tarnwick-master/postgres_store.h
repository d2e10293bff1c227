// The shared store: a PostgreSQL database that any number of masters use at
// once. The schema is created on first use and brought up to date by version
// number; a check is claimed in the database so that one master does it.
#pragma once

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/tarnwick-master/server_store.h"
#include "util/unique_fd.h"

struct pg_conn;
struct pg_result;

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
  void Interrupt() override;

  // The schema version this program brings a database to.
  static int SchemaVersion();

  // Every wait on the database ends by then: an unreachable host is found
  // out, and asked again only after a pause that doubles up to a limit.
  static constexpr std::chrono::milliseconds kConnectTimeout{5000};
  static constexpr std::chrono::milliseconds kQueryTimeout{10000};
  static constexpr std::chrono::milliseconds kFirstBackOff{1000};
  static constexpr std::chrono::milliseconds kLongestBackOff{30000};

 private:
  using Clock = std::chrono::steady_clock;

  explicit PostgresStore(pg_conn* connection) : connection_(connection) {}
  bool Migrate();
  // Connects again when the connection was lost, unless the last attempt
  // failed less than the back-off ago.
  bool EnsureConnected();
  // Runs sql and returns its last result; null when it could not finish in
  // time or was interrupted (the connection is then made anew).
  pg_result* Exec(const char* sql, std::initializer_list<std::string> params = {});
  // Waits for the connection's socket; false at the deadline or on Interrupt().
  bool WaitFor(short events, Clock::time_point deadline);
  void NoteError();

  pg_conn* connection_;
  mutable std::mutex mutex_;  // one connection, asked by several threads
  std::string lastError_;
  std::string execError_;  // why the last Exec gave up, when libpq does not say
  unsigned claims_ = 0;
  bool broken_ = false;
  Clock::time_point nextAttempt_;
  std::chrono::milliseconds backOff_{0};
  UniqueFd wake_;  // written by Interrupt()
  std::atomic<bool> interrupted_{false};
};
