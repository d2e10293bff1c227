// Where the reference master keeps its list of game servers, so that nothing
// added is lost when it restarts: an SQLite file of its own, or a PostgreSQL
// database that several masters share.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/tarnwick-master/add_request.h"

class ServerStore {
 public:
  virtual ~ServerStore() = default;

  enum class AddResult { kAdded, kAlreadyListed, kFailed };
  AddResult Add(const ServerAddress& server);
  // Adds many in one transaction; returns how many were new, or -1.
  virtual int AddAll(const std::vector<ServerAddress>& servers) = 0;
  // Every server in the order it was added; no value when it cannot be read.
  virtual std::optional<std::vector<ServerAddress>> All() = 0;
  // A number that changes whenever the list does, also when another master
  // sharing the store changed it; -1 when it cannot be read.
  virtual long long ListVersion() = 0;

  enum class Claim { kOurs, kListed, kTaken, kFailed };
  // Whether this master should check server now: kListed when it is already
  // listed, kTaken while another master sharing the store checks it (for up
  // to hold). Called from the checking threads.
  virtual Claim ClaimCheck(const ServerAddress& server, std::chrono::seconds hold) = 0;

  virtual std::string LastError() const = 0;
};

// "postgresql://..." (or "postgres://...") opens that database; anything else
// is the path of an SQLite file, created when missing. No value and a reason
// in `error` when it cannot be used.
std::unique_ptr<ServerStore> OpenServerStore(const std::string& where, std::string& error);
