/*
 * Carries out server-list edits on the list view's model and on the count label. It appends a row
 * and shows it, removes the first selected row and rewrites the count. It also queries a new
 * server off the UI thread and then hands the row to the browser window.
 */
#include "app/server_list.h"

#include <wx/stattext.h>

#include "app/browser_window.h"
#include "platform/text.h"

void AppendServerRow(const ServerListControls& controls, ServerRow row) {
  // Only the new slot is passed on, so the shown order merges it in instead of being rebuilt from
  // scratch.
  const std::size_t slot = controls.list->Model().Append(std::move(row));
  controls.list->ShowChangedRows({slot});
}

void ShowServerCount(const ServerListControls& controls) {
  controls.countLabel->SetLabelText(
      platform::ToWx(ShownCountText(controls.list->ShownCount(), controls.list->Model().Size())));
}

void RemoveServerRow(const ServerListControls& controls) {
  const long item = FirstSelectedRow(*controls.list);
  if (const ServerRow* row = controls.list->ShownRow(item)) {
    // The row is looked up by sequence because under sort and filter its shown position differs
    // from its model slot.
    const std::optional<std::size_t> index = controls.list->Model().Find(row->sequence);
    // The row goes with its selection; the rows behind it move up unselected.
    controls.list->Select(item, false);
    if (index) controls.list->Model().Remove({*index});
    controls.list->ShowModel();
  }
  ShowServerCount(controls);
}

void AddServerRow(const WindowRef<BrowserWindow>& window, const char* host, int port,
                  std::chrono::milliseconds timeout) {
  std::optional<ServerRow> row = QueryNewRow(host, port, timeout);
  if (!row) return;
  window.Call([&](BrowserWindow& browser) { browser.AppendTypedRow(std::move(*row)); });
}

long FirstSelectedRow(const wxListView& list) { return list.GetFirstSelected(); }
