// A token bucket: a burst of `capacity` at once, then `perSecond` on average.
#pragma once

#include <algorithm>
#include <chrono>

class TokenBucket {
 public:
  using Clock = std::chrono::steady_clock;

  TokenBucket(double capacity, double perSecond, Clock::time_point now)
      : capacity_(capacity), perSecond_(perSecond), tokens_(capacity), updated_(now) {}

  // Takes one token when there is one.
  bool Take(Clock::time_point now) {
    Refill(now);
    if (tokens_ < 1.0) return false;
    tokens_ -= 1.0;
    return true;
  }
  // Whether Take would succeed, taking nothing.
  bool CanTake(Clock::time_point now) {
    Refill(now);
    return tokens_ >= 1.0;
  }
  bool Full(Clock::time_point now) {
    Refill(now);
    return tokens_ >= capacity_;
  }

 private:
  void Refill(Clock::time_point now) {
    if (now <= updated_) return;
    tokens_ = std::min(capacity_, tokens_ + perSecond_ * std::chrono::duration<double>(now - updated_).count());
    updated_ = now;
  }

  double capacity_;
  double perSecond_;
  double tokens_;
  Clock::time_point updated_;
};
