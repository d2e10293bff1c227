// A private PostgreSQL cluster for tests and benchmarks: its own folder, a
// free port on 127.0.0.1, stopped and removed with the object. Needs Debian's
// postgresql package; as root the server runs as the postgres user, which
// refuses to run as root.
#pragma once

#include <string>

class PgCluster {
 public:
  PgCluster() = default;
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;
  ~PgCluster();

  // Creates and starts the cluster (a few seconds). False with Error() saying why.
  bool Start();
  // A URI for tarnwick-master --db: the database `name` (created by
  // CreateDatabase, or "postgres"), through `port` when given (a relay's).
  std::string Uri(const std::string& name = "postgres", int port = 0) const;
  int Port() const { return port_; }
  bool CreateDatabase(const std::string& name);
  const std::string& Error() const { return error_; }

 private:
  // Runs a shell command line as the cluster's owner; false when it fails.
  bool RunAsOwner(const std::string& command);

  std::string bin_;     // folder of initdb, pg_ctl, psql
  std::string folder_;  // everything of the cluster
  int port_ = 0;
  bool asPostgres_ = false;
  bool started_ = false;
  std::string error_;
};
