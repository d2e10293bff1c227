// The server list control: a virtual list that shows the rows of a
// ServerListModel and keeps no texts of its own, so ten thousand rows cost
// no more to show than a hundred.
#pragma once

#include <wx/listctrl.h>

#include "app/server_list_model.h"

class ServerListView : public wxListView {
 public:
  ServerListView(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style);

  ServerListModel& Model() { return model_; }
  const ServerListModel& Model() const { return model_; }

  // Shows the model as it is now. Selected rows and the focused row stay
  // with their servers when rows were added or removed before them.
  void ShowModel();

 private:
  wxString OnGetItemText(long item, long column) const override;

  ServerListModel model_;
  // The model's rows as the control last saw them, by sequence number, to
  // carry the selection across a change.
  std::vector<std::uint64_t> shownSequences_;
};
