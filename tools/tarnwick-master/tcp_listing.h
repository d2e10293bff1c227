// The list as the TCP protocol serves it: one record message per server, in
// the order the servers were added, changed in place as servers come and go.
// A download walks it by position, so it goes on correctly across changes:
// a server removed meanwhile is not sent, one added meanwhile comes last.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/tarnwick-master/add_request.h"

class TcpListing {
 public:
  // Positions are never reused; a new download starts at 0.
  using Position = std::uint64_t;

  // False when already listed.
  bool Insert(const ServerAddress& server);
  // False when not listed.
  bool Remove(const ServerAddress& server);
  bool Contains(const ServerAddress& server) const;
  std::size_t Size() const { return records_.size(); }

  // The record (with its NUL) at or after `from`, and moves `from` past it;
  // null at the end of the list.
  const std::string* Next(Position& from) const;

 private:
  std::map<Position, std::string> records_;
  std::map<std::pair<std::string, int>, Position> positions_;
  Position end_ = 0;
};
