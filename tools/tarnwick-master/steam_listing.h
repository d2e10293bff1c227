// The list as the Steam list protocol serves it: every listed server in one
// stable order (by address, then port) with the facts its checks learned,
// and the page that answers a request. Changed in place as servers come,
// go and are re-checked; a page can be built a slice at a time, and goes on
// from the last server it looked at even when the list changed in between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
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

// A page under way: where it has got to and what it has found.
struct SteamPageProgress {
  explicit SteamPageProgress(const SteamAddress& seed) : cursor(seed), fromStart(seed.IsEnd()) {}

  SteamAddress cursor;  // the seed, then the last server looked at
  bool fromStart;
  std::vector<SteamAddress> page;
  bool done = false;  // page is the whole reply
};

// Copies share their entries until one of them is changed, so a listing
// built on another thread is handed to the loop without a copy. A listing
// moved from is only to be assigned to or destroyed.
class SteamListing {
 public:
  SteamListing();
  // Of entries with one address, the first stays.
  explicit SteamListing(std::vector<SteamListEntry> entries);
  // The store's servers with their facts; servers whose address is not
  // dotted IPv4 cannot be sent in the protocol's records and are left out.
  static SteamListing Of(const std::vector<ListedServer>& servers);
  // One of the store's servers as an entry; none when its address is not dotted IPv4.
  static std::optional<SteamListEntry> EntryOf(const ListedServer& listed);

  std::size_t Size() const { return entries_->size(); }

  // Each O(log n). False when there was nothing to do: the server already
  // listed (Insert keeps the facts it has), or not listed.
  bool Insert(SteamListEntry entry);
  bool Remove(const SteamAddress& server);
  bool SetFacts(const SteamAddress& server, std::optional<ServerFacts> facts);

  // The servers after seed that pass filter, at most kSteamRecordsPerReply
  // records in all, ending with the end record when the list ends within
  // them. Ordered by address, a page goes on from its seed even when the
  // seed itself has left the list meanwhile.
  std::vector<SteamAddress> Page(const SteamAddress& seed, const SteamFilter& filter) const;
  // Goes on with a page, looking at no more than `budget` servers and
  // taking from it those it looked at. Slice after slice, the same page as
  // Page() of the list as it stood at each slice.
  void Continue(SteamPageProgress& progress, const SteamFilter& filter, std::size_t& budget) const;

 private:
  using Entries = std::map<std::uint64_t, SteamListEntry>;  // by SteamAddress::Key(): address, then port
  // Entries of this listing alone, copied first if shared.
  Entries& Own();

  std::shared_ptr<Entries> entries_;
};
