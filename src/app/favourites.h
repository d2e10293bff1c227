// The user's favourite servers, kept in the settings file as one value,
// "Favourites": a REG_MULTI_SZ whose texts come in pairs, "ADDRESS:PORT" and
// the server's last name seen. No wx.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/shown_rows.h"
#include "settings/settings_store.h"

struct Favourite {
  std::string address;  // dotted IPv4
  int port = 0;
  std::string name;     // the last name seen; may be empty

  std::string Key() const { return address + ":" + std::to_string(port); }
  bool operator==(const Favourite& other) const {
    return address == other.address && port == other.port && name == other.name;
  }
};

// Most favourites kept; a hand-edited file with more keeps the first ones.
inline constexpr std::size_t kFavouriteLimit = 1000;

// The stored favourites in their order. Pairs that do not name a dotted
// address and a port from 1 to 65535, or that repeat one, are skipped.
std::vector<Favourite> ReadFavourites(const SettingsStore& store);
// 0, or -1 when the file could not be written.
int WriteFavourites(const SettingsStore& store, const std::vector<Favourite>& favourites);

// A change to the stored favourites: servers added at the end (unless already
// there, up to kFavouriteLimit), servers removed by key, and new names for
// listed keys.
struct FavouriteChange {
  std::vector<Favourite> add;
  FavouriteKeys remove;
  std::unordered_map<std::string, std::string> names;  // key -> name
  bool Empty() const;
};

// Applies the change to the value as stored, re-read under the store's lock,
// so another window's changes since are kept. The favourites as stored
// afterwards; nothing when the file could not be written.
std::optional<std::vector<Favourite>> ApplyFavouriteChange(const SettingsStore& store,
                                                           const FavouriteChange& change);

// Their Address cells, as the list marks and filters them.
FavouriteKeys KeysOf(const std::vector<Favourite>& favourites);
// A favourite from an Address cell and a name; nothing when the cell is not "a.b.c.d:port".
std::optional<Favourite> FavouriteFromCell(const std::string& addressCell, const std::string& name);
