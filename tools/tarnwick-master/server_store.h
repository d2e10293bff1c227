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
#include "tools/tarnwick-master/server_facts.h"

struct ListedServer {
  ServerAddress server;
  std::optional<ServerFacts> facts;  // none until a check of it has answered
};

// What one check of a listed server found: its facts, or no answer.
struct CheckOutcome {
  ServerAddress server;
  std::optional<ServerFacts> facts;
};

class ServerStore {
 public:
  virtual ~ServerStore() = default;

  enum class AddResult { kAdded, kAlreadyListed, kFailed };
  AddResult Add(const ServerAddress& server);
  // Adds many in one transaction; returns how many were new, or -1.
  virtual int AddAll(const std::vector<ServerAddress>& servers) = 0;
  // Every server in the order it was added, with what checks learned of it;
  // no value when it cannot be read.
  virtual std::optional<std::vector<ListedServer>> All() = 0;
  // A number that changes whenever the list does, also when another master
  // sharing the store changed it; -1 when it cannot be read.
  virtual long long ListVersion() = 0;

  enum class Claim { kOurs, kListed, kTaken, kFailed };
  // Whether this master should check server now: kListed when it is already
  // listed, kTaken while another master sharing the store checks it (for up
  // to hold). Called from the checking threads.
  virtual Claim ClaimCheck(const ServerAddress& server, std::chrono::seconds hold) = 0;

  // Keeps what checks found, in one write: the facts of servers that
  // answered (which are then no longer failing), and for silent ones the time
  // their failing began. Servers no longer listed are passed over.
  virtual bool SaveChecks(const std::vector<CheckOutcome>& outcomes) = 0;
  // Removes the servers that have failed every check for at least
  // failingFor, and returns them; no value when the store cannot be changed.
  virtual std::optional<std::vector<ServerAddress>> Expire(std::chrono::seconds failingFor) = 0;

  virtual std::string LastError() const = 0;
  // Ends every wait on the store at once, and makes every later call fail:
  // for stopping while a database is unreachable.
  virtual void Interrupt() {}
};

// "postgresql://..." (or "postgres://...") opens that database; anything else
// is the path of an SQLite file, created when missing. No value and a reason
// in `error` when it cannot be used.
std::unique_ptr<ServerStore> OpenServerStore(const std::string& where, std::string& error);
