// The reference master server: one event loop over non-blocking sockets,
// servers kept in a store, reported servers checked by a small pool. Built to
// face the internet: every client address gets a fair share and the log
// stays bounded whatever a client sends.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/tarnwick-master/address_limits.h"
#include "tools/tarnwick-master/log_summary.h"
#include "tools/tarnwick-master/master_metrics.h"
#include "tools/tarnwick-master/rechecker.h"
#include "tools/tarnwick-master/server_store.h"
#include "tools/tarnwick-master/steam_list_server.h"
#include "tools/tarnwick-master/store_worker.h"
#include "tools/tarnwick-master/tcp_listing.h"
#include "tools/tarnwick-master/verifier.h"
#include "util/unique_fd.h"

struct MasterServerOptions {
  std::string bind = "127.0.0.1";
  int port = 6612;  // 0: any free port (the log line says which)
  std::string version = "1";
  std::chrono::milliseconds idleTimeout{60000};
  std::chrono::milliseconds verifyTimeout{1000};
  int verifyWorkers = 16;  // checks mostly wait on the network
  std::size_t maxClients = 512;  // when full, the client idle longest makes room
  AddressLimitOptions perAddress;
  std::chrono::milliseconds messageTimeout{10000};  // from a message's first byte to its NUL
  bool allowPrivate = false;                        // list servers in private ranges
  std::chrono::seconds logSummaryPeriod{60};
  bool logMessages = false;  // one log line per message received
  // The Steam list protocol beside the TCP one, and with it the re-checks
  // that keep the facts its filters read (a period of 0: none).
  SteamListOptions steam;
  RecheckOptions recheck;
};

class MasterServer {
 public:
  // Asks a reported server; its facts when it answers.
  using AnswerCheck = std::function<std::optional<ServerFacts>(const ServerAddress&)>;

  MasterServer(MasterServerOptions options, ServerStore& store, AnswerCheck answers);
  ~MasterServer();

  // Binds and listens. False with a reason in `error`.
  bool Listen(std::string& error);
  int Port() const { return port_; }
  // The Steam list protocol's port, or 0 when it is not served.
  int SteamPort() const { return steam_ ? steam_->Port() : 0; }
  // Bumped by the loop and the workers; safe to render from any thread.
  const MasterMetrics& Metrics() const { return metrics_; }
  // Serves until SIGINT or SIGTERM (blocked by the caller and read here).
  // Returns 0 on a clean stop.
  int Run(int signalFd);

 private:
  struct Client;
  // How listed servers are re-checked, as the start-up log says it.
  std::string RecheckText() const;
  Verifier::Outcome Check(const ServerAddress& server, const AnswerCheck& answers, std::optional<ServerFacts>& facts);
  void Accept();
  bool MakeRoom();
  void ReadFrom(Client& client);
  void Handle(Client& client, const std::string& message);
  void HandleAdd(Client& client, const std::string& message);
  // Counts a refused add; true when it should be logged in full.
  bool FirstRefusal(const Client& client);
  void StartDownload(Client& client);
  void SendNextListItem(Client& client);
  void Queue(Client& client, const std::string& bytes);
  void Flush(Client& client);
  void UpdateInterest(Client& client);
  void Close(std::uint64_t id, const std::string& reason);
  void TakeVerifications();
  void DropStaleClients();
  // What the store's thread found changed, and the downloads that waited for it.
  void TakeStoreChanges();
  // Downloads whose read of the store is done or was waited for long enough.
  void StartWaitingDownloads(std::chrono::steady_clock::time_point now);
  // Changes the listings in place.
  void Apply(const ListChange& change);
  // Takes the Steam listing with what re-checks learned.
  void TakeRechecks();
  // Writes what waits for the store, within a grace, and ends the threads.
  void StopThreads();

  MasterServerOptions options_;
  MasterMetrics metrics_;  // before everything that bumps it
  ServerStore& store_;
  Verifier verifier_;
  AddressLimits limits_;
  LogSummary summary_;
  UniqueFd epoll_;
  UniqueFd listener_;
  UniqueFd spare_;  // given up to accept-and-close a client when out of descriptors
  int port_ = 0;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, std::unique_ptr<Client>> clients_;
  TcpListing tcp_;
  // The store's version of the list held; -1 while the list holds servers
  // the store has not taken yet.
  long long listVersion_ = -1;
  std::unique_ptr<StoreWorker> storeWorker_;
  std::uint64_t storeSynced_ = 0;    // the last read of the store done
  std::uint64_t storeSyncAsked_ = 0;  // the last one asked for
  bool storeSlow_ = false;            // a download waited for it in vain
  std::chrono::steady_clock::time_point lastSweep_;
  std::unique_ptr<SteamListServer> steam_;
  std::unique_ptr<Rechecker> rechecker_;
};
