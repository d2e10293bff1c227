// Talking to the reference master from tests: a plain socket client, a
// whole list download over it, and a master run on a temporary database.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "master/master_protocol.h"
#include "support/temp_dir.h"
#include "tools/tarnwick-master/master_process.h"
#include "util/unique_fd.h"

namespace master_test {

using namespace std::chrono_literals;

const std::string kMasterProgram = TARNWICK_MASTER_BIN;

// A client that knows nothing of the program's code: bytes in, bytes out.
class PlainClient {
 public:
  // from: the loopback address to connect from, so that tests can play
  // clients on many addresses.
  explicit PlainClient(int port, const char* from = "127.0.0.1") : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    ::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&source), sizeof source);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  bool Connected() const { return connected_; }

  bool Send(const std::string& bytes) {
    return ::send(fd_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  bool SendMessage(const std::string& text) { return Send(text + std::string(1, '\0')); }
  int Fd() const { return fd_.Get(); }

  // The next NUL-ended message; no value when none comes in time or the connection ends.
  std::optional<std::string> Receive(std::chrono::milliseconds wait = 3s) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      const std::size_t nul = pending_.find('\0');
      if (nul != std::string::npos) {
        std::string message = pending_.substr(0, nul);
        pending_.erase(0, nul + 1);
        return message;
      }
      if (closed_ || !Fill(deadline)) return std::nullopt;
    }
  }
  // True when nothing at all arrives within wait.
  bool Quiet(std::chrono::milliseconds wait) {
    if (!pending_.empty()) return false;
    Fill(std::chrono::steady_clock::now() + wait);
    return pending_.empty() && !closed_;
  }
  // True when the master closes the connection within wait.
  bool ClosedWithin(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!closed_ && std::chrono::steady_clock::now() < deadline) Fill(deadline);
    return closed_;
  }

 private:
  bool Fill(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_.Get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[65536];
    const ssize_t got = ::recv(fd_.Get(), chunk, sizeof chunk, 0);
    if (got <= 0) {
      closed_ = true;
      return false;
    }
    pending_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  UniqueFd fd_;
  bool connected_ = false;
  bool closed_ = false;
  std::string pending_;
};

inline std::string Record(const std::string& address, int port) { return ServerRecordText(address.c_str(), port); }

// The whole list with "#OK#" pacing; no value when it does not end with "#DONE#".
inline std::optional<std::vector<std::string>> Download(PlainClient& client) {
  if (!client.SendMessage("#GETSERVERS#") || client.Receive() != "#SENDINGLIST#") return std::nullopt;
  std::vector<std::string> records;
  for (;;) {
    const auto message = client.Receive();
    if (!message) return std::nullopt;
    if (*message == "#DONE#") return records;
    records.push_back(*message);
    client.SendMessage("#OK#");
  }
}

struct RunningMaster {
  TempDir dir;
  MasterProcess process;

  bool Start(const std::vector<std::string>& seedLines, std::vector<std::string> extra = {}) {
    // No re-checks unless asked for: seeded addresses may be anyone's.
    std::vector<std::string> args{"--port", "0", "--db", dir.File("master.db"), "--verify-timeout", "300",
                                  "--recheck-seconds", "0"};
    if (!seedLines.empty()) {
      std::string seed;
      for (const std::string& line : seedLines) seed += line + "\n";
      WriteWholeFile(dir.File("seed.txt"), seed);
      args.push_back("--seed");
      args.push_back(dir.File("seed.txt"));
    }
    args.insert(args.end(), extra.begin(), extra.end());
    const bool started = process.Start(kMasterProgram, args);
    EXPECT_TRUE(started) << process.Error();
    return started;
  }
  int Port() const { return process.Port(); }
};

}  // namespace master_test
