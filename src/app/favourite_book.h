// The favourites as the browser works with them: read once, changed only as
// changes to what is stored (so other windows on the same file keep theirs),
// handed to each download as servers to keep, and renamed after what their
// servers answered. No wx.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/favourites.h"
#include "app/list_scans.h"
#include "app/server_list_model.h"
#include "settings/settings_store.h"

class FavouriteBook {
 public:
  explicit FavouriteBook(SettingsStore store) : store_(std::move(store)) {}

  // Reads the stored favourites.
  void Load();
  const std::vector<Favourite>& All() const { return favourites_; }
  FavouriteKeys Keys() const { return KeysOf(favourites_); }

  // The servers a download lists whatever the master says, under their names.
  std::vector<ListScans::KeptServer> KeptServers() const;

  // Makes the change to the favourites as stored, and takes what is stored
  // then. True when that differs from what the book held; false also when
  // the change could not be stored (the book is left as it was).
  bool Apply(const FavouriteChange& change);

  // Adds the rows' servers that are no favourites yet, under their names.
  bool Add(const std::vector<const ServerRow*>& rows);
  bool Remove(const std::vector<const ServerRow*>& rows);
  // Each favourite's name follows the name its server last answered with.
  bool KeepNamesOf(const ServerListModel& model);

 private:
  SettingsStore store_;
  std::vector<Favourite> favourites_;
};
