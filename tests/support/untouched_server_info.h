// A server record whose every field differs from what any test reply gives,
// to see whether a failed query touched it.
#pragma once

#include "query/server_query.h"

inline ServerInfo UntouchedInfo() {
  ServerInfo info;
  info.address = "untouched";
  info.name = "untouched";
  info.map = "untouched";
  info.port = -77;
  info.players = -77;
  info.pingMs = -77.0;
  return info;
}

inline bool IsUntouched(const ServerInfo& info) {
  return info.address == "untouched" && info.name == "untouched" && info.map == "untouched" &&
         info.port == -77 && info.players == -77 && info.pingMs == -77.0;
}
