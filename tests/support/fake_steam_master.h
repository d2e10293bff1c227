// A Steam master server for tests: UDP on 127.0.0.1, an ephemeral port, a
// thread of its own. It pages its list of servers, followed by the end
// record, kSteamRecordsPerReply records per reply: the reply to a seed
// begins with the record after the seed (the first page answers 0.0.0.0:0).
//
//   FakeSteamMaster master(FakeSteamMaster::Servers(500));
//   master.DropOnce(1);                 // the second page's first request goes unanswered
//   SteamListQuery query; query.master = master.Endpoint();
//   ...
//   EXPECT_EQ(master.RequestCount(), 4);
//
// Pages count from 0. Every setting may change while it runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "master/steam_protocol.h"
#include "util/unique_fd.h"

class FakeSteamMaster {
 public:
  struct Request {
    SteamRequest request;
    std::size_t page = 0;  // the page its seed asks for; SIZE_MAX for an unknown seed
    std::chrono::steady_clock::time_point arrived;
  };

  explicit FakeSteamMaster(std::vector<SteamAddress> servers);
  FakeSteamMaster(const FakeSteamMaster&) = delete;
  FakeSteamMaster& operator=(const FakeSteamMaster&) = delete;
  ~FakeSteamMaster();

  // count distinct loopback addresses 127.0.X.Y (never 127.0.0.1), ports
  // 20000 and up, so that a client that queried them stays on this machine;
  // up to 63,750 of them.
  static std::vector<SteamAddress> Servers(std::size_t count);

  int Port() const { return port_; }
  std::string Endpoint() const { return "127.0.0.1:" + std::to_string(port_); }

  // The first request for page goes unanswered.
  void DropOnce(std::size_t page);
  // Requests for page and every later one go unanswered.
  void StopAnsweringFrom(std::size_t page);
  // From page on, the reply to a seed is the page that ends with the seed.
  void RepeatLastAddressFrom(std::size_t page);
  // The next `times` requests for page get bytes instead of their reply.
  void SendInstead(std::size_t page, std::vector<unsigned char> bytes, int times);
  // Before every reply, bytes from another socket on 127.0.0.1.
  void SendStrayBeforeEachReply(std::vector<unsigned char> bytes);

  int RequestCount() const;
  std::vector<Request> Requests() const;
  bool WaitForRequests(int count, std::chrono::milliseconds limit) const;

 private:
  void Serve();
  std::vector<unsigned char> ReplyFor(std::size_t page);

  std::vector<SteamAddress> list_;  // the servers and the end record
  std::map<std::uint64_t, std::size_t> position_;  // a record's key to its index in list_
  UniqueFd socket_;
  UniqueFd strangerSocket_;
  UniqueFd wake_;
  int port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::set<std::size_t> dropOnce_;
  std::optional<std::size_t> stopFrom_;
  std::optional<std::size_t> repeatFrom_;
  std::map<std::size_t, std::pair<std::vector<unsigned char>, int>> instead_;
  std::vector<unsigned char> stray_;
  std::vector<Request> requests_;

  std::thread thread_;
};
