// What a check of a listed server learned of it: what the Steam list
// protocol's filters ask about.
#pragma once

#include <cstdint>
#include <string>

#include "query/server_query.h"

struct ServerFacts {
  std::string name;
  std::string map;
  std::string folder;  // the game directory, "hl2mp" say
  std::int64_t appId = 0;
  int players = 0;
  int maxPlayers = 0;
  bool dedicated = false;

  bool operator==(const ServerFacts& other) const {
    return name == other.name && map == other.map && folder == other.folder && appId == other.appId &&
           players == other.players && maxPlayers == other.maxPlayers && dedicated == other.dedicated;
  }
};

// The facts of an information reply. Today's servers name their app in the
// reply; the game id's low 24 bits carry it too.
inline ServerFacts FactsOf(const ServerInfo& info) {
  ServerFacts facts;
  facts.name = info.name;
  facts.map = info.map;
  facts.folder = info.gameDir;
  facts.appId = info.appId != 0 ? info.appId : static_cast<std::int64_t>(info.gameId & 0xFFFFFF);
  facts.players = info.players;
  facts.maxPlayers = info.maxPlayers;
  facts.dedicated = info.serverType == "Dedicated";
  return facts;
}
