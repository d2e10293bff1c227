/*
 * A virtual list control that reads its rows from a ServerListModel through a shown order, which
 * is built from the model with the current sort and filter. Texts, pictures and the greyed look
 * are produced on demand for each visible item. Changes to the model, sort, filter, favourites or
 * columns end in rearranging the shown order. During a rearrangement the selection and focus are
 * carried by sequence number, so they stay on the same servers. Column choices come from a popup
 * menu and rebuild every column.
 */
#include "app/server_list_view.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include <algorithm>
#include <utility>

#include "app/remembered_layout.h"
#include "platform/text.h"
#include "util/country_lookup.h"
#include "platform/translations.h"

namespace {

constexpr int kPictureSize = 16;

// A padlock, drawn rather than taken from a font: few fonts have one.
wxBitmap DrawLock() {
  wxImage image(kPictureSize, kPictureSize);
  image.InitAlpha();
  for (int y = 0; y < kPictureSize; ++y) {
    // Every pixel starts fully transparent; paint makes only the drawn pixels opaque.
    for (int x = 0; x < kPictureSize; ++x) image.SetAlpha(x, y, 0);
  }
  const auto paint = [&](int x, int y, unsigned char shade) {
    // Blue gets half of the shade, so a shade of 200 draws (200, 200, 100).
    image.SetRGB(x, y, shade, shade, shade / 2);
    image.SetAlpha(x, y, 255);
  };
  // The shackle: a ring of radius 3.5 around (7.5, 6), its upper half.
  for (int y = 2; y <= 7; ++y) {
    for (int x = 3; x <= 12; ++x) {
      const double dx = x - 7.5;
      const double dy = y - 6.0;
      const double d = dx * dx + dy * dy;
      // Pixels between radius 2.5 and 4.2 form the ring; on row 7 only the side columns are kept,
      // where the shackle meets the body.
      if (d >= 2.5 * 2.5 && d <= 4.2 * 4.2 && (y <= 6 || x <= 4 || x >= 11)) paint(x, y, 90);
    }
  }
  // The body.
  for (int y = 7; y <= 14; ++y) {
    // The edge pixels take a darker shade to outline the body, and the four pixels painted below
    // form the keyhole.
    for (int x = 3; x <= 12; ++x) paint(x, y, y == 7 || y == 14 || x == 3 || x == 12 ? 120 : 200);
  }
  paint(7, 10, 60);
  paint(8, 10, 60);
  paint(7, 11, 60);
  paint(8, 11, 60);
  return wxBitmap(image);
}

}  // namespace

ServerListView::ServerListView(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style)
    : wxListView(parent, id, pos, size, style | wxLC_VIRTUAL),
      pictures_(std::make_unique<wxImageList>(kPictureSize, kPictureSize, true, 1)) {
  lockPicture_ = pictures_->Add(DrawLock());
  // SetImageList leaves ownership with the view, which keeps the image list alive in pictures_.
  SetImageList(pictures_.get(), wxIMAGE_LIST_SMALL);
}

const ServerRow* ServerListView::ShownRow(long item) const {
  // An out-of-range item, including -1 for no selection, gives nullptr.
  if (item < 0 || static_cast<std::size_t>(item) >= shown_.Size()) return nullptr;
  return &model_.Row(shown_.ModelIndex(static_cast<std::size_t>(item)));
}

std::vector<std::size_t> ServerListView::SelectedSlots() const {
  std::vector<std::size_t> slots;
  for (long item = GetFirstSelected(); item != -1; item = GetNextSelected(item)) {
    if (static_cast<std::size_t>(item) < shown_.Size()) slots.push_back(shown_.ModelIndex(static_cast<std::size_t>(item)));
  }
  return slots;
}

Column ServerListView::ColumnAt(long position) const {
  // An out-of-range position falls back to kType.
  if (position < 0 || static_cast<std::size_t>(position) >= columns_.size()) return Column::kType;
  return columns_[static_cast<std::size_t>(position)].column;
}

wxString ServerListView::OnGetItemText(long item, long column) const {
  const ServerRow* row = ShownRow(item);
  if (row == nullptr || column < 0 || static_cast<std::size_t>(column) >= columns_.size()) return wxString();
  return platform::ToWx(CellText(*row, ColumnAt(column), cells_));
}

// The item's own picture is the one of column 0.
int ServerListView::OnGetItemImage(long item) const { return OnGetItemColumnImage(item, 0); }

int ServerListView::OnGetItemColumnImage(long item, long column) const {
  const ServerRow* row = ShownRow(item);
  // A negative column becomes a huge value after the cast, so it is refused by the same check.
  if (row == nullptr || static_cast<std::size_t>(column) >= columns_.size()) return -1;
  switch (ColumnAt(column)) {
    // The lock shows only for rows that have answered and have a password.
    case Column::kLock: return row->answered && row->password ? lockPicture_ : -1;
    case Column::kCountry: return row->country.empty() ? -1 : FlagPicture(row->country);
    default: return -1;
  }
}

wxItemAttr* ServerListView::OnGetItemAttr(long item) const {
  const ServerRow* row = ShownRow(item);
  // Answering rows keep the default look; the others are drawn in the theme's grey text colour.
  if (row == nullptr || row->Answering()) return nullptr;
  // Read at each paint: the theme may change while the list is open.
  notAnswering_.SetTextColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
  return &notAnswering_;
}

int ServerListView::FlagPicture(const std::string& code) const {
  // Failures are cached as -1 too, so a missing or oversized flag is never loaded again.
  if (const auto known = flagPictures_.find(code); known != flagPictures_.end()) return known->second;
  // Each country's flag is read once, when a row of it first shows.
  int picture = -1;
  const std::string path = CountryFlagPath(code);
  // The PNG handler is registered on first need, since wxImage cannot load PNG files without it.
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  wxImage flag;
  // A flag larger than 16 pixels on either side is not used. A smaller flag is centred on a 16 by
  // 16 canvas, so a 16x11 flag is placed at (0, 2).
  if (!path.empty() && flag.LoadFile(platform::ToWx(path), wxBITMAP_TYPE_PNG) && flag.GetWidth() <= kPictureSize &&
      flag.GetHeight() <= kPictureSize) {
    flag.Resize(wxSize(kPictureSize, kPictureSize),
                wxPoint((kPictureSize - flag.GetWidth()) / 2, (kPictureSize - flag.GetHeight()) / 2));
    picture = pictures_->Add(wxBitmap(flag));
  }
  flagPictures_.emplace(code, picture);
  return picture;
}

void ServerListView::Rearrange(const std::function<void()>& arrange) {
  // Which servers were selected and focused, before the positions move.
  std::vector<std::uint64_t> selected;
  for (long item = GetFirstSelected(); item != -1; item = GetNextSelected(item)) {
    if (static_cast<std::size_t>(item) < shown_.Size()) selected.push_back(shown_.SequenceAt(item));
  }
  const long focused = GetFocusedItem();
  const std::uint64_t focusedSequence =
      focused >= 0 && static_cast<std::size_t>(focused) < shown_.Size() ? shown_.SequenceAt(focused) : 0;

  arrange();

  const auto positionOf = [&](std::uint64_t sequence) -> std::optional<std::size_t> {
    const std::optional<std::size_t> slot = model_.Find(sequence);
    return slot ? shown_.PositionOf(*slot) : std::nullopt;
  };
  // Clearing the selection before SetItemCount and reselecting by sequence afterwards moves the
  // selection with the servers. The step is skipped when nothing was selected or focused.
  const bool carry = !selected.empty() || focusedSequence != 0;
  if (carry) {
    for (long item = GetFirstSelected(); item != -1; item = GetNextSelected(item)) Select(item, false);
  }
  SetItemCount(static_cast<long>(shown_.Size()));
  if (carry) {
    for (const std::uint64_t sequence : selected) {
      // A server that was removed or is now filtered out has no position and is not reselected.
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

void ServerListView::ShowModel() {
  Rearrange([this] { shown_.Arrange(model_, sort_, filter_); });
}

void ServerListView::ExchangeModel(ServerListModel& other) {
  // The selection and focus are cleared rather than carried, because their sequences belong to the
  // other model.
  for (long item = GetFirstSelected(); item != -1; item = GetNextSelected(item)) Select(item, false);
  const long focused = GetFocusedItem();
  if (focused >= 0) SetItemState(focused, 0, wxLIST_STATE_FOCUSED);
  // The favourites stay with the view: both models are marked with them, so the swapped-out model
  // agrees as well.
  const FavouriteKeys favourites = model_.Favourites();
  std::swap(model_, other);
  model_.MarkFavourites(favourites);
  other.MarkFavourites(favourites);
  shown_.Arrange(model_, sort_, filter_);
  SetItemCount(static_cast<long>(shown_.Size()));
  Refresh();
}

void ServerListView::ShowChangedRows(const std::vector<std::size_t>& slots) {
  if (slots.empty()) return;
  // Only the changed slots are merged into the shown order, instead of a full rearrangement.
  Rearrange([&] { shown_.Merge(model_, slots); });
}

void ServerListView::SetSort(const SortOrder& sort) {
  // A column that IsColumn refuses resets the sort to a default SortOrder.
  sort_ = IsColumn(sort.column) ? sort : SortOrder{};
  // The arrow goes on the sorted column where it is shown.
  long position = -1;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (static_cast<int>(columns_[i].column) == sort_.column) position = static_cast<long>(i);
  }
  // When the sorted column is not shown, the arrow is removed but the rows stay sorted by it.
  if (position < 0) {
    RemoveSortIndicator();
  } else {
    ShowSortIndicator(static_cast<int>(position), sort_.ascending);
  }
  ShowModel();
}

void ServerListView::SetFilter(const RowFilter& filter) {
  filter_ = filter;
  ShowModel();
}

void ServerListView::SetFavourites(const FavouriteKeys& favourites) {
  model_.MarkFavourites(favourites);
  ShowModel();
}

ColumnLayout ServerListView::Columns() const {
  ColumnLayout layout = columns_;
  // Widths are read from the control, so widths the user dragged are kept.
  for (std::size_t i = 0; i < layout.size(); ++i) layout[i].width = GetColumnWidth(static_cast<int>(i));
  return layout;
}

void ServerListView::SetColumns(ColumnLayout columns) {
  if (columns.empty()) columns = DefaultColumnLayout();
  DeleteAllColumns();
  columns_ = std::move(columns);
  long position = 0;
  for (const ShownColumn& shown : columns_) {
    InsertColumn(position++, platform::Translated(ColumnTitle(shown.column)), wxLIST_FORMAT_LEFT, shown.width);
  }
  // cells_.botsInPlayers is set exactly when no Bots column is shown.
  cells_.botsInPlayers = !ShowsColumn(columns_, Column::kBots);
  // SetSort runs again so that the arrow lands on the sorted column's new position and the model
  // is shown again.
  SetSort(sort_);
}

void ServerListView::SortByHeaderAt(long position) {
  SetSort(SortAfterHeaderClick(sort_, static_cast<int>(ColumnAt(position))));
}

bool ServerListView::ChooseColumns() {
  // Each item's id is kFirstItemId plus its column number; the handler maps ids back and ignores
  // any other id.
  constexpr int kFirstItemId = wxID_HIGHEST + 100;  // then one per column, by its number
  wxMenu menu;
  for (int number = 0; number < kColumnCount; ++number) {
    const Column column = static_cast<Column>(number);
    menu.AppendCheckItem(kFirstItemId + number, platform::ToWx(ColumnTitle(column)))
        ->Check(ShowsColumn(columns_, column));
  }
  bool changed = false;
  menu.Bind(wxEVT_MENU, [&](wxCommandEvent& event) {
    const int number = event.GetId() - kFirstItemId;
    if (!IsColumn(number)) return;
    ToggleColumn(static_cast<Column>(number));
    changed = true;
  });
  // PopupMenu returns only after the menu closes, so by then changed holds whether any item was
  // picked.
  PopupMenu(&menu, ScreenToClient(wxGetMousePosition()));
  return changed;
}

void ServerListView::ToggleColumn(Column column) {
  ColumnLayout layout = Columns();
  const auto at = std::find_if(layout.begin(), layout.end(), [&](const ShownColumn& c) { return c.column == column; });
  if (at == layout.end()) {
    // A newly shown column goes at the end with its default width.
    layout.push_back({column, DefaultColumnWidth(column)});
  } else if (layout.size() > 1) {
    layout.erase(at);
  }
  SetColumns(std::move(layout));
}
