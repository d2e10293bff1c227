// The filter bar over the server list: its text fields and check boxes read
// as one RowFilter, and set from one without raising change events.
#pragma once

#include "app/shown_rows.h"

class wxCheckBox;
class wxTextCtrl;
class wxWindow;

struct FilterBar {
  wxTextCtrl* text = nullptr;
  wxTextCtrl* maxPing = nullptr;
  wxTextCtrl* countries = nullptr;  // "DE, FR": only rows of these countries
  wxCheckBox* hideEmpty = nullptr;
  wxCheckBox* hideFull = nullptr;
  wxCheckBox* favouritesOnly = nullptr;
  wxCheckBox* hidePassworded = nullptr;
  wxCheckBox* hideBotsOnly = nullptr;
  wxCheckBox* vacOnly = nullptr;

  // The bar's controls among the window's children, by their ids.
  static FilterBar Find(wxWindow& window);
  // A ping limit that is no number up to 99999 is none.
  RowFilter Read() const;
  void Show(const RowFilter& filter) const;
};
