/*
 * Splits a socket's byte stream into NUL-ended messages. Feed cuts received bytes at each NUL into
 * complete_ and keeps an unfinished tail in partial_. Read hands the oldest complete message to
 * the caller, receiving without blocking and polling until its deadline. After the stream ends, a
 * tail without a NUL is delivered as a last message, and only then does Read report kClosed.
 * DropStale discards buffered and waiting bytes so that a new exchange does not read an old reply.
 */
#include "master/message_reader.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "master/master_protocol.h"

namespace {

constexpr std::size_t kChunk = 4096;

}  // namespace

// For "ab\0cd", "ab" completes and "cd" stays partial. If partial_ holds 1020 characters and 10
// more come without a NUL, 3 are kept and skipping_ drops the rest. The truncated message still
// completes at the next NUL.
void MessageReader::Feed(const char* data, std::size_t length) {
  const char* end = data + length;
  while (data < end) {
    const char* nul = static_cast<const char*>(std::memchr(data, '\0', static_cast<std::size_t>(end - data)));
    const char* stop = nul != nullptr ? nul : end;
    if (!skipping_) {
      const std::size_t room = kMaxMessageLength - partial_.size();
      const std::size_t take = std::min(room, static_cast<std::size_t>(stop - data));
      partial_.append(data, take);
      if (take < static_cast<std::size_t>(stop - data)) skipping_ = true;
    }
    if (nul == nullptr) return;
    complete_.push_back(std::move(partial_));
    partial_.clear();
    skipping_ = false;
    data = nul + 1;
  }
}

ReadResult MessageReader::Deliver(std::string message, char* buffer, std::size_t size) {
  ReadResult result;
  result.status = ReadStatus::kMessage;
  if (size == 0) return result;
  // At most size - 1 bytes are copied, so the zero-cleared buffer keeps its NUL. A 1023-character
  // message read into a 512-byte buffer gives 511 characters. Size 0 gives a message of length 0.
  result.length = std::min(message.size(), size - 1);
  std::memcpy(buffer, message.data(), result.length);
  return result;
}

ReadResult MessageReader::Read(int fd, char* buffer, std::size_t size,
                               std::optional<std::chrono::milliseconds> wait) {
  // Clearing the buffer is what lets IsTokenReply compare the NUL after a short message.
  if (buffer != nullptr && size > 0) std::memset(buffer, 0, size);
  using Clock = std::chrono::steady_clock;
  const auto deadline = wait ? Clock::now() + *wait : Clock::time_point::max();

  for (;;) {
    if (!complete_.empty()) {
      std::string message = std::move(complete_.front());
      complete_.pop_front();
      return Deliver(std::move(message), buffer, size);
    }
    if (closed_) {
      if (!partial_.empty()) {
        std::string message = std::move(partial_);
        partial_.clear();
        skipping_ = false;
        return Deliver(std::move(message), buffer, size);
      }
      ReadResult result;
      result.status = ReadStatus::kClosed;
      return result;
    }

    char chunk[kChunk];
    // MSG_DONTWAIT keeps recv from blocking; all waiting happens in poll, where the deadline
    // holds.
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got > 0) {
      Feed(chunk, static_cast<std::size_t>(got));
      continue;
    }
    if (got == 0) {
      // The loop continues so that complete and partial messages are delivered before kClosed.
      closed_ = true;
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      ReadResult result;
      result.status = ReadStatus::kFailed;
      result.error = errno;
      return result;
    }

    int timeoutMs = -1;
    if (wait) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        ReadResult result;
        result.status = ReadStatus::kTimedOut;
        // partial tells the caller that part of a message had arrived when time ran out.
        result.partial = !partial_.empty() || skipping_;
        return result;
      }
      // Round up so a wait never ends a millisecond early.
      timeoutMs = static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    // On EINTR the loop goes round again and recomputes the time left.
    if (ready < 0 && errno != EINTR) {
      ReadResult result;
      result.status = ReadStatus::kFailed;
      result.error = errno;
      return result;
    }
    // A ready socket (data, end of stream or error) is taken up by the next recv.
  }
}

bool MessageReader::DropStale(int fd) {
  complete_.clear();
  partial_.clear();
  skipping_ = false;
  if (closed_) return true;
  char chunk[kChunk];
  std::size_t dropped = 0;
  for (;;) {
    // At most kMaxStaleBytes are dropped. After that, one byte is peeked, and the result is false
    // if more is still waiting.
    const std::size_t room = kMaxStaleBytes - dropped;
    // With the allowance spent, only look whether more is waiting.
    const ssize_t got = room > 0 ? ::recv(fd, chunk, std::min(sizeof chunk, room), MSG_DONTWAIT)
                                 : ::recv(fd, chunk, 1, MSG_DONTWAIT | MSG_PEEK);
    if (got > 0) {
      if (room == 0) return false;
      dropped += static_cast<std::size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // An end of stream is recorded here, so the next Read reports kClosed at once.
    if (got == 0) closed_ = true;
    return true;  // nothing more now, or an error that the next receive reports
  }
}
