#include "app/server_list.h"

#include <wx/stattext.h>

#include "app/main_dlg.h"
#include "platform/text.h"

void AppendServerRow(const ServerListControls& controls, const RowTexts& texts) {
  controls.list->Model().Append(texts);
  controls.list->ShowModel();
}

void ShowServerCount(const ServerListControls& controls) {
  controls.countLabel->SetLabelText(platform::ToWx(ServerCountText(static_cast<long>(controls.list->Model().Size()))));
}

void RemoveServerRow(const ServerListControls& controls) {
  const long row = FirstSelectedRow(*controls.list);
  if (row != -1) {
    // The row goes with its selection; the rows behind it move up unselected.
    controls.list->Select(row, false);
    controls.list->Model().Remove(static_cast<std::size_t>(row));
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
  const ServerListModel& model = list.Model();
  if (row < 0 || static_cast<std::size_t>(row) >= model.Size()) return std::string();
  return CutToBuffer(model.Row(static_cast<std::size_t>(row)).texts[kAddressColumn], size);
}
