/*
 * Runs checks on `workers` threads fed from a queue shared out by reporter address, under one
 * mutex. Each result goes to results_, and a write to the eventfd tells the loop to call
 * TakeResults(). pending_ holds each address from Submit() until its result is taken, so a server
 * is not queued twice in that time.
 */
#include "tools/tarnwick-master/verifier.h"

#include <sys/eventfd.h>
#include <unistd.h>

Verifier::Verifier(int workers, std::size_t maxPerReporter, std::size_t maxQueued, Check check)
    : check_(std::move(check)), notify_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      jobs_(maxPerReporter, maxQueued) {
  for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
}

Verifier::~Verifier() { Stop(); }

Verifier::SubmitResult Verifier::Submit(Job job) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto key = std::make_pair(job.server.address, job.server.port);
  // A duplicate is reported before stopping or room is checked.
  if (pending_.count(key) != 0) return SubmitResult::kAlreadyQueued;
  if (stopping_) return SubmitResult::kBusy;
  const std::uint32_t reporter = job.reporter;
  if (!jobs_.Push(reporter, std::move(job))) return SubmitResult::kBusy;
  pending_.insert(key);
  wake_.notify_one();
  return SubmitResult::kQueued;
}

std::vector<Verifier::Result> Verifier::TakeResults() {
  std::uint64_t count = 0;
  (void)!::read(notify_.Get(), &count, sizeof count);
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<Result> results;
  results.swap(results_);
  // Addresses leave pending_ only here, once the loop has their result, so they can be submitted
  // again.
  for (const Result& result : results) pending_.erase({result.job.server.address, result.job.server.port});
  return results;
}

void Verifier::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.Empty(); });
      if (stopping_) return;
      // The wait's condition ensures Pop() has a job here.
      job = std::move(*jobs_.Pop());
    }
    std::optional<ServerFacts> facts;
    const Outcome outcome = check_(job.server, facts);
    {
      std::lock_guard<std::mutex> guard(mutex_);
      results_.push_back(Result{std::move(job), outcome, std::move(facts)});
    }
    const std::uint64_t one = 1;
    (void)!::write(notify_.Get(), &one, sizeof one);
  }
}

void Verifier::Stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
    // Queued jobs are dropped; checks under way finish and their threads are joined, with their
    // results left untaken.
    jobs_.Clear();
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}
