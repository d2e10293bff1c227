// The list as the Steam list protocol serves it: every listed server in one
// stable order (by address, then port) with the facts its checks learned,
// and the page that answers a request.
#pragma once

#include <optional>
#include <vector>

#include "master/steam_protocol.h"
#include "tools/tarnwick-master/server_facts.h"
#include "tools/tarnwick-master/server_store.h"
#include "tools/tarnwick-master/steam_filter.h"

struct SteamListEntry {
  SteamAddress server;
  std::optional<ServerFacts> facts;  // none until a check has answered
};

class SteamListing {
 public:
  SteamListing() = default;
  // Sorts the entries; of entries with one address, the first stays.
  explicit SteamListing(std::vector<SteamListEntry> entries);
  // The store's servers with their facts; servers whose address is not
  // dotted IPv4 cannot be sent in the protocol's records and are left out.
  static SteamListing Of(const std::vector<ListedServer>& servers);

  std::size_t Size() const { return entries_.size(); }

  // The servers after seed that pass filter, at most kSteamRecordsPerReply
  // records in all, ending with the end record when the list ends within
  // them. Ordered by address, a page goes on from its seed even when the
  // seed itself has left the list meanwhile.
  std::vector<SteamAddress> Page(const SteamAddress& seed, const SteamFilter& filter) const;

 private:
  std::vector<SteamListEntry> entries_;
};
