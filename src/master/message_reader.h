// Reads NUL-ended messages from a stream socket.
//
// TCP may join several messages in one segment or split one over several, so
// the reader keeps whatever arrives behind a NUL for the next read. A message
// longer than kMaxMessageLength keeps its first characters and drops the rest
// up to its NUL, so no peer can make the reader grow without bound.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

// The most that DropStale reads from the socket in one call.
inline constexpr std::size_t kMaxStaleBytes = 64 * 1024;

enum class ReadStatus {
  kMessage,   // a whole message is in the buffer
  kClosed,    // the peer closed the connection and nothing is left to read
  kFailed,    // the socket reported an error (ReadResult::error)
  kTimedOut,  // no whole message within the wait
};

struct ReadResult {
  ReadStatus status = ReadStatus::kFailed;
  int error = 0;            // errno, for kFailed
  std::size_t length = 0;   // characters placed in the buffer, for kMessage
  bool partial = false;     // for kTimedOut: part of a message had arrived
};

class MessageReader {
 public:
  // Clears buffer (size bytes) and places the next message's text in it, at
  // most size - 1 characters, so the buffer always ends in a zero. Waits at
  // most `wait` for it; no value waits until data comes or the socket fails.
  // Bytes of an unfinished message left by the peer when it closes count as
  // its last message.
  ReadResult Read(int fd, char* buffer, std::size_t size,
                  std::optional<std::chrono::milliseconds> wait);

  // Drops every byte already received, the unfinished message among them,
  // and whatever the socket holds right now, without waiting: what arrives
  // before a request is sent cannot be its reply. Bytes that come after
  // begin a new message. Drops at most kMaxStaleBytes from the socket; false
  // when more were waiting (a peer that floods).
  bool DropStale(int fd);

  // Complete messages and partial bytes waiting to be read.
  std::size_t Waiting() const { return complete_.size() + (partial_.empty() ? 0 : 1); }

 private:
  void Feed(const char* data, std::size_t length);
  ReadResult Deliver(std::string message, char* buffer, std::size_t size);

  std::deque<std::string> complete_;
  std::string partial_;
  bool skipping_ = false;  // inside an over-long message: drop up to its NUL
  bool closed_ = false;
};
