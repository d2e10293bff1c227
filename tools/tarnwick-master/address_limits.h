// What each client address may have at once: its connections and its
// #ADDSERVER# token bucket. Addresses with nothing left to remember are forgotten.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "tools/tarnwick-master/token_bucket.h"

struct AddressLimitOptions {
  int maxConnections = 8;
  double addBurst = 5;
  double addsPerMinute = 10;
};

class AddressLimits {
 public:
  using Clock = std::chrono::steady_clock;

  explicit AddressLimits(AddressLimitOptions options) : options_(options) {}

  // Counts a new connection from address, or false when it already has the most it may.
  bool Connect(std::uint32_t address, Clock::time_point now);
  void Disconnect(std::uint32_t address, Clock::time_point now);

  // Takes a token for one add message; false when the address has none left.
  bool TakeAdd(std::uint32_t address, Clock::time_point now);

  // Forgets addresses with no connection and a full bucket.
  void Prune(Clock::time_point now);

 private:
  struct Entry {
    int connections = 0;
    TokenBucket adds;
  };
  Entry& Find(std::uint32_t address, Clock::time_point now);

  AddressLimitOptions options_;
  std::unordered_map<std::uint32_t, Entry> entries_;
};
