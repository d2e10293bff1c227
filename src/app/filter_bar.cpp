/*
 * Binds the filter bar's controls by id and converts between them and a RowFilter: Find looks each
 * control up among the window's children, Read builds a filter from their values, and Show writes
 * one back. Read and Show dereference every pointer, so each control must have been found.
 */
#include "app/filter_bar.h"

#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include <string>

#include "platform/text.h"
#include "res/resources.h"

namespace {

template <typename T>
T* Control(wxWindow& window, int id) {
  // FindWindow gives null for a missing id, and dynamic_cast gives null for a control of another
  // kind.
  return dynamic_cast<T*>(window.FindWindow(id));
}

}  // namespace

FilterBar FilterBar::Find(wxWindow& window) {
  FilterBar bar;
  bar.text = Control<wxTextCtrl>(window, res::mainwnd::FilterText);
  bar.maxPing = Control<wxTextCtrl>(window, res::mainwnd::MaxPing);
  bar.countries = Control<wxTextCtrl>(window, res::mainwnd::CountryFilter);
  bar.hideEmpty = Control<wxCheckBox>(window, res::mainwnd::HideEmpty);
  bar.hideFull = Control<wxCheckBox>(window, res::mainwnd::HideFull);
  bar.favouritesOnly = Control<wxCheckBox>(window, res::mainwnd::FavouritesOnly);
  bar.hidePassworded = Control<wxCheckBox>(window, res::mainwnd::HidePassworded);
  bar.hideBotsOnly = Control<wxCheckBox>(window, res::mainwnd::HideBotsOnly);
  bar.vacOnly = Control<wxCheckBox>(window, res::mainwnd::VacOnly);
  return bar;
}

RowFilter FilterBar::Read() const {
  RowFilter filter;
  filter.text = platform::FromWx(text->GetValue());
  filter.hideEmpty = hideEmpty->GetValue();
  filter.hideFull = hideFull->GetValue();
  filter.favouritesOnly = favouritesOnly->GetValue();
  filter.hidePassworded = hidePassworded->GetValue();
  filter.hideBotsOnly = hideBotsOnly->GetValue();
  filter.vacOnly = vacOnly->GetValue();
  filter.countries = ParseCountryCodes(platform::FromWx(countries->GetValue()));
  const std::string ping = platform::FromWx(maxPing->GetValue());
  // Only one to five digits become a limit, so stoi neither throws nor overflows: 99999 fits in an
  // int, while "250ms", "-1" or "100000" leave maxPing empty.
  if (!ping.empty() && ping.size() <= 5 && ping.find_first_not_of("0123456789") == std::string::npos) {
    filter.maxPing = std::stoi(ping);
  }
  return filter;
}

void FilterBar::Show(const RowFilter& filter) const {
  // ChangeValue sets the text without raising a text change event, so showing a filter is not read
  // back as an edit.
  text->ChangeValue(platform::ToWx(filter.text));
  maxPing->ChangeValue(filter.maxPing ? wxString::Format("%d", *filter.maxPing) : wxString());
  countries->ChangeValue(platform::ToWx(CountryCodesText(filter.countries)));
  hideEmpty->SetValue(filter.hideEmpty);
  hideFull->SetValue(filter.hideFull);
  favouritesOnly->SetValue(filter.favouritesOnly);
  hidePassworded->SetValue(filter.hidePassworded);
  hideBotsOnly->SetValue(filter.hideBotsOnly);
  vacOnly->SetValue(filter.vacOnly);
}
