// How many Steam list replies the master may send: to each address at most
// so many a minute, and to all addresses together so many a second, so that
// requests from forged sources can neither aim the master at one victim nor
// make it flood at all. The addresses remembered are bounded: when full, the
// one heard from longest ago makes room, so a flood of new sources never
// hands a limited address its whole allowance back.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

#include "tools/tarnwick-master/token_bucket.h"

struct ReplyBudgetOptions {
  int perAddressPerMinute = 30;  // 0: no limit per address
  int overallPerSecond = 2000;   // 0: no overall limit
  std::size_t addresses = 100000;
};

class ReplyBudget {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Verdict { kAllowed, kOverAddress, kOverall };

  ReplyBudget(ReplyBudgetOptions options, Clock::time_point now);

  // One reply to address; nothing is taken unless it is allowed.
  Verdict Take(std::uint32_t address, Clock::time_point now);
  // Forgets the addresses whose allowance has refilled.
  void Prune(Clock::time_point now);
  std::size_t Remembered() const { return entries_.size(); }

 private:
  using Order = std::list<std::uint32_t>;  // heard from most recently first
  struct Entry {
    TokenBucket bucket;
    Order::iterator place;
  };
  TokenBucket& BucketOf(std::uint32_t address, Clock::time_point now);

  ReplyBudgetOptions options_;
  std::optional<TokenBucket> overall_;
  Order order_;
  std::unordered_map<std::uint32_t, Entry> entries_;
};
