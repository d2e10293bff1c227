#include "tools/tarnwick-master/steam_listing.h"

#include <algorithm>
#include <string>

SteamListing::SteamListing(std::vector<SteamListEntry> entries) : entries_(std::move(entries)) {
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const SteamListEntry& a, const SteamListEntry& b) { return a.server < b.server; });
  entries_.erase(std::unique(entries_.begin(), entries_.end(),
                             [](const SteamListEntry& a, const SteamListEntry& b) { return a.server == b.server; }),
                 entries_.end());
}

SteamListing SteamListing::Of(const std::vector<ListedServer>& servers) {
  std::vector<SteamListEntry> entries;
  entries.reserve(servers.size());
  for (const ListedServer& listed : servers) {
    SteamListEntry entry;
    if (ParseSteamAddress(listed.server.address + ":" + std::to_string(listed.server.port), entry.server)) {
      entry.facts = listed.facts;
      entries.push_back(std::move(entry));
    }
  }
  return SteamListing(std::move(entries));
}

std::vector<SteamAddress> SteamListing::Page(const SteamAddress& seed, const SteamFilter& filter) const {
  auto it = seed.IsEnd() ? entries_.begin()
                         : std::upper_bound(entries_.begin(), entries_.end(), seed,
                                            [](const SteamAddress& s, const SteamListEntry& e) { return s < e.server; });
  std::vector<SteamAddress> page;
  for (; it != entries_.end() && page.size() < kSteamRecordsPerReply; ++it) {
    if (filter.Matches(it->facts ? &*it->facts : nullptr)) page.push_back(it->server);
  }
  // A full page ends the list only on the next request, which gets the end record alone.
  if (it == entries_.end() && page.size() < kSteamRecordsPerReply) page.push_back(SteamAddress{});
  return page;
}
