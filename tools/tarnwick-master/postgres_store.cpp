/*
 * Keeps the server list in PostgreSQL over one libpq connection that several threads share under
 * mutex_. Open connects, makes an eventfd for Interrupt() and runs Migrate before the store is
 * handed out. Each public method then takes the mutex, reconnects through EnsureConnected when the
 * connection broke, and sends its SQL through Exec. Exec polls the socket against a deadline and
 * the eventfd, so no call waits past kQueryTimeout or a stop. Writes run in transactions that roll
 * back on a failed statement, and list_version is bumped in the same transaction whenever rows are
 * added or removed.
 */
#include "tools/tarnwick-master/postgres_store.h"

#include <libpq-fe.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
    // 2: what the checks of each server learned, and since when it fails them.
    "ALTER TABLE servers"
    " ADD COLUMN name TEXT, ADD COLUMN map TEXT, ADD COLUMN folder TEXT, ADD COLUMN app_id BIGINT,"
    " ADD COLUMN players INTEGER, ADD COLUMN max_players INTEGER, ADD COLUMN dedicated BOOLEAN,"
    " ADD COLUMN checked_at TIMESTAMPTZ, ADD COLUMN failing_since TIMESTAMPTZ;",
};

// Serialises migrations of masters starting at once (an arbitrary constant).
const char kMigrationLock[] = "SELECT pg_advisory_xact_lock(6612015)";

// A query result that clears itself.
class Result {
 public:
  // Owns the PGresult and clears it once; copying is deleted so two owners cannot clear it twice.
  // A null result, as Exec gives on failure, reads as not Ok, since libpq reports a fatal status
  // for it.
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

// Texts from game servers may be any bytes; the database takes UTF-8 only,
// so each byte that does not begin a valid sequence becomes '?'.
std::string ValidUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte fixes the length: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4. A
    // stray continuation byte or 0xF8 and above gives 0 and is replaced on its own.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // A sequence cut short by the end of the text is invalid, so its lead becomes '?' and the
    // bytes after it are judged one by one.
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (valid && length > 1) {
      // Overlong forms, surrogates and values past U+10FFFF are refused too.
      std::uint32_t code = lead & (0xFF >> (length + 1));
      for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
      valid = code >= least[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    }
    if (valid) {
      out.append(text, i, length);
      i += length;
    } else {
      // Only one byte is skipped, so a valid sequence right after a bad byte is still kept.
      out.push_back('?');
      ++i;
    }
  }
  return out;
}

std::string LastErrorOf(PGconn* connection) {
  // libpq's messages end in newlines; they are cut so the text fits on one log line.
  std::string error = PQerrorMessage(connection);
  while (!error.empty() && error.back() == '\n') error.pop_back();
  return error;
}

}  // namespace

bool IsPostgresUri(const std::string& text) {
  // A prefix test: rfind at position 0 matches only at the start, and case-sensitively.
  return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

// The count of migration steps is the version; a database that has run all of them stands at that
// number.
int PostgresStore::SchemaVersion() { return static_cast<int>(sizeof kMigrations / sizeof kMigrations[0]); }

std::unique_ptr<PostgresStore> PostgresStore::Open(const std::string& uri, std::string& error) {
  // The time-outs come first so that the address given can still say otherwise.
  const char* const keys[] = {"connect_timeout", "keepalives_idle", "keepalives_interval", "keepalives_count",
                              "dbname", nullptr};
  // libpq takes connect_timeout in whole seconds, so 5000 ms becomes "5".
  const std::string connectSeconds = std::to_string(kConnectTimeout.count() / 1000);
  const char* const values[] = {connectSeconds.c_str(), "5", "2", "3", uri.c_str(), nullptr};
  // With expand_dbname set to 1 the uri passed as dbname is parsed as a connection string, and its
  // settings override the keys before it.
  PGconn* connection = PQconnectdbParams(keys, values, 1);
  // The store owns the connection from here, so each early return below finishes it through the
  // destructor, a failed one included.
  std::unique_ptr<PostgresStore> store(new PostgresStore(connection));
  if (connection == nullptr || PQstatus(connection) != CONNECTION_OK) {
    error = connection != nullptr ? LastErrorOf(connection) : "out of memory";
    return nullptr;
  }
  // The eventfd starts at zero and is non-blocking; Interrupt() adds to it, and poll then finds it
  // readable.
  store->wake_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!store->wake_.Valid()) {
    error = std::string("cannot make an event descriptor: ") + std::strerror(errno);
    return nullptr;
  }
  // From here libpq does not block on sending; Exec flushes and waits itself.
  PQsetnonblocking(connection, 1);
  // The outcome of this setting is not checked.
  Result quiet(store->Exec("SET client_min_messages = warning"));
  if (!store->Migrate()) {
    error = store->lastError_;
    return nullptr;
  }
  return store;
}

PostgresStore::~PostgresStore() { PQfinish(connection_); }

void PostgresStore::Interrupt() {
  // The flag is set before the eventfd is written, so a WaitFor woken by the write sees it at the
  // top of its loop.
  interrupted_ = true;
  const std::uint64_t one = 1;
  (void)!::write(wake_.Get(), &one, sizeof one);
}

void PostgresStore::NoteError() {
  // An Exec that gave up names its own reason; otherwise libpq's message for the connection is
  // taken. Clearing it keeps it from explaining a later, unrelated failure.
  lastError_ = execError_.empty() ? LastErrorOf(connection_) : execError_;
  execError_.clear();
}

bool PostgresStore::WaitFor(short events, Clock::time_point deadline) {
  for (;;) {
    if (interrupted_) {
      execError_ = "stopping";
      return false;
    }
    // The time left is recomputed each pass, so wakes by EINTR or the eventfd do not stretch the
    // deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fds[2] = {{PQsocket(connection_), events, 0}, {wake_.Get(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(left));
    // EINTR loops; any other poll error ends the wait as a failure.
    if (ready < 0 && errno != EINTR) return false;
    // Only the connection's socket counts; a readable eventfd alone loops back to the interrupted_
    // check.
    if (ready > 0 && fds[0].revents != 0) return true;
  }
}

bool PostgresStore::EnsureConnected() {
  // broken_ is set by Exec when a statement could not finish, even while libpq still reports the
  // connection as good.
  if (!broken_ && PQstatus(connection_) == CONNECTION_OK) return true;
  if (interrupted_) {
    lastError_ = "stopping";
    return false;
  }
  const auto now = Clock::now();
  // Between attempts the last reason stands; a database that is away is not
  // asked again and again.
  if (now < nextAttempt_) return false;
  bool connected = false;
  // PQresetStart closes the old socket and begins a non-blocking connect with the same settings; 1
  // means it started.
  if (PQresetStart(connection_) == 1) {
    const auto deadline = now + kConnectTimeout;
    // The loop starts as if the last poll said writing, as libpq requires after a start, then
    // waits in the direction each PQresetPoll asks for until OK, FAILED, the deadline or a stop.
    for (PostgresPollingStatusType state = PGRES_POLLING_WRITING;;) {
      if (state == PGRES_POLLING_OK) {
        connected = true;
        break;
      }
      if (state == PGRES_POLLING_FAILED ||
          !WaitFor(state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline)) {
        break;
      }
      state = PQresetPoll(connection_);
    }
  }
  if (!connected) {
    // libpq's own message is kept when it has one; otherwise the cause was the deadline or a stop.
    lastError_ = PQstatus(connection_) == CONNECTION_BAD && !LastErrorOf(connection_).empty()
                     ? LastErrorOf(connection_)
                     : interrupted_ ? "stopping" : "no connection within " + std::to_string(kConnectTimeout.count() / 1000) + " s";
    // The pause doubles with each failed attempt: 1, 2, 4, 8, 16, then 30 s rather than 32, and
    // stays there.
    backOff_ = std::min(backOff_ == std::chrono::milliseconds(0) ? kFirstBackOff : backOff_ * 2, kLongestBackOff);
    // Counted from after the attempt, so the connect time-out does not eat into the pause.
    nextAttempt_ = Clock::now() + backOff_;
    return false;
  }
  broken_ = false;
  backOff_ = std::chrono::milliseconds(0);
  // A new connection starts with the server's defaults, so the notice level is set again.
  Result quiet(Exec("SET client_min_messages = warning"));
  return true;
}

PGresult* PostgresStore::Exec(const char* sql, std::initializer_list<std::string> params) {
  // A broken connection is not used until EnsureConnected makes it anew, so later statements of a
  // transaction fail at once.
  if (broken_ || interrupted_) {
    execError_ = interrupted_ ? "stopping" : "connection lost";
    return nullptr;
  }
  std::vector<const char*> values;
  for (const std::string& param : params) values.push_back(param.c_str());
  // Several statements in one text (the migrations) need the simple protocol.
  const int sent = values.empty() ? PQsendQuery(connection_, sql)
                                  : PQsendQueryParams(connection_, sql, static_cast<int>(values.size()), nullptr,
                                                      values.data(), nullptr, nullptr, 0);
  // A send that fails leaves execError_ empty, so NoteError takes libpq's message.
  if (sent != 1) return nullptr;
  // The socket stays non-blocking so that no wait outlives the deadline or Interrupt().
  const auto deadline = Clock::now() + kQueryTimeout;
  bool ok = true;
  // PQflush returns 1 while output is still queued; each pass waits until the socket takes more.
  for (int flushed = PQflush(connection_); ok && flushed == 1; flushed = PQflush(connection_)) {
    ok = WaitFor(POLLOUT, deadline);
  }
  PGresult* last = nullptr;
  while (ok) {
    // PQisBusy says a whole result has not arrived yet; input is read only once the socket is
    // readable.
    while (ok && PQisBusy(connection_) == 1) {
      ok = WaitFor(POLLIN, deadline) && PQconsumeInput(connection_) == 1;
    }
    if (!ok) break;
    PGresult* next = PQgetResult(connection_);
    // A null result ends the command. With several statements the results come one by one and only
    // the last is kept, so an error, which ends the text, is what the caller sees.
    if (next == nullptr) return last;
    PQclear(last);
    last = next;
  }
  PQclear(last);
  // Unfinished, the connection is of no more use: made anew on the next call.
  if (execError_.empty()) {
    execError_ = PQstatus(connection_) == CONNECTION_BAD
                     ? LastErrorOf(connection_)
                     : "no answer within " + std::to_string(kQueryTimeout.count() / 1000) + " s";
  }
  // A wait that ended early leaves the command half read, so the connection is marked for a reset.
  broken_ = true;
  return nullptr;
}

bool PostgresStore::Migrate() {
  std::lock_guard<std::mutex> guard(mutex_);
  // The error is noted before the ROLLBACK, whose own Exec could replace execError_.
  auto failed = [this] {
    NoteError();
    Result rollback(Exec("ROLLBACK"));
    return false;
  };
  Result begin(Exec("BEGIN"));
  // The lock is held until COMMIT or ROLLBACK; a second master blocks here until the first has
  // migrated, then reads the version it left.
  Result lock(Exec(kMigrationLock));
  Result table(Exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
  Result current(Exec("SELECT coalesce(max(version), 0) FROM schema_version"));
  if (!begin.Ok() || !lock.Ok() || !table.Ok() || !current.Ok() || current.Rows() != 1) return failed();
  // Each step adds its own row, so the highest one is the version.
  const int have = std::atoi(current.Value(0, 0));
  // A newer schema is refused and nothing is changed; lastError_ is set here directly since no
  // statement failed.
  if (have > SchemaVersion()) {
    lastError_ = "the database's schema (version " + std::to_string(have) + ") is newer than this program's (" +
                 std::to_string(SchemaVersion()) + ")";
    Result rollback(Exec("ROLLBACK"));
    return false;
  }
  // Example: a database at version 1 with SchemaVersion() 2 runs only kMigrations[1] and records
  // 2. All steps and marks commit together, so a failure leaves the version as it was.
  for (int version = have + 1; version <= SchemaVersion(); ++version) {
    Result step(Exec(kMigrations[version - 1]));
    Result mark(Exec("INSERT INTO schema_version VALUES ($1)", {std::to_string(version)}));
    if (!step.Ok() || !mark.Ok()) return failed();
  }
  Result commit(Exec("COMMIT"));
  if (!commit.Ok()) return failed();
  return true;
}

int PostgresStore::AddAll(const std::vector<ServerAddress>& servers) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!EnsureConnected()) return -1;
  auto failed = [this] {
    NoteError();
    Result rollback(Exec("ROLLBACK"));
    return -1;
  };
  Result begin(Exec("BEGIN"));
  if (!begin.Ok()) return failed();
  int added = 0;
  for (const ServerAddress& server : servers) {
    Result insert(Exec("INSERT INTO servers (address, port) VALUES ($1, $2) ON CONFLICT DO NOTHING",
                      {server.address, std::to_string(server.port)}));
    if (!insert.Ok()) return failed();
    // With ON CONFLICT DO NOTHING a duplicate reports 0 rows, so only new servers count: adding
    // three of which one is listed returns 2. On any failure the result is -1 and nothing is
    // added.
    added += std::atoi(PQcmdTuples(insert.Get()));
  }
  if (added > 0) {
    // In the same transaction, so the others see the new number with the new rows.
    Result bump(Exec("UPDATE list_version SET value = value + 1"));
    if (!bump.Ok()) return failed();
  }
  Result commit(Exec("COMMIT"));
  if (!commit.Ok()) return failed();
  return added;
}

std::optional<std::vector<ListedServer>> PostgresStore::All() {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<ListedServer> servers;
  if (!EnsureConnected()) return std::nullopt;
  // checked_at IS NOT NULL marks a server some check has answered; ORDER BY id keeps the order of
  // adding.
  Result query(Exec("SELECT address, port, checked_at IS NOT NULL, name, map, folder, app_id, players, max_players,"
                      " dedicated FROM servers ORDER BY id"));
  if (!query.Ok()) {
    NoteError();
    return std::nullopt;
  }
  servers.reserve(static_cast<std::size_t>(query.Rows()));
  for (int row = 0; row < query.Rows(); ++row) {
    ListedServer listed{ServerAddress{query.Value(row, 0), std::atoi(query.Value(row, 1))}, std::nullopt};
    // Booleans come back as the text "t" or "f". A server never answered gets no facts, even while
    // it is failing.
    if (query.Value(row, 2)[0] == 't') {
      // A NULL column reads as an empty string, so a missing number becomes 0 and a missing text
      // an empty one.
      listed.facts = ServerFacts{query.Value(row, 3),
                                 query.Value(row, 4),
                                 query.Value(row, 5),
                                 std::atoll(query.Value(row, 6)),
                                 std::atoi(query.Value(row, 7)),
                                 std::atoi(query.Value(row, 8)),
                                 query.Value(row, 9)[0] == 't'};
    }
    servers.push_back(std::move(listed));
  }
  return servers;
}

bool PostgresStore::SaveChecks(const std::vector<CheckOutcome>& outcomes) {
  std::lock_guard<std::mutex> guard(mutex_);
  // An empty batch needs no connection and succeeds even while the database is away.
  if (outcomes.empty()) return true;
  if (!EnsureConnected()) return false;
  auto failed = [this] {
    NoteError();
    Result rollback(Exec("ROLLBACK"));
    return false;
  };
  Result begin(Exec("BEGIN"));
  if (!begin.Ok()) return failed();
  for (const CheckOutcome& outcome : outcomes) {
    const std::string port = std::to_string(outcome.server.port);
    if (outcome.facts) {
      const ServerFacts& facts = *outcome.facts;
      // A success clears failing_since, so a server that answers once starts its expiry over. A
      // server no longer listed matches no row and is skipped without error.
      Result update(Exec("UPDATE servers SET name = $3, map = $4, folder = $5, app_id = $6, players = $7,"
                        " max_players = $8, dedicated = $9, checked_at = now(), failing_since = NULL"
                        " WHERE address = $1 AND port = $2",
                        {outcome.server.address, port, ValidUtf8(facts.name), ValidUtf8(facts.map),
                         ValidUtf8(facts.folder), std::to_string(facts.appId), std::to_string(facts.players),
                         std::to_string(facts.maxPlayers), facts.dedicated ? "true" : "false"}));
      if (!update.Ok()) return failed();
    } else {
      // coalesce keeps the first failure's time, so repeated failures do not push the expiry out.
      Result update(Exec("UPDATE servers SET failing_since = coalesce(failing_since, now())"
                        " WHERE address = $1 AND port = $2",
                        {outcome.server.address, port}));
      if (!update.Ok()) return failed();
    }
  }
  Result commit(Exec("COMMIT"));
  if (!commit.Ok()) return failed();
  return true;
}

std::optional<std::vector<ServerAddress>> PostgresStore::Expire(std::chrono::seconds failingFor) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!EnsureConnected()) return std::nullopt;
  auto failed = [this] {
    NoteError();
    Result rollback(Exec("ROLLBACK"));
    return std::nullopt;
  };
  Result begin(Exec("BEGIN"));
  if (!begin.Ok()) return failed();
  // A server with failing_since NULL never matches. With failingFor 86400, one first failing 25 h
  // ago is removed; one failing 23 h ago stays.
  Result removed(Exec("DELETE FROM servers WHERE failing_since <= now() - make_interval(secs => $1)"
                     " RETURNING address, port",
                     {std::to_string(failingFor.count())}));
  if (!removed.Ok()) return failed();
  std::vector<ServerAddress> expired;
  for (int row = 0; row < removed.Rows(); ++row) {
    expired.push_back(ServerAddress{removed.Value(row, 0), std::atoi(removed.Value(row, 1))});
  }
  if (!expired.empty()) {
    Result bump(Exec("UPDATE list_version SET value = value + 1"));
    if (!bump.Ok()) return failed();
  }
  Result commit(Exec("COMMIT"));
  if (!commit.Ok()) return failed();
  return expired;
}

long long PostgresStore::ListVersion() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!EnsureConnected()) return -1;
  // -1 stands for failure; Rechecker reads any negative version as unknown.
  Result query(Exec("SELECT value FROM list_version"));
  if (!query.Ok() || query.Rows() != 1) {
    NoteError();
    return -1;
  }
  return std::atoll(query.Value(0, 0));
}

ServerStore::Claim PostgresStore::ClaimCheck(const ServerAddress& server, std::chrono::seconds hold) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!EnsureConnected()) return Claim::kFailed;
  const std::string port = std::to_string(server.port);
  Result listed(Exec("SELECT 1 FROM servers WHERE address = $1 AND port = $2", {server.address, port}));
  if (!listed.Ok()) {
    NoteError();
    return Claim::kFailed;
  }
  // A server already listed needs no check by anyone.
  if (listed.Rows() > 0) return Claim::kListed;
  // claims_ counts calls on this store only; every 256th also drops claims ended over an hour ago,
  // and its outcome is ignored.
  if (++claims_ % 256 == 0) {
    // Claims long over only take room.
    Result sweep(Exec("DELETE FROM checks WHERE claimed_until < now() - interval '1 hour'"));
  }
  // One statement: of masters claiming at once, exactly one gets the row.
  Result claim(Exec("INSERT INTO checks (address, port, claimed_until)"
                   " VALUES ($1, $2, now() + make_interval(secs => $3))"
                   " ON CONFLICT (address, port) DO UPDATE SET claimed_until = EXCLUDED.claimed_until"
                   " WHERE checks.claimed_until < now() RETURNING 1",
                   {server.address, port, std::to_string(hold.count())}));
  if (!claim.Ok()) {
    NoteError();
    return Claim::kFailed;
  }
  // RETURNING gives a row only when the insert went in or took over an expired claim; a live claim
  // makes the WHERE false, no row comes back, and the claim is kTaken.
  return claim.Rows() == 1 ? Claim::kOurs : Claim::kTaken;
}

std::string PostgresStore::LastError() const {
  // Other threads' calls write lastError_ under the same mutex.
  std::lock_guard<std::mutex> guard(mutex_);
  return lastError_;
}
