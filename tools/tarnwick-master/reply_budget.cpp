/*
 * Decides whether a reply may be sent, using a token bucket per source address and an optional
 * overall one. Per-address buckets live in entries_, with order_ listing addresses from most to
 * least recently used, so the oldest is dropped when the table is full; Prune drops buckets that
 * are full again.
 */
#include "tools/tarnwick-master/reply_budget.h"

#include <algorithm>

ReplyBudget::ReplyBudget(ReplyBudgetOptions options, Clock::time_point now) : options_(options) {
  // At least one entry, so a full table always has an oldest one to drop.
  options_.addresses = std::max<std::size_t>(options_.addresses, 1);
  // A second's worth at once, then the rate.
  if (options_.overallPerSecond > 0) overall_.emplace(options_.overallPerSecond, options_.overallPerSecond, now);
}

TokenBucket& ReplyBudget::BucketOf(std::uint32_t address, Clock::time_point now) {
  if (const auto found = entries_.find(address); found != entries_.end()) {
    order_.splice(order_.begin(), order_, found->second.place);
    return found->second.bucket;
  }
  if (entries_.size() >= options_.addresses) {
    entries_.erase(order_.back());
    order_.pop_back();
  }
  order_.push_front(address);
  const double perMinute = options_.perAddressPerMinute;
  return entries_.emplace(address, Entry{TokenBucket(perMinute, perMinute / 60.0, now), order_.begin()})
      .first->second.bucket;
}

ReplyBudget::Verdict ReplyBudget::Take(std::uint32_t address, Clock::time_point now) {
  TokenBucket* own = options_.perAddressPerMinute > 0 ? &BucketOf(address, now) : nullptr;
  // The address's token is taken only after the overall bucket allows the reply, so a refusal for
  // the overall rate does not spend it.
  if (own != nullptr && !own->CanTake(now)) return Verdict::kOverAddress;
  if (overall_ && !overall_->Take(now)) return Verdict::kOverall;
  if (own != nullptr) own->Take(now);
  return Verdict::kAllowed;
}

void ReplyBudget::Prune(Clock::time_point now) {
  for (auto it = order_.begin(); it != order_.end();) {
    const auto entry = entries_.find(*it);
    if (entry->second.bucket.Full(now)) {
      entries_.erase(entry);
      it = order_.erase(it);
    } else {
      ++it;
    }
  }
}
