// A master server for tests: listens on 127.0.0.1 on a port the system
// picks, records every message it receives, and answers as each test says,
// down to how the bytes are cut into segments.
//
//   FakeMaster master;
//   master.Always("#PING#", FakeMasterReply().Message("#PONG#"));
//   master.ServeList({{"(127.0.0.1)(27015)", "(127.0.0.1)(27016)"}});
//   auto link = MasterLink::Create(master.Endpoint(), ...);
//   ...
//   EXPECT_EQ(master.Count("#OK#"), 2u);
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "master/master_link.h"

// What the fake master does in answer to one message: a list of writes,
// pauses and a close, carried out in order. Each write is a send of its own
// on a socket without Nagle's delay; a pause between two writes makes them
// arrive as separate segments, one write with two messages joins them.
class FakeMasterReply {
 public:
  struct Step {
    enum class Kind { kWrite, kPause, kClose, kReset } kind;
    std::string bytes;
    std::chrono::milliseconds pause{0};
  };

  // Text and its NUL, in one write.
  FakeMasterReply& Message(std::string_view text);
  // Exactly these bytes, in one write.
  FakeMasterReply& Bytes(std::string bytes);
  FakeMasterReply& Pause(std::chrono::milliseconds pause);
  // Closes this client's connection.
  FakeMasterReply& Close();
  // Resets this client's connection (RST), so that its receive fails.
  FakeMasterReply& Reset();

  const std::vector<Step>& Steps() const { return steps_; }
  bool Empty() const { return steps_.empty(); }

 private:
  std::vector<Step> steps_;
};

// Text and its NUL, as std::string (for FakeMasterReply::Bytes).
std::string Wire(std::string_view text);

// A scripted list download, see FakeMaster::ServeList.
struct FakeList {
  FakeList(std::vector<std::string> list = {}) : records(std::move(list)) {}  // NOLINT: implicit on purpose

  std::vector<std::string> records;  // message texts, e.g. "(127.0.0.1)(27015)"
  // "#SENDINGLIST#" and the first record in one write.
  bool joinFirst = false;
  // Close the connection instead of sending the record at this index
  // (or "#DONE#" when it equals the count of records).
  std::optional<std::size_t> closeBefore;
};

class FakeMaster {
 public:
  FakeMaster();
  ~FakeMaster();
  FakeMaster(const FakeMaster&) = delete;
  FakeMaster& operator=(const FakeMaster&) = delete;

  int Port() const { return port_; }
  // Where a MasterLink finds this master.
  MasterEndpoint Endpoint() const { return MasterEndpoint{"127.0.0.1", port_}; }

  // Answers every message equal to text with reply.
  void Always(const std::string& text, FakeMasterReply reply);
  // Answers the next message equal to text with reply; replies given this
  // way go before Always ones, one message each, in the order given.
  void Once(const std::string& text, FakeMasterReply reply);
  // Answers every other message (by default nothing is sent).
  void Otherwise(FakeMasterReply reply);
  // "#GETSERVERS#" gets "#SENDINGLIST#" and the first record at once; each
  // "#OK#" on that connection gets the next record, then "#DONE#".
  void ServeList(FakeList list);
  // Carries out reply on every open connection now, unasked.
  void SendToClients(const FakeMasterReply& reply);

  // Every message received, without its NUL, in order of arrival.
  std::vector<std::string> Messages() const;
  std::size_t Count(const std::string& text) const;
  // Every byte received, NULs included.
  std::string RawBytes() const;
  // Waits until at least count messages have arrived.
  bool WaitForMessages(std::size_t count, std::chrono::milliseconds limit) const;
  // Waits until text has arrived at least count times.
  bool WaitForCount(const std::string& text, std::size_t count, std::chrono::milliseconds limit) const;
  // Waits until the bytes of text have been sent (to any client) at least count times.
  bool WaitForSent(const std::string& bytes, std::size_t count, std::chrono::milliseconds limit) const;
  // Connections accepted so far, and those still open.
  int Accepted() const;
  int OpenConnections() const;
  bool WaitForAccepted(int count, std::chrono::milliseconds limit) const;

  // While held, no connection reads: what clients send stays in the
  // sockets' buffers until the hold ends.
  void HoldReading(bool hold);

  // Resets every open connection (a close with no linger, which sends RST),
  // so that the client's next send on it fails; returns once they are closed.
  void ResetClients();

  // Closes every open connection and keeps listening.
  void CloseClients();
  // Goes away: closes the listener and every connection, so that connects
  // to the port are refused.
  void GoAway();
  // Listens again on the same port. False when the port could not be had.
  bool ComeBack();

 private:
  struct Client;
  bool Listen(int port);
  void AcceptLoop();
  void ServeClient(const std::shared_ptr<Client>& client);
  FakeMasterReply ReplyFor(const std::string& message, Client& client);
  void Carry(const std::shared_ptr<Client>& client, const FakeMasterReply& reply);
  // Marks client for a close with RST and wakes its thread, which closes it.
  static void Reset(Client& client);
  void StopAcceptor();

  int port_ = 0;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  std::thread acceptor_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, std::deque<FakeMasterReply>> once_;
  std::map<std::string, FakeMasterReply> always_;
  FakeMasterReply otherwise_;
  std::optional<FakeList> list_;
  std::vector<std::string> messages_;
  std::string raw_;
  std::string sent_;  // every byte sent, to all clients, in order
  int accepted_ = 0;
  bool holdReading_ = false;
  std::vector<std::shared_ptr<Client>> clients_;
  std::vector<std::thread> clientThreads_;
};
