// The reference master server: one event loop over non-blocking sockets,
// servers kept in SQLite, reported servers checked by a small pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/tarnwick-master/server_store.h"
#include "tools/tarnwick-master/verifier.h"
#include "util/unique_fd.h"

struct MasterServerOptions {
  std::string bind = "127.0.0.1";
  int port = 6612;  // 0: any free port (the log line says which)
  std::string version = "1";
  std::chrono::milliseconds idleTimeout{60000};
  std::chrono::milliseconds verifyTimeout{1000};
  int verifyWorkers = 4;
  std::size_t maxClients = 512;
  bool logMessages = false;  // one log line per message received
};

class MasterServer {
 public:
  MasterServer(MasterServerOptions options, ServerStore& store, Verifier::Check check);
  ~MasterServer();

  // Binds and listens. False with a reason in `error`.
  bool Listen(std::string& error);
  int Port() const { return port_; }
  // Serves until SIGINT or SIGTERM (blocked by the caller and read here) or
  // until stopFd becomes readable. Returns 0 on a clean stop.
  int Run(int signalFd);

 private:
  struct Client;
  void Accept();
  void ReadFrom(Client& client);
  void Handle(Client& client, const std::string& message);
  void SendNextListItem(Client& client);
  void Queue(Client& client, const std::string& bytes);
  void Flush(Client& client);
  void UpdateInterest(Client& client);
  void Close(std::uint64_t id, const char* reason);
  void TakeVerifications();
  void DropIdleClients();
  void RebuildList();

  MasterServerOptions options_;
  ServerStore& store_;
  Verifier verifier_;
  UniqueFd epoll_;
  UniqueFd listener_;
  UniqueFd spare_;  // given up to accept-and-close a client when out of descriptors
  int port_ = 0;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, std::unique_ptr<Client>> clients_;
  std::shared_ptr<const std::vector<std::string>> list_;  // record messages, with NULs
};

// One log line on standard error.
void LogLine(const std::string& line);
