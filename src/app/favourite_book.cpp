/*
 * Keeps the book's favourites in step with the store: Load reads them once, and Add, Remove and
 * KeepNamesOf each build a FavouriteChange and pass it to Apply, which has the store make it and
 * adopts the list the store then holds. KeptServers copies that list for a download.
 */
#include "app/favourite_book.h"

#include <unordered_map>
#include <utility>

void FavouriteBook::Load() { favourites_ = ReadFavourites(store_); }

std::vector<ListScans::KeptServer> FavouriteBook::KeptServers() const {
  std::vector<ListScans::KeptServer> kept;
  kept.reserve(favourites_.size());
  for (const Favourite& favourite : favourites_) kept.push_back({favourite.address, favourite.port, favourite.name});
  return kept;
}

bool FavouriteBook::Apply(const FavouriteChange& change) {
  if (change.Empty()) return false;
  std::optional<std::vector<Favourite>> stored = ApplyFavouriteChange(store_, change);
  // When the store could not be written, or the stored list equals the one held, favourites_ stays
  // as it was and the caller hears false.
  if (!stored || *stored == favourites_) return false;
  favourites_ = std::move(*stored);
  return true;
}

bool FavouriteBook::Add(const std::vector<const ServerRow*>& rows) {
  FavouriteChange change;
  for (const ServerRow* row : rows) {
    // Rows already marked favourite are skipped, and so is a row whose Key gives no favourite.
    if (row->favourite) continue;
    if (std::optional<Favourite> favourite = FavouriteFromCell(row->Key(), row->name)) {
      change.add.push_back(std::move(*favourite));
    }
  }
  return Apply(change);
}

bool FavouriteBook::Remove(const std::vector<const ServerRow*>& rows) {
  FavouriteChange change;
  for (const ServerRow* row : rows) change.remove.insert(row->Key());
  return Apply(change);
}

bool FavouriteBook::KeepNamesOf(const ServerListModel& model) {
  if (favourites_.empty()) return false;
  std::unordered_map<std::string, const std::string*> names;
  for (const Favourite& favourite : favourites_) names.emplace(favourite.Key(), &favourite.name);
  FavouriteChange change;
  for (std::size_t slot = 0; slot < model.Size(); ++slot) {
    const ServerRow& row = model.Row(slot);
    // A row that never answered shows the stored name.
    if (!row.answered || !row.favourite) continue;
    const std::string key = row.Key();
    const auto name = names.find(key);
    // Only names that differ go into the change, so a model that matches gives an empty change and
    // Apply returns false without touching the store.
    if (name != names.end() && *name->second != row.name) change.names[key] = row.name;
  }
  return Apply(change);
}
