// Which rows of the model the list shows, and in what order: the user's sort
// and filter applied to the model's rows. No wx.
//
// A change of sort or filter arranges every row anew; rows that come or
// change while a list is queried are merged into the order as it stands, so
// a batch costs what its rows cost, not what the whole list costs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/server_list_model.h"

// No column: the rows keep the order they were listed in.
inline constexpr int kNoSortColumn = -1;

struct SortOrder {
  int column = kNoSortColumn;  // a Column's number
  bool ascending = true;

  bool operator==(const SortOrder& other) const { return column == other.column && ascending == other.ascending; }
};

struct RowFilter {
  std::string text;  // found in the name or the map, letter case ignored
  bool hideEmpty = false;
  bool hideFull = false;
  std::optional<int> maxPing;  // milliseconds; a row without a ping does not pass
  bool favouritesOnly = false;
  bool hidePassworded = false;
  bool hideBotsOnly = false;  // servers whose every player is a bot
  bool vacOnly = false;

  bool operator==(const RowFilter& other) const {
    return text == other.text && hideEmpty == other.hideEmpty && hideFull == other.hideFull &&
           maxPing == other.maxPing && favouritesOnly == other.favouritesOnly &&
           hidePassworded == other.hidePassworded && hideBotsOnly == other.hideBotsOnly && vacOnly == other.vacOnly;
  }
  bool HidesAnything() const {
    return !text.empty() || hideEmpty || hideFull || maxPing || favouritesOnly || hidePassworded || hideBotsOnly ||
           vacOnly;
  }
};

// Compares two texts as the user's locale sorts them, letter case ignored:
// below, equal to or above zero.
int CompareTextsForSort(const std::string& a, const std::string& b);
// True when needle is in haystack, letter case ignored ("" is in anything).
bool ContainsIgnoringCase(const std::string& haystack, const std::string& needle);
// True when the row passes the filter.
bool PassesFilter(const ServerRow& row, const RowFilter& filter);

class ShownRows {
 public:
  // Arranges every row of the model anew. Rows that never answered come
  // last whichever way the sort goes; ties keep the listed order.
  void Arrange(const ServerListModel& model, const SortOrder& sort, const RowFilter& filter);
  // The rows at these slots came or changed since the last arrangement or
  // merge: each goes where the sort and the filter put it, and the others
  // keep their order. The model's other slots must not have moved.
  void Merge(const ServerListModel& model, const std::vector<std::size_t>& slots);

  std::size_t Size() const { return shown_.size(); }
  // The model slot of the shown row at position.
  std::size_t ModelIndex(std::size_t position) const { return shown_[position]; }
  // The position of the model's row at slot, when it is shown.
  std::optional<std::size_t> PositionOf(std::size_t slot) const;

 private:
  bool Before(const ServerListModel& model, std::size_t a, std::size_t b) const;
  void KeepKey(const ServerListModel& model, std::size_t slot);
  void IndexPositions(std::size_t slots);

  SortOrder sort_;
  RowFilter filter_;
  std::vector<std::size_t> shown_;
  // position + 1 of each slot's row, 0 when it is not shown.
  std::vector<std::size_t> positionOf_;
  // The sort keys of the sorted text column, by slot.
  std::vector<std::wstring> keys_;
};

// "Total Servers: N" when every row is shown, else "Servers: shown of total".
std::string ShownCountText(std::size_t shown, std::size_t total);
