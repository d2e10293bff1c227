/*
 * Converts between a list of Favourite and the settings value of alternating key and name texts,
 * and makes changes to that value. ApplyFavouriteChange re-reads the stored value inside the
 * store's update and changes that, not a cached copy. FavouritesIn and FavouritesValue do the
 * conversion in each direction.
 */
#include "app/favourites.h"

#include <algorithm>
#include <set>

#include "settings/server_key.h"
#include "settings/text_list_value.h"

namespace {

constexpr const char* kFavouritesValue = "Favourites";

}  // namespace

std::optional<Favourite> FavouriteFromCell(const std::string& addressCell, const std::string& name) {
  const std::optional<ServerKey> key = ParseServerKey(addressCell);
  if (!key) return std::nullopt;
  return Favourite{key->address, key->port, name};
}

namespace {

std::vector<Favourite> FavouritesIn(const std::optional<settings::RegValue>& value) {
  const std::vector<std::string> texts = TextsOf(value);
  std::vector<Favourite> favourites;
  std::set<std::string> seen;
  // Texts are read in pairs, key then name, until kFavouriteLimit favourites are taken. A trailing
  // odd text is ignored: with five texts, i takes 0 and 2 only, so texts[4] is never read. A
  // repeated key keeps its first pair.
  for (std::size_t i = 0; i + 1 < texts.size() && favourites.size() < kFavouriteLimit; i += 2) {
    std::optional<Favourite> favourite = FavouriteFromCell(texts[i], texts[i + 1]);
    if (favourite && seen.insert(favourite->Key()).second) favourites.push_back(std::move(*favourite));
  }
  return favourites;
}

settings::RegValue FavouritesValue(const std::vector<Favourite>& favourites) {
  std::vector<std::string> texts;
  for (const Favourite& favourite : favourites) {
    texts.push_back(favourite.Key());
    texts.push_back(favourite.name);
  }
  return TextListValue(texts);
}

// The stored list with the change made: removals, then additions, then names.
std::vector<Favourite> Changed(std::vector<Favourite> favourites, const FavouriteChange& change) {
  // Removals come first, so a change that removes and adds the same key puts it back at the end.
  favourites.erase(std::remove_if(favourites.begin(), favourites.end(),
                                  [&](const Favourite& f) { return change.remove.count(f.Key()) != 0; }),
                   favourites.end());
  FavouriteKeys listed = KeysOf(favourites);
  for (const Favourite& favourite : change.add) {
    // The limit counts the list after removals, so removals in the same change make room for
    // additions.
    if (favourites.size() >= kFavouriteLimit) break;
    if (listed.insert(favourite.Key()).second) favourites.push_back(favourite);
  }
  // Names are applied last, so they reach favourites added by this change too; keys of names that
  // are not listed are ignored.
  for (Favourite& favourite : favourites) {
    const auto name = change.names.find(favourite.Key());
    if (name != change.names.end()) favourite.name = name->second;
  }
  return favourites;
}

}  // namespace

std::vector<Favourite> ReadFavourites(const SettingsStore& store) {
  return FavouritesIn(store.ReadValue(kFavouritesValue));
}

int WriteFavourites(const SettingsStore& store, const std::vector<Favourite>& favourites) {
  return store.WriteValue(kFavouritesValue, FavouritesValue(favourites), true);
}

bool FavouriteChange::Empty() const { return add.empty() && remove.empty() && names.empty(); }

std::optional<std::vector<Favourite>> ApplyFavouriteChange(const SettingsStore& store,
                                                           const FavouriteChange& change) {
  std::vector<Favourite> after;
  const int result = store.UpdateValue(
      kFavouritesValue,
      [&](const std::optional<settings::RegValue>& stored) -> std::optional<settings::RegValue> {
        const std::vector<Favourite> before = FavouritesIn(stored);
        after = Changed(before, change);
        // An unchanged list leaves the file as it is.
        if (after == before) return std::nullopt;
        return FavouritesValue(after);
      },
      true);
  // On a nonzero result after may already hold the changed list, but it is not returned, so the
  // caller keeps its own.
  if (result != 0) return std::nullopt;
  return after;
}

FavouriteKeys KeysOf(const std::vector<Favourite>& favourites) {
  FavouriteKeys keys;
  for (const Favourite& favourite : favourites) keys.insert(favourite.Key());
  return keys;
}
