// One TCP connection to the master: the socket, the reader of its messages
// and the receive time-out that a list download puts on it.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "master/message_reader.h"
#include "util/unique_fd.h"

class MasterConnection {
 public:
  explicit MasterConnection(UniqueFd fd) : fd_(std::move(fd)) {}

  int Fd() const { return fd_.Get(); }

  // Sends all bytes, waiting at most `limit` for room in the socket. Returns
  // 0, or the errno of the failure (ETIMEDOUT when the limit passed). A send
  // that stops part-way ends the connection (Shutdown): the peer holds the
  // start of a message, and sending it again on this stream would garble it.
  int Send(std::string_view bytes, std::chrono::milliseconds limit);

  // Reads one message, waiting at most `wait` (no value: no limit).
  ReadResult Receive(char* buffer, std::size_t size, std::optional<std::chrono::milliseconds> wait) {
    return reader_.Read(fd_.Get(), buffer, size, wait);
  }

  // Drops replies that belong to an earlier exchange, and the unfinished
  // message they may end in. A peer that has sent more than kMaxStaleBytes
  // meanwhile floods: the connection is ended (Shutdown) and the result is
  // false, so that the exchange fails and a reconnect follows.
  bool DropStale();

  // The receive time-out, set by the list download and kept for this socket.
  std::optional<std::chrono::milliseconds> ReceiveTimeout() const { return receiveTimeout_; }
  void SetReceiveTimeout(std::chrono::milliseconds timeout) { receiveTimeout_ = timeout; }

  // Ends both directions so that a thread waiting on this socket wakes up.
  void Shutdown();

 private:
  UniqueFd fd_;
  MessageReader reader_;
  std::optional<std::chrono::milliseconds> receiveTimeout_;
};

// A new TCP socket (close-on-exec). Returns an invalid fd and sets errno on failure.
UniqueFd MakeTcpSocket();

// Connects fd to the IPv4 address given as dotted text and port, waiting at
// most `limit`. Returns 0 or an errno (ETIMEDOUT when the limit passed,
// EADDRNOTAVAIL for an address text that is not dotted IPv4).
int ConnectWithin(int fd, const char* dottedAddress, int port, std::chrono::milliseconds limit);
