// The NUL-framed reader over a real loopback TCP connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "master/master_protocol.h"
#include "master/message_reader.h"
#include "util/unique_fd.h"

using namespace std::chrono_literals;

namespace {

// Two ends of one loopback TCP connection; the writer sends without delay.
struct TcpPair {
  // reader is the connecting end the tests read from; writer is the accepted end they send on.
  UniqueFd reader;
  UniqueFd writer;

  TcpPair() {
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM, 0));
    // Value-initialisation leaves the port 0, so bind picks a free loopback port and getsockname
    // reads back which one for connect to use.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener.Get(), 1), 0);
    EXPECT_EQ(::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    reader = UniqueFd(::socket(AF_INET, SOCK_STREAM, 0));
    // connect can finish before accept because listen left room for one pending connection.
    EXPECT_EQ(::connect(reader.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    writer = UniqueFd(::accept(listener.Get(), nullptr, nullptr));
    // TCP_NODELAY sends each small write at once instead of holding it to join the next, so pieces
    // written apart tend to reach the reader in separate segments.
    const int on = 1;
    ::setsockopt(writer.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }

  void Write(const std::string& bytes) const {
    // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE; the whole string must go
    // out in one call, and a failed ASSERT only leaves this function.
    ASSERT_EQ(::send(writer.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
};

std::string Wire(const std::string& text) { return WireMessage(text); }

// Waits until at least `bytes` wait in fd's receive queue (FIONREAD); false
// when they do not come within a few seconds.
bool WaitForBytes(int fd, std::size_t bytes) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    int waiting = 0;
    // A failing ioctl is reported the same as the bytes not having come.
    if (::ioctl(fd, FIONREAD, &waiting) != 0) return false;
    if (static_cast<std::size_t>(waiting) >= bytes) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
}

struct Read {
  ReadStatus status;
  std::string text;
};

Read ReadOne(MessageReader& reader, const TcpPair& pair, std::size_t size, std::chrono::milliseconds wait = 2s) {
  // Filling with x rather than zero lets the checks below see whether Read wrote the terminator
  // itself.
  std::vector<char> buffer(size, 'x');
  const ReadResult result = reader.Read(pair.reader.Get(), buffer.data(), buffer.size(), wait);
  // Whatever the outcome, the buffer ends in a zero and holds the text before it.
  EXPECT_EQ(buffer.back(), '\0');
  // The length up to the first NUL must equal result.length, so the message holds no NUL of its
  // own and the terminator sits right after it.
  EXPECT_EQ(std::string(buffer.data()).size(), result.length);
  return Read{result.status, std::string(buffer.data(), result.length)};
}

TEST(MessageReader, SplitsJoinedMessagesAndKeepsTheRestForTheNextRead) {
  TcpPair pair;
  MessageReader reader;
  // All three messages go out in one send, so one receive can hold them all and the reader must
  // hand them out one per call.
  pair.Write(Wire("#SENDINGLIST#") + Wire("(127.0.0.1)(27015)") + Wire("#DONE#"));
  const std::vector<std::string> expected = {"#SENDINGLIST#", "(127.0.0.1)(27015)", "#DONE#"};
  for (const std::string& text : expected) {
    const Read read = ReadOne(reader, pair, kListReplySize);
    EXPECT_EQ(read.status, ReadStatus::kMessage);
    EXPECT_EQ(read.text, text);
  }
}

TEST(MessageReader, JoinsAMessageSplitOverSegments) {
  TcpPair pair;
  MessageReader reader;
  // The pauses make separate segments likely: the token arrives in three pieces, and its NUL comes
  // in the same piece as the start of the next message.
  std::thread writer([&] {
    for (const char* piece : {"#SEND", "INGLI", "ST#"}) {
      pair.Write(piece);
      std::this_thread::sleep_for(30ms);
    }
    pair.Write(std::string("\0(1.2", 5));
    std::this_thread::sleep_for(30ms);
    pair.Write(std::string(".3.4)(5)\0", 9));
  });
  const Read first = ReadOne(reader, pair, kListReplySize);
  const Read second = ReadOne(reader, pair, kListReplySize);
  // The second read needed the last piece, so the writer has already finished and the join returns
  // promptly.
  writer.join();
  EXPECT_EQ(first.status, ReadStatus::kMessage);
  EXPECT_EQ(first.text, "#SENDINGLIST#");
  EXPECT_EQ(second.status, ReadStatus::kMessage);
  EXPECT_EQ(second.text, "(1.2.3.4)(5)");
}

TEST(MessageReader, CapsAnOverlongMessageAndDropsItsRest) {
  TcpPair pair;
  MessageReader reader;
  const std::string longText(3000, 'a');
  pair.Write(Wire(longText) + Wire("#DONE#"));
  const Read first = ReadOne(reader, pair, kListReplySize);
  EXPECT_EQ(first.status, ReadStatus::kMessage);
  // One byte of the buffer is kept for the terminator, so kListReplySize - 1 characters come back;
  // the rest of the 3000 up to their NUL is discarded and the next read starts at #DONE#.
  EXPECT_EQ(first.text, std::string(kListReplySize - 1, 'a'));
  const Read second = ReadOne(reader, pair, kListReplySize);
  EXPECT_EQ(second.text, "#DONE#");
}

TEST(MessageReader, SmallerBufferKeepsItsSizeLessOne) {
  TcpPair pair;
  MessageReader reader;
  pair.Write(Wire(std::string(600, 'p')) + Wire("next"));
  // The cap follows the size each call passes, not a fixed limit, and the dropped remainder does
  // not leak into the next message.
  EXPECT_EQ(ReadOne(reader, pair, kPingReplySize).text, std::string(kPingReplySize - 1, 'p'));
  EXPECT_EQ(ReadOne(reader, pair, kPingReplySize).text, "next");
}

TEST(MessageReader, NulAtTheFirstByteIsAnEmptyMessage) {
  TcpPair pair;
  MessageReader reader;
  // A leading NUL ends an empty message rather than being skipped.
  pair.Write(std::string("\0PONG\0", 6));
  const Read first = ReadOne(reader, pair, kPingReplySize);
  EXPECT_EQ(first.status, ReadStatus::kMessage);
  EXPECT_EQ(first.text, "");
  EXPECT_EQ(ReadOne(reader, pair, kPingReplySize).text, "PONG");
}

TEST(MessageReader, EndOfStreamGivesTheUnfinishedRestThenClosed) {
  TcpPair pair;
  MessageReader reader;
  pair.Write(Wire("#SENDINGLIST#") + "(1.2.3.4)(5)");
  // Closing the writer ends the stream right after an unterminated record.
  pair.writer.Reset();
  EXPECT_EQ(ReadOne(reader, pair, kListReplySize).text, "#SENDINGLIST#");
  const Read rest = ReadOne(reader, pair, kListReplySize);
  EXPECT_EQ(rest.status, ReadStatus::kMessage);
  // At end of stream the unfinished tail is handed out as a message of its own before kClosed is
  // reported.
  EXPECT_EQ(rest.text, "(1.2.3.4)(5)");
  EXPECT_EQ(ReadOne(reader, pair, kListReplySize).status, ReadStatus::kClosed);
  // kClosed persists: reading again after the end gives the same status.
  EXPECT_EQ(ReadOne(reader, pair, kListReplySize).status, ReadStatus::kClosed);
}

TEST(MessageReader, TimesOutAfterAboutTheWaitAndSaysWhetherPartOfAMessageCame) {
  TcpPair pair;
  MessageReader reader;
  // Read is called directly here because ReadOne does not pass on the partial flag.
  std::vector<char> buffer(kPingReplySize);
  auto start = std::chrono::steady_clock::now();
  ReadResult result = reader.Read(pair.reader.Get(), buffer.data(), buffer.size(), 200ms);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.status, ReadStatus::kTimedOut);
  EXPECT_FALSE(result.partial);
  // The wait is honoured but bounded: at least the 200 ms asked for, and well under 2 s.
  EXPECT_GE(waited, 200ms);
  EXPECT_LT(waited, 2s);

  pair.Write("#PO");
  result = reader.Read(pair.reader.Get(), buffer.data(), buffer.size(), 200ms);
  EXPECT_EQ(result.status, ReadStatus::kTimedOut);
  // partial tells that bytes of an unfinished message are being held.
  EXPECT_TRUE(result.partial);
  // The rest arrives later and completes the same message.
  pair.Write(Wire("NG#"));
  // The held #PO survives the timeout and joins the later NG# into one message.
  EXPECT_EQ(ReadOne(reader, pair, kPingReplySize).text, "#PONG#");
}

TEST(MessageReader, DropStaleDropsEarlierRepliesAndTheUnfinishedMessage) {
  struct Case {
    const char* name;
    std::string stale;      // before DropStale
    bool readFirst;         // a read that times out on the stale bytes comes first
    std::string after;      // after DropStale
    std::vector<std::string> read;
  };
  const std::string longText(5000, 'v');
  // Stale input is either already queued (first and third cases) or partly taken in by a read that
  // timed out (second), so DropStale must clear both the socket and what the reader holds.
  const Case cases[] = {
      {"late reply and the start of another", Wire("late reply") + "#PA", false, Wire("#SENDINGLIST#"),
       {"#SENDINGLIST#"}},
      {"over-long message without its end", longText, true, Wire("#SENDINGLIST#"), {"#SENDINGLIST#"}},
      // The rest of a dropped message cannot be told from a new one: it is read as one.
      {"tail that comes later", Wire("late reply") + "#PA", false, Wire("RT#") + Wire("#SENDINGLIST#"),
       {"RT#", "#SENDINGLIST#"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpPair pair;
    MessageReader reader;
    pair.Write(c.stale);
    if (c.readFirst) {
      // The timed-out read leaves the reader mid-message, holding part of the 5000 bytes.
      EXPECT_EQ(ReadOne(reader, pair, kVersionReplySize, 200ms).status, ReadStatus::kTimedOut);
    } else {
      // Waiting until every stale byte is queued makes sure none of them arrives after DropStale
      // and gets read as new.
      ASSERT_TRUE(WaitForBytes(pair.reader.Get(), c.stale.size()));
    }
    EXPECT_TRUE(reader.DropStale(pair.reader.Get()));
    // after is written only once DropStale has returned, so none of it can be dropped.
    pair.Write(c.after);
    for (const std::string& text : c.read) {
      const Read read = ReadOne(reader, pair, kListReplySize);
      EXPECT_EQ(read.status, ReadStatus::kMessage);
      EXPECT_EQ(read.text, text);
    }
  }
}

TEST(MessageReader, DropStaleDropsAtMostItsAllowance) {
  struct Case {
    std::size_t stale;
    bool dropped;  // DropStale's result
  };
  // Exactly kMaxStaleBytes can be dropped and reported as done; one byte more makes DropStale
  // report false.
  const Case cases[] = {{kMaxStaleBytes, true}, {kMaxStaleBytes + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stale);
    TcpPair pair;
    // A 1 MiB receive buffer is asked for so the stale bytes can sit in the queue at once for
    // WaitForBytes to see.
    const int room = 1 << 20;
    ::setsockopt(pair.reader.Get(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    MessageReader reader;
    pair.Write(std::string(c.stale, 'x'));
    ASSERT_TRUE(WaitForBytes(pair.reader.Get(), c.stale));
    int waiting = 0;
    EXPECT_EQ(reader.DropStale(pair.reader.Get()), c.dropped);
    // What was not dropped is still in the socket.
    ASSERT_EQ(::ioctl(pair.reader.Get(), FIONREAD, &waiting), 0);
    // In both cases kMaxStaleBytes leave the socket: none remain at the allowance, one remains
    // past it.
    EXPECT_EQ(static_cast<std::size_t>(waiting), c.stale - kMaxStaleBytes);
  }
}

TEST(MessageReader, FailedSocketIsReported) {
  MessageReader reader;
  std::vector<char> buffer(16);
  // -1 is never a valid descriptor, so the read fails and reports a non-zero error code.
  const ReadResult result = reader.Read(-1, buffer.data(), buffer.size(), 100ms);
  EXPECT_EQ(result.status, ReadStatus::kFailed);
  EXPECT_NE(result.error, 0);
}

}  // namespace
