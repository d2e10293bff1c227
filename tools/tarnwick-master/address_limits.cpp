/*
 * Tracks, for each client IPv4 address, a connection count and a token bucket for add messages.
 * Find creates an entry on first use. An entry is dropped once it has no connections and a full
 * bucket, either at Disconnect or in a later Prune. TakeAdd also creates entries, so addresses
 * that only send adds are left for Prune to remove.
 */
#include "tools/tarnwick-master/address_limits.h"

AddressLimits::Entry& AddressLimits::Find(std::uint32_t address, Clock::time_point now) {
  auto found = entries_.find(address);
  if (found == entries_.end()) {
    // The bucket rate is per second: 10 adds a minute gives one sixth of a token each second.
    found = entries_.emplace(address, Entry{0, TokenBucket(options_.addBurst, options_.addsPerMinute / 60.0, now)})
                .first;
  }
  return found->second;
}

bool AddressLimits::Connect(std::uint32_t address, Clock::time_point now) {
  Entry& entry = Find(address, now);
  if (entry.connections >= options_.maxConnections) return false;
  ++entry.connections;
  return true;
}

void AddressLimits::Disconnect(std::uint32_t address, Clock::time_point now) {
  auto found = entries_.find(address);
  if (found == entries_.end()) return;
  if (found->second.connections > 0) --found->second.connections;
  if (found->second.connections == 0 && found->second.adds.Full(now)) entries_.erase(found);
}

bool AddressLimits::TakeAdd(std::uint32_t address, Clock::time_point now) { return Find(address, now).adds.Take(now); }

void AddressLimits::Prune(Clock::time_point now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.connections == 0 && it->second.adds.Full(now)) {
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}
