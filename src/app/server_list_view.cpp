#include "app/server_list_view.h"

#include <algorithm>

#include "platform/text.h"

ServerListView::ServerListView(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style)
    : wxListView(parent, id, pos, size, style | wxLC_VIRTUAL) {}

const ServerRow* ServerListView::ShownRow(long item) const {
  if (item < 0 || static_cast<std::size_t>(item) >= shown_.Size()) return nullptr;
  return &model_.Row(shown_.ModelIndex(static_cast<std::size_t>(item)));
}

wxString ServerListView::OnGetItemText(long item, long column) const {
  const ServerRow* row = ShownRow(item);
  if (row == nullptr || column < 0 || column >= kServerListColumns) return wxString();
  const std::string& text = row->texts[static_cast<std::size_t>(column)];
  if (column == 0 && favourites_.count(row->texts[kAddressColumn]) != 0) {
    return platform::ToWx(kFavouriteMark + text);
  }
  return platform::ToWx(text);
}

void ServerListView::ShowModel() {
  // Which servers were selected and focused, before the positions move.
  std::vector<std::uint64_t> selected;
  for (long item = GetFirstSelected(); item != -1; item = GetNextSelected(item)) {
    if (static_cast<std::size_t>(item) < shownSequences_.size()) selected.push_back(shownSequences_[item]);
  }
  const long focused = GetFocusedItem();
  const std::uint64_t focusedSequence =
      focused >= 0 && static_cast<std::size_t>(focused) < shownSequences_.size() ? shownSequences_[focused] : 0;

  shown_.Arrange(model_, sort_, filter_, favourites_);
  shownSequences_.clear();
  shownSequences_.reserve(shown_.Size());
  for (std::size_t i = 0; i < shown_.Size(); ++i) shownSequences_.push_back(model_.Row(shown_.ModelIndex(i)).sequence);

  const auto positionOf = [&](std::uint64_t sequence) -> std::optional<std::size_t> {
    const std::optional<std::size_t> index = model_.Find(sequence);
    return index ? shown_.PositionOf(*index) : std::nullopt;
  };
  const bool carry = !selected.empty() || focusedSequence != 0;
  if (carry) {
    for (long item = GetFirstSelected(); item != -1; item = GetNextSelected(item)) Select(item, false);
  }
  SetItemCount(static_cast<long>(shown_.Size()));
  if (carry) {
    for (const std::uint64_t sequence : selected) {
      if (const auto position = positionOf(sequence)) Select(static_cast<long>(*position));
    }
    if (focusedSequence != 0) {
      // Not Focus(): that would scroll the list to the row on every batch.
      if (const auto position = positionOf(focusedSequence)) {
        SetItemState(static_cast<long>(*position), wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
      }
    }
  }
  Refresh();
}

void ServerListView::SetSort(const SortOrder& sort) {
  sort_ = sort;
  if (sort_.column == kNoSortColumn) {
    RemoveSortIndicator();
  } else {
    ShowSortIndicator(sort_.column, sort_.ascending);
  }
  ShowModel();
}

void ServerListView::SetFilter(const RowFilter& filter) {
  filter_ = filter;
  ShowModel();
}

void ServerListView::SetFavourites(FavouriteKeys favourites) {
  favourites_ = std::move(favourites);
  ShowModel();
}
