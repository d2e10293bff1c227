// Which rows of the model the list shows, and in what order: the user's sort
// and filter applied to the model's rows, which stay in record order. No wx.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/server_list_model.h"

// No column: the rows keep the model's (record) order.
inline constexpr int kNoSortColumn = -1;

struct SortOrder {
  int column = kNoSortColumn;
  bool ascending = true;

  bool operator==(const SortOrder& other) const { return column == other.column && ascending == other.ascending; }
};

struct RowFilter {
  std::string text;  // found in the name or the map, letter case ignored
  bool hideEmpty = false;
  bool hideFull = false;
  std::optional<int> maxPing;  // milliseconds; a row without a ping does not pass
  bool favouritesOnly = false;

  bool operator==(const RowFilter& other) const {
    return text == other.text && hideEmpty == other.hideEmpty && hideFull == other.hideFull &&
           maxPing == other.maxPing && favouritesOnly == other.favouritesOnly;
  }
  bool HidesAnything() const { return !text.empty() || hideEmpty || hideFull || maxPing || favouritesOnly; }
};

// The Address cells ("a.b.c.d:port") of the user's favourite servers.
using FavouriteKeys = std::unordered_set<std::string>;

// What sorting and filtering read from a row's texts.
struct RowFacts {
  std::optional<int> players;
  std::optional<int> maxPlayers;
  std::optional<int> ping;
  std::optional<std::uint32_t> address;  // host order, when the cell is dotted
  int port = 0;
};
RowFacts ReadRowFacts(const RowTexts& texts);

// Compares two texts as the user's locale sorts them, letter case ignored:
// below, equal to or above zero.
int CompareTextsForSort(const std::string& a, const std::string& b);
// True when needle is in haystack, letter case ignored ("" is in anything).
bool ContainsIgnoringCase(const std::string& haystack, const std::string& needle);

class ShownRows {
 public:
  // Arranges the model's rows anew. Ties keep the record order, so a sort is
  // stable whatever the rows' history.
  void Arrange(const ServerListModel& model, const SortOrder& sort, const RowFilter& filter,
               const FavouriteKeys& favourites);

  std::size_t Size() const { return shown_.size(); }
  // The model index of the shown row at position.
  std::size_t ModelIndex(std::size_t position) const { return shown_[position]; }
  // The position of the model's row at modelIndex, when it is shown.
  std::optional<std::size_t> PositionOf(std::size_t modelIndex) const;

 private:
  std::vector<std::size_t> shown_;
};

// "Total Servers: N" when every row is shown, else "Servers: shown of total".
std::string ShownCountText(std::size_t shown, std::size_t total);
