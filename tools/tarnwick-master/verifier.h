// Checks reported servers with the information query on a few threads of
// its own, so that the event loop never waits for a game server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tools/tarnwick-master/add_request.h"
#include "util/unique_fd.h"

class Verifier {
 public:
  struct Job {
    ServerAddress server;
    std::uint64_t client = 0;  // who reported it
  };
  struct Result {
    Job job;
    bool answered = false;
  };
  // Decides whether a server answers; the program asks it with the information query.
  using Check = std::function<bool(const ServerAddress&)>;

  Verifier(int workers, std::size_t maxQueued, Check check);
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
  const std::size_t maxQueued_;
  UniqueFd notify_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::set<std::pair<std::string, int>> pending_;  // queued or being checked
  std::vector<Result> results_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};
