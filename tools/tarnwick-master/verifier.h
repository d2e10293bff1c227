// Checks reported servers with the information query on a few threads of
// its own, so that the event loop never waits for a game server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tools/tarnwick-master/add_request.h"
#include "tools/tarnwick-master/fair_queue.h"
#include "tools/tarnwick-master/server_facts.h"
#include "util/unique_fd.h"

class Verifier {
 public:
  struct Job {
    ServerAddress server;
    std::uint32_t reporter = 0;  // the reporting client's address; checks are shared out by it
    std::string reporterText;    // the same, dotted, for the log
  };
  enum class Outcome {
    kAnswered,
    kSilent,
    kSkipped,  // not checked here: listed meanwhile, or another master checks it
    kFailed,   // the store could not say whether to check it
  };
  struct Result {
    Job job;
    Outcome outcome = Outcome::kSilent;
    std::optional<ServerFacts> facts;  // what the answer said
  };
  // Checks one server, filling facts when it answers; the program asks it
  // with the information query.
  using Check = std::function<Outcome(const ServerAddress&, std::optional<ServerFacts>& facts)>;

  // At most maxPerReporter checks wait for one reporter address, maxQueued in all.
  Verifier(int workers, std::size_t maxPerReporter, std::size_t maxQueued, Check check);
  ~Verifier();
  Verifier(const Verifier&) = delete;
  Verifier& operator=(const Verifier&) = delete;

  // Readable (an eventfd) when results are waiting.
  int NotifyFd() const { return notify_.Get(); }

  enum class SubmitResult { kQueued, kAlreadyQueued, kBusy };
  SubmitResult Submit(Job job);
  std::vector<Result> TakeResults();
  // Waits for the checks under way and ends the threads; queued jobs are dropped.
  void Stop();

 private:
  void Work();

  Check check_;
  UniqueFd notify_;
  std::mutex mutex_;
  std::condition_variable wake_;
  FairQueue<std::uint32_t, Job> jobs_;
  std::set<std::pair<std::string, int>> pending_;  // queued or being checked
  std::vector<Result> results_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};
