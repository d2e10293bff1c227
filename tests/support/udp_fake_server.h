// A programmable game server on 127.0.0.1 for tests: it answers the 'T', 'U'
// and 'V' requests on an ephemeral port from a thread of its own.
//
//   UdpFakeServer server;                 // answers from a default description
//   ServerDescription d; d.name = "x";
//   server.SetServer(d);                  // replies built by the encoders
//   server.SetRawReply('T', bytes);       // or any bytes at all
//   server.SetRawDatagrams('V', parts);   // or several datagrams, e.g. fragments
//   server.SetSilent('U');                // never answers 'U'
//   server.SetDelay(50ms);
//   server.SetChallenge(c);               // today's handshake for 'T'
//   server.DropNext(Step::kFirst, 2);     // loses the next two first requests
//   QueryServerInfo(server.Address(), server.Port(), info);
//
// Every setting may change while the server runs and takes effect from the
// next request on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "query/reply_encode.h"
#include "util/unique_fd.h"

class UdpFakeServer {
 public:
  // Where a stray datagram comes from: the same address on another port, or
  // another loopback address (127.0.0.2) on the same port.
  enum class Stranger { kOtherPort, kOtherAddress };

  UdpFakeServer();
  explicit UdpFakeServer(const ServerDescription& server);
  UdpFakeServer(const UdpFakeServer&) = delete;
  UdpFakeServer& operator=(const UdpFakeServer&) = delete;
  ~UdpFakeServer();

  const char* Address() const { return "127.0.0.1"; }
  int Port() const { return port_; }

  void SetServer(const ServerDescription& server);
  ServerDescription Server() const;

  // Answers request ('T', 'U' or 'V') with exactly these bytes instead.
  void SetRawReply(char request, Bytes bytes);
  void SetRawReply(char request, const std::string& bytes);
  // Answers request with these datagrams, sent one after another.
  void SetRawDatagrams(char request, std::vector<Bytes> datagrams);
  void ClearRawReply(char request);

  // A silent request type is counted but never answered.
  void SetSilent(char request, bool silent = true);
  void SetAllSilent(bool silent = true);

  // Today's handshake for 'T': the 2004 form goes unanswered, today's form
  // without this challenge gets it back ('A' and the four bytes), and only a
  // request that carries it gets the reply. nullopt: both forms answered alike.
  void SetChallenge(const std::optional<std::array<unsigned char, 4>>& challenge);

  // The step of the handshake a request is: any first request (either form
  // without the challenge) or the challenged one.
  enum class Step { kFirst, kChallenged };
  // The next count requests of the step are counted and lost, as a lossy
  // path loses them.
  void DropNext(Step step, int count);

  // Every answer waits this long after its request.
  void SetDelay(std::chrono::milliseconds delay);

  // Before each answer to request, sends bytes to the asker from another
  // socket; the answer itself follows unless the request type is silent.
  void SetStrangerReply(char request, Bytes bytes, Stranger from = Stranger::kOtherPort);
  void ClearStrangerReply(char request);

  // Requests of a type received so far, and the bytes of the last one: the
  // 2004 forms here, today's forms (longer, see ModernRequest) apart. Both
  // are answered alike.
  int Requests(char request) const;
  Bytes LastRequest(char request) const;
  int ModernRequests(char request) const;
  // Waits up to limit until at least count requests of the type arrived
  // (2004 forms, or today's ones).
  bool WaitForRequests(char request, int count, std::chrono::milliseconds limit) const;
  bool WaitForModernRequests(char request, int count, std::chrono::milliseconds limit) const;
  // Waits up to limit until at least count requests of the type were
  // answered (the answer sent, after any delay).
  bool WaitForAnswers(char request, int count, std::chrono::milliseconds limit) const;

 private:
  struct StrangerReply {
    Bytes bytes;
    Stranger from = Stranger::kOtherPort;
  };

  void Serve();
  int StrangerSocket(Stranger from);

  UniqueFd socket_;
  UniqueFd wake_;  // eventfd that ends the serving thread
  int port_ = 0;
  UniqueFd otherPortSocket_;
  UniqueFd otherAddressSocket_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  ServerDescription server_;
  std::map<char, std::vector<Bytes>> raw_;
  std::map<char, bool> silent_;
  std::map<char, StrangerReply> strangers_;
  std::map<char, int> counts_;
  std::map<char, int> modernCounts_;
  std::map<char, int> answered_;  // either form
  std::map<char, Bytes> lastRequests_;
  std::chrono::milliseconds delay_{0};
  bool allSilent_ = false;
  std::optional<std::array<unsigned char, 4>> challenge_;
  std::map<Step, int> drops_;

  std::thread thread_;
};
