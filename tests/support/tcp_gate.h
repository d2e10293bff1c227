// A loopback TCP relay that a test can shut like a failing network: Cut()
// drops every connection through it and stops accepting new ones (they hang
// in the listen queue, as at a host that went silent), Restore() lets
// connections through again.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "util/unique_fd.h"

class TcpGate {
 public:
  // Relays to 127.0.0.1:targetPort from an ephemeral port of its own.
  explicit TcpGate(int targetPort);
  ~TcpGate();
  TcpGate(const TcpGate&) = delete;
  TcpGate& operator=(const TcpGate&) = delete;

  int Port() const { return port_; }
  void Cut();
  void Restore();

 private:
  struct Pair {
    UniqueFd client;
    UniqueFd server;
  };
  void Run();

  int targetPort_;
  int port_ = 0;
  UniqueFd listener_;
  UniqueFd wake_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  bool open_ = true;
  bool dropAll_ = false;
  std::vector<Pair> pairs_;  // on the relay's thread only
  std::thread thread_;
};
