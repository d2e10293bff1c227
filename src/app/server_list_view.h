// The server list control: a virtual list that shows the rows of a
// ServerListModel, sorted and filtered, as the columns the user chose, and
// keeps no texts of its own, so a hundred thousand rows cost no more to show
// than a hundred.
#pragma once

#include <wx/imaglist.h>
#include <wx/listctrl.h>

#include <functional>
#include <map>
#include <string>
#include <memory>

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
  // Shows the other model's rows, and keeps this one's there, both marked
  // with the favourites as they are; nothing stays selected.
  void ExchangeModel(ServerListModel& other);
  // Shows the rows at these slots, new or rewritten, where they belong;
  // the rest keep their order. Cheaper than ShowModel while a list fills.
  void ShowChangedRows(const std::vector<std::size_t>& slots);

  // The model slots of the selected rows, in the order shown.
  std::vector<std::size_t> SelectedSlots() const;
  // The shown row at a position of the control; nullptr past the end.
  const ServerRow* ShownRow(long item) const;
  std::size_t ShownCount() const { return shown_.Size(); }

  const SortOrder& Sort() const { return sort_; }
  const RowFilter& Filter() const { return filter_; }
  const FavouriteKeys& Favourites() const { return model_.Favourites(); }
  // Each shows the model anew; the sort also moves the header's arrow.
  void SetSort(const SortOrder& sort);
  void SetFilter(const RowFilter& filter);
  void SetFavourites(const FavouriteKeys& favourites);

  // The shown columns in their order, with their widths as they are now.
  ColumnLayout Columns() const;
  // Shows these columns (an empty layout shows the original six).
  void SetColumns(ColumnLayout columns);
  // The flag of a country ("DE") among the list's pictures; -1 where no
  // flag is installed for it.
  int FlagPicture(const std::string& code) const;
  // The column shown at a position of the control.
  Column ColumnAt(long position) const;
  // Shows a hidden column at the end, or hides a shown one; the last shown
  // column stays.
  void ToggleColumn(Column column);
  // A click on the header at a position: that column sorts up, or turns round.
  void SortByHeaderAt(long position);
  // The header's menu of every column, ticked where shown; true when the
  // user changed the columns.
  bool ChooseColumns();

 private:
  wxString OnGetItemText(long item, long column) const override;
  int OnGetItemImage(long item) const override;
  int OnGetItemColumnImage(long item, long column) const override;
  // Rows whose servers do not answer are greyed.
  wxItemAttr* OnGetItemAttr(long item) const override;
  // Carries the selection and the focus across a change of the shown order.
  void Rearrange(const std::function<void()>& arrange);

  ServerListModel model_;
  ShownRows shown_;
  SortOrder sort_;
  RowFilter filter_;
  ColumnLayout columns_;
  CellOptions cells_;
  std::unique_ptr<wxImageList> pictures_;
  int lockPicture_ = -1;
  mutable wxItemAttr notAnswering_;
  mutable std::map<std::string, int> flagPictures_;
};
