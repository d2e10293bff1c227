/*
 * Keeps the Steam list as a map ordered by SteamAddress::Key() behind a shared pointer, so that
 * copies share one map and Own() copies it before the first change made while it is shared. The
 * builders sort the given entries and keep the first of each address. Insert, Remove and SetFacts
 * look in the shared map first, so a call that changes nothing never forces a copy. Page() is
 * Continue() with an unbounded budget; Continue() resumes with upper_bound after the cursor, so a
 * page goes on past a seed or cursor that has left the list.
 */
#include "tools/tarnwick-master/steam_listing.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

SteamListing::SteamListing() : entries_(std::make_shared<Entries>()) {}

SteamListing::SteamListing(std::vector<SteamListEntry> entries) : SteamListing() {
  // Sorted first, then each placed at the end: far quicker than a search each.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const SteamListEntry& a, const SteamListEntry& b) { return a.server < b.server; });
  for (SteamListEntry& entry : entries) {
    const std::uint64_t key = entry.server.Key();
    // stable_sort keeps the given order among equal servers, so the one kept is the first given.
    if (!entries_->empty() && std::prev(entries_->end())->first == key) continue;  // the first stays
    entries_->emplace_hint(entries_->end(), key, std::move(entry));
  }
}

SteamListing SteamListing::Of(const std::vector<ListedServer>& servers) {
  std::vector<SteamListEntry> entries;
  entries.reserve(servers.size());
  for (const ListedServer& listed : servers) {
    if (auto entry = EntryOf(listed)) entries.push_back(std::move(*entry));
  }
  return SteamListing(std::move(entries));
}

std::optional<SteamListEntry> SteamListing::EntryOf(const ListedServer& listed) {
  SteamListEntry entry;
  // The address and port are joined as "address:port" for ParseSteamAddress; when it fails, Of()
  // leaves the server out.
  if (!ParseSteamAddress(listed.server.address + ":" + std::to_string(listed.server.port), entry.server)) {
    return std::nullopt;
  }
  entry.facts = listed.facts;
  return entry;
}

SteamListing::Entries& SteamListing::Own() {
  // A use count above one means another listing still holds these entries, so changes go to a
  // private copy and the other listing keeps what it had.
  if (entries_.use_count() > 1) entries_ = std::make_shared<Entries>(*entries_);
  return *entries_;
}

bool SteamListing::Insert(SteamListEntry entry) {
  const std::uint64_t key = entry.server.Key();
  // An address already listed returns here, so it neither copies a shared map nor loses the facts
  // it has.
  if (entries_->count(key) != 0) return false;
  return Own().emplace(key, std::move(entry)).second;
}

bool SteamListing::Remove(const SteamAddress& server) {
  if (entries_->count(server.Key()) == 0) return false;
  return Own().erase(server.Key()) != 0;
}

bool SteamListing::SetFacts(const SteamAddress& server, std::optional<ServerFacts> facts) {
  if (entries_->count(server.Key()) == 0) return false;
  const auto found = Own().find(server.Key());
  found->second.facts = std::move(facts);
  return true;
}

std::vector<SteamAddress> SteamListing::Page(const SteamAddress& seed, const SteamFilter& filter) const {
  SteamPageProgress progress(seed);
  std::size_t budget = std::numeric_limits<std::size_t>::max();
  Continue(progress, filter, budget);
  return std::move(progress.page);
}

void SteamListing::Continue(SteamPageProgress& progress, const SteamFilter& filter, std::size_t& budget) const {
  if (progress.done) return;
  // A seed that is the end record starts at the first entry; any other cursor resumes at the first
  // key above it, even when its own entry was removed between slices.
  auto it = progress.fromStart ? entries_->begin() : entries_->upper_bound(progress.cursor.Key());
  for (; it != entries_->end() && progress.page.size() < kSteamRecordsPerReply && budget > 0; ++it) {
    // Every server looked at costs one unit of budget, matching or not, and becomes the cursor.
    --budget;
    progress.cursor = it->second.server;
    progress.fromStart = false;
    const SteamListEntry& entry = it->second;
    if (filter.Matches(entry.facts ? &*entry.facts : nullptr)) progress.page.push_back(entry.server);
  }
  // When neither branch holds, the budget ran out mid-list: done stays false and the next slice
  // resumes after the cursor.
  if (progress.page.size() >= kSteamRecordsPerReply) {
    progress.done = true;
  } else if (it == entries_->end()) {
    // A full page ends the list only on the next request, which gets the end record alone.
    progress.page.push_back(SteamAddress{});
    progress.done = true;
  }
}
