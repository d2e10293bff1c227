// What the main window remembers between runs, kept in the settings file
// beside the other values: its place and size, the shown columns with their
// order and widths, the sort and the filter. No wx: the window decides whether a stored place is on a
// screen. A value that is missing or out of range is left out.
#pragma once

#include <optional>

#include "app/server_row.h"
#include "app/shown_rows.h"
#include "settings/settings_store.h"

struct WindowPlace {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const WindowPlace& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
};

struct RememberedLayout {
  std::optional<WindowPlace> place;
  // Nothing stored: the original six at their widths.
  std::optional<ColumnLayout> columns;
  SortOrder sort;
  RowFilter filter;
  // The details pane's height under the list, in pixels; nothing stored: the window's own.
  std::optional<int> detailsHeight;

  bool operator==(const RememberedLayout& o) const {
    return place == o.place && columns == o.columns && sort == o.sort && filter == o.filter &&
           detailsHeight == o.detailsHeight;
  }
};

// Widths and sizes past this many pixels are not believed.
inline constexpr int kLargestRememberedPixels = 20000;

RememberedLayout ReadRememberedLayout(const SettingsStore& store);
// 0, or -1 when some value could not be written.
int WriteRememberedLayout(const SettingsStore& store, const RememberedLayout& layout);
// Writes only the values of layout that differ from those of stored, the
// layout the file is known to hold. 0, or -1 when some value could not be written.
int WriteRememberedLayoutChanges(const SettingsStore& store, const RememberedLayout& stored,
                                 const RememberedLayout& layout);

// The sort after a click on a column's header: a new column sorts up, the
// sorted one turns round.
SortOrder SortAfterHeaderClick(const SortOrder& current, int column);
