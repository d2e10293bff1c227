// The server list control: a virtual list that shows the rows of a
// ServerListModel, sorted and filtered, and keeps no texts of its own, so ten
// thousand rows cost no more to show than a hundred.
#pragma once

#include <wx/listctrl.h>

#include "app/server_list_model.h"
#include "app/shown_rows.h"

class ServerListView : public wxListView {
 public:
  ServerListView(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style);

  ServerListModel& Model() { return model_; }
  const ServerListModel& Model() const { return model_; }

  // Shows the model as it is now, with the sort and filter in force.
  // Selected rows and the focused row stay with their servers wherever
  // they move.
  void ShowModel();

  // The shown row at a position of the control; nullptr past the end.
  const ServerRow* ShownRow(long item) const;
  std::size_t ShownCount() const { return shown_.Size(); }

  const SortOrder& Sort() const { return sort_; }
  const RowFilter& Filter() const { return filter_; }
  const FavouriteKeys& Favourites() const { return favourites_; }
  // Each shows the model anew; the sort also moves the header's arrow.
  void SetSort(const SortOrder& sort);
  void SetFilter(const RowFilter& filter);
  void SetFavourites(FavouriteKeys favourites);

 private:
  wxString OnGetItemText(long item, long column) const override;

  ServerListModel model_;
  ShownRows shown_;
  SortOrder sort_;
  RowFilter filter_;
  FavouriteKeys favourites_;
  // The sequence numbers of the rows as the control last showed them, to
  // carry the selection across a change.
  std::vector<std::uint64_t> shownSequences_;
};

// What a favourite row's Type cell shows before the server type.
inline constexpr char kFavouriteMark[] = "\xE2\x98\x85 ";  // a black star
