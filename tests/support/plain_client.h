// A plain TCP client of the masters under test, on loopback.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "support/loopback.h"
#include "util/unique_fd.h"

// A TCP client that knows nothing of the program's code: bytes in, bytes out.
class PlainClient {
 public:
  // from: the loopback address to connect from, so that tests can play
  // clients on many addresses.
  explicit PlainClient(int port, const char* from = "127.0.0.1")
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    ::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&source), sizeof source);
    const sockaddr_in address = LoopbackAddress(port);
    connected_ = ::connect(fd_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  bool Connected() const { return connected_; }

  bool Send(const std::string& bytes) {
    return ::send(fd_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  bool SendMessage(const std::string& text) { return Send(text + std::string(1, '\0')); }
  int Fd() const { return fd_.Get(); }
  // The port this end was given, as the master sees it.
  int LocalPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
  }

  // The next NUL-ended message; no value when none comes in time or the connection ends.
  std::optional<std::string> Receive(std::chrono::milliseconds wait = std::chrono::seconds(3)) {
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
