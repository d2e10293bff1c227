/*
 * Gives each inserted server the next position from end_ and keeps its record in records_ by
 * position and its position in positions_ by address, so removals leave gaps that Next() skips
 * with lower_bound.
 */
#include "tools/tarnwick-master/tcp_listing.h"

#include "master/master_protocol.h"

bool TcpListing::Insert(const ServerAddress& server) {
  // A duplicate address returns before any record is made or end_ moves.
  if (!positions_.emplace(std::make_pair(server.address, server.port), end_).second) return false;
  records_.emplace(end_++, WireMessage(ServerRecordText(server.address.c_str(), server.port)));
  return true;
}

bool TcpListing::Remove(const ServerAddress& server) {
  const auto found = positions_.find({server.address, server.port});
  if (found == positions_.end()) return false;
  records_.erase(found->second);
  positions_.erase(found);
  return true;
}

bool TcpListing::Contains(const ServerAddress& server) const {
  return positions_.count({server.address, server.port}) != 0;
}

const std::string* TcpListing::Next(Position& from) const {
  const auto it = records_.lower_bound(from);
  if (it == records_.end()) return nullptr;
  from = it->first + 1;
  return &it->second;
}
