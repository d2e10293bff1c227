// The reference master's list of game servers, kept in SQLite so that
// nothing added is lost when the master restarts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/tarnwick-master/add_request.h"

struct sqlite3;

class ServerStore {
 public:
  // Opens (and creates when needed) the database at path. No value and a
  // reason in `error` when it cannot be used.
  static std::unique_ptr<ServerStore> Open(const std::string& path, std::string& error);
  ~ServerStore();
  ServerStore(const ServerStore&) = delete;
  ServerStore& operator=(const ServerStore&) = delete;

  enum class AddResult { kAdded, kAlreadyListed, kFailed };
  AddResult Add(const ServerAddress& server);
  // Adds many in one transaction; returns how many were new, or -1.
  int AddAll(const std::vector<ServerAddress>& servers);
  bool Contains(const ServerAddress& server);
  // Every server in the order it was added.
  std::vector<ServerAddress> All();

  const std::string& LastError() const { return lastError_; }

 private:
  explicit ServerStore(sqlite3* db) : db_(db) {}
  bool Execute(const char* sql);
  sqlite3* db_;
  std::string lastError_;
};
