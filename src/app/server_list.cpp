#include "app/server_list.h"

#include <wx/listctrl.h>
#include <wx/stattext.h>

#include "app/main_dlg.h"
#include "platform/text.h"

namespace {

constexpr std::size_t kDuplicateCellSize = 1024;

void WriteCells(wxListView& list, long row, const RowTexts& texts, int firstColumn) {
  for (int column = firstColumn; column < kServerListColumns; ++column) {
    list.SetItem(row, column, platform::ToWx(texts[static_cast<std::size_t>(column)]));
  }
}

}  // namespace

void AppendServerRow(const ServerListControls& controls, const RowTexts& texts) {
  wxListView& list = *controls.list;
  const long row = list.InsertItem(list.GetItemCount(), platform::ToWx(texts[0]));
  if (row < 0) return;
  WriteCells(list, row, texts, 1);
}

void ShowServerCount(const ServerListControls& controls) {
  controls.countLabel->SetLabelText(platform::ToWx(ServerCountText(controls.list->GetItemCount())));
}

void RefreshAllRows(const ServerListControls& controls, std::chrono::milliseconds timeout) {
  wxListView& list = *controls.list;
  for (long row = list.GetNextItem(-1, wxLIST_NEXT_ALL); row != -1;
       row = list.GetNextItem(row, wxLIST_NEXT_ALL)) {
    const std::optional<RowTexts> texts =
        QueryRefreshedRow(platform::FromWx(list.GetItemText(row, kAddressColumn)), timeout);
    if (texts) WriteCells(list, row, *texts, 0);
  }
}

void RemoveServerRow(const ServerListControls& controls) {
  const long row = FirstSelectedRow(*controls.list);
  if (row != -1) controls.list->DeleteItem(row);
  ShowServerCount(controls);
}

void AddServerRow(const WindowRef<MainDlg>& window, const char* host, int port,
                  std::chrono::milliseconds timeout) {
  const std::optional<RowTexts> texts = QueryNewRow(host, port, timeout);
  if (!texts) return;
  window.Call([&](MainDlg& dlg) {
    const ServerListControls controls = dlg.ListControls();
    AppendServerRow(controls, *texts);
    ShowServerCount(controls);
  });
}

long FirstSelectedRow(const wxListView& list) { return list.GetFirstSelected(); }

std::string AddressCell(const wxListView& list, long row, std::size_t size) {
  return CutToBuffer(platform::FromWx(list.GetItemText(row, kAddressColumn)), size);
}

bool ListsAddress(const wxListView& list, const std::string& key) {
  for (long row = list.GetNextItem(-1, wxLIST_NEXT_ALL); row != -1;
       row = list.GetNextItem(row, wxLIST_NEXT_ALL)) {
    if (AddressCell(list, row, kDuplicateCellSize) == key) return true;
  }
  return false;
}
