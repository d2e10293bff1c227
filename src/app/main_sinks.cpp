/*
 * Adapts the master exchanges' sink interfaces to the main window. Status texts go to the global
 * status-line functions and boxes go to the platform message box. Downloaded addresses go straight
 * to the shared list scans. Steps that touch the whole list go through the window reference to the
 * browser window.
 */
#include "app/main_sinks.h"

#include "app/status_line.h"
#include "platform/message_box.h"

void ShowMasterBox(wxWindow* owner, const MasterBox& box) {
  // Only kInformation maps to the information icon; every other value shows the error icon.
  const platform::BoxIcon icon =
      box.icon == BoxIcon::kInformation ? platform::BoxIcon::Information : platform::BoxIcon::Error;
  platform::ShowMessageBox(owner, box.text, box.caption, icon, platform::BoxButtons::Ok);
}

void MainStatusSink::SetStatus(const std::string& text, StatusColour colour) {
  ::SetStatus(text.c_str(), colour);
}

void MainStatusSink::SetStatusText(const std::string& text) { ::SetStatusText(text.c_str()); }

void MainListSink::ShowBox(const MasterBox& box) { ShowMasterBox(nullptr, box); }

void MainListSink::ClearList() {
  window_.Call([](BrowserWindow& dlg) { dlg.BeginDownloadRows(); });
}

void MainListSink::AddServer(const std::string& address, int port) { scans_->AddRecord(address, port); }

void MainListSink::ShowRecordLimit() {
  window_.Call([](BrowserWindow& dlg) { dlg.ShowRecordLimit(); });
}

void MainListSink::DownloadOver() {
  // The scans hear that the records have ended before the window is told that the download is
  // over.
  scans_->EndRecords();
  window_.Call([](BrowserWindow& dlg) { dlg.DownloadRecordsOver(); });
}

void MainSteamListSink::AddServers(const std::vector<SteamAddress>& servers) {
  for (const SteamAddress& server : servers) scans_->AddRecord(server.Dotted(), server.port);
}

void MainSteamListSink::ShowStatus(const std::string& text) { ::SetStatusText(text.c_str()); }
