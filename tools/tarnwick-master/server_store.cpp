/*
 * Gives every store kind the single add, built on its AddAll, and picks which store to open from
 * where the list lives: a PostgreSQL URI, otherwise an SQLite path.
 */
#include "tools/tarnwick-master/server_store.h"

#include "tools/tarnwick-master/postgres_store.h"
#include "tools/tarnwick-master/sqlite_store.h"

ServerStore::AddResult ServerStore::Add(const ServerAddress& server) {
  const int added = AddAll({server});
  if (added < 0) return AddResult::kFailed;
  return added == 1 ? AddResult::kAdded : AddResult::kAlreadyListed;
}

std::unique_ptr<ServerStore> OpenServerStore(const std::string& where, std::string& error) {
  if (IsPostgresUri(where)) return PostgresStore::Open(where, error);
  return SqliteStore::Open(where, error);
}
