#include "app/server_list_view.h"

#include <algorithm>

#include "platform/text.h"

ServerListView::ServerListView(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style)
    : wxListView(parent, id, pos, size, style | wxLC_VIRTUAL) {}

wxString ServerListView::OnGetItemText(long item, long column) const {
  if (item < 0 || static_cast<std::size_t>(item) >= model_.Size() || column < 0 || column >= kServerListColumns) {
    return wxString();
  }
  return platform::ToWx(model_.Row(static_cast<std::size_t>(item)).texts[static_cast<std::size_t>(column)]);
}

void ServerListView::ShowModel() {
  // Which servers were selected and focused, before the indices move.
  std::vector<std::uint64_t> selected;
  for (long row = GetFirstSelected(); row != -1; row = GetNextSelected(row)) {
    if (static_cast<std::size_t>(row) < shownSequences_.size()) selected.push_back(shownSequences_[row]);
  }
  const long focused = GetFocusedItem();
  const std::uint64_t focusedSequence =
      focused >= 0 && static_cast<std::size_t>(focused) < shownSequences_.size() ? shownSequences_[focused] : 0;

  shownSequences_.clear();
  shownSequences_.reserve(model_.Size());
  for (std::size_t i = 0; i < model_.Size(); ++i) shownSequences_.push_back(model_.Row(i).sequence);

  const bool moved = !selected.empty() || focusedSequence != 0;
  if (moved) {
    for (long row = GetFirstSelected(); row != -1; row = GetNextSelected(row)) Select(row, false);
  }
  SetItemCount(static_cast<long>(model_.Size()));
  if (moved) {
    for (const std::uint64_t sequence : selected) {
      if (const auto index = model_.Find(sequence)) Select(static_cast<long>(*index));
    }
    if (focusedSequence != 0) {
      // Not Focus(): that would scroll the list to the row on every batch.
      if (const auto index = model_.Find(focusedSequence)) {
        SetItemState(static_cast<long>(*index), wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
      }
    }
  }
  Refresh();
}
