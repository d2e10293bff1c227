/*
 * Starts a throwaway PostgreSQL server for one test. Start picks the highest-numbered installed
 * server's bin folder and makes a private temporary folder. It then initialises a data directory
 * with trust authentication and launches the server on a probed loopback port, with its Unix
 * socket in that folder. Every command goes through RunAsOwner, which prefixes runuser when the
 * process is root and appends all output to commands.log, so failures can quote a log's tail. The
 * destructor stops the server only when Start finished, but removes the folder whenever one was
 * made, so a half-started cluster is still cleared away.
 */
#include "support/pg_cluster.h"

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "util/unique_fd.h"

namespace {

// The newest server version's binaries that Debian installed.
std::string FindBinaries() {
  std::string best;
  int bestVersion = -1;
  std::error_code ignored;
  // The error-code overload means a missing /usr/lib/postgresql gives an empty loop and an empty
  // result instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
    const std::string bin = (entry.path() / "bin").string();
    // atoi reads the leading digits, so a folder "16" counts as 16; a name without leading digits
    // counts as 0.
    const int version = std::atoi(entry.path().filename().c_str());
    // The strict comparison keeps the first folder seen when two names give the same number.
    if (version > bestVersion && ::access((bin + "/initdb").c_str(), X_OK) == 0 &&
        ::access((bin + "/pg_ctl").c_str(), X_OK) == 0) {
      best = bin;
      bestVersion = version;
    }
  }
  return best;
}

int FreePort() {
  // Binding to port 0 lets the kernel pick an ephemeral port, which getsockname reads back; 0 is
  // returned when either call fails.
  UniqueFd probe(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(probe.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(probe.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

std::string Tail(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  // Only the last 400 characters are kept so an error message stays short; a file that cannot be
  // read gives "".
  return all.size() > 400 ? all.substr(all.size() - 400) : all;
}

}  // namespace

PgCluster::~PgCluster() {
  // Immediate mode stops the server without a clean shutdown, and -w waits until it has stopped,
  // so removing the folder afterwards does not race the server.
  if (started_) RunAsOwner("'" + bin_ + "/pg_ctl' -D '" + folder_ + "/data' -m immediate -w stop");
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

bool PgCluster::RunAsOwner(const std::string& command) {
  const std::string line = (asPostgres_ ? "runuser -u postgres -- " : "") + command + " >>'" + folder_ +
                           "/commands.log' 2>&1";
  // std::system returns 0 only when the shell line exited with status 0.
  return std::system(line.c_str()) == 0;
}

bool PgCluster::Start() {
  bin_ = FindBinaries();
  if (bin_.empty()) {
    error_ = "no PostgreSQL server under /usr/lib/postgresql/*/bin (Debian package postgresql)";
    return false;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-pg-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    error_ = "no temporary folder";
    return false;
  }
  folder_ = pattern;
  // As root, the folder is handed to the postgres user so that initdb, run through runuser, can
  // write in it; asPostgres_ is set only after the chown worked.
  if (::geteuid() == 0) {
    const passwd* owner = ::getpwnam("postgres");
    if (owner == nullptr || ::chown(folder_.c_str(), owner->pw_uid, owner->pw_gid) != 0) {
      error_ = "no postgres user to own the cluster";
      return false;
    }
    asPostgres_ = true;
  }
  port_ = FreePort();
  // Trust authentication matches Uri, which carries no password; --no-sync skips flushing the new
  // data directory to disk.
  if (!RunAsOwner("'" + bin_ + "/initdb' -D '" + folder_ + "/data' -A trust -U postgres --no-sync")) {
    error_ = "initdb failed: " + Tail(folder_ + "/commands.log");
    return false;
  }
  const std::string options = "-p " + std::to_string(port_) + " -k " + folder_ +
                              " -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=50";
  if (!RunAsOwner("'" + bin_ + "/pg_ctl' -D '" + folder_ + "/data' -o '" + options + "' -l '" + folder_ +
                  "/server.log' -w -t 30 start")) {
    error_ = "pg_ctl start failed: " + Tail(folder_ + "/server.log");
    return false;
  }
  started_ = true;
  return true;
}

std::string PgCluster::Uri(const std::string& name, int port) const {
  return "postgresql://postgres@127.0.0.1:" + std::to_string(port != 0 ? port : port_) + "/" + name;
}

bool PgCluster::CreateDatabase(const std::string& name) {
  // The database is created over TCP on the cluster's port, not through the socket folder.
  return RunAsOwner("'" + bin_ + "/createdb' -h 127.0.0.1 -p " + std::to_string(port_) + " -U postgres " + name);
}
