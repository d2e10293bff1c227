#include "app/server_list.h"

#include <wx/stattext.h>

#include "app/main_dlg.h"
#include "platform/text.h"

void AppendServerRow(const ServerListControls& controls, const RowTexts& texts) {
  controls.list->Model().Append(texts);
  controls.list->ShowModel();
}

void ShowServerCount(const ServerListControls& controls) {
  controls.countLabel->SetLabelText(
      platform::ToWx(ShownCountText(controls.list->ShownCount(), controls.list->Model().Size())));
}

void RemoveServerRow(const ServerListControls& controls) {
  const long item = FirstSelectedRow(*controls.list);
  if (const ServerRow* row = controls.list->ShownRow(item)) {
    const std::optional<std::size_t> index = controls.list->Model().Find(row->sequence);
    // The row goes with its selection; the rows behind it move up unselected.
    controls.list->Select(item, false);
    if (index) controls.list->Model().Remove(*index);
    controls.list->ShowModel();
  }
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

std::string AddressCell(const ServerListView& list, long row, std::size_t size) {
  const ServerRow* shown = list.ShownRow(row);
  return shown != nullptr ? CutToBuffer(shown->texts[kAddressColumn], size) : std::string();
}
