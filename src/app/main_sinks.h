// How the master exchanges reach the main window: its status line and, during
// a download, its server list. Each call may come from any worker thread and
// returns when the window has carried it out; a window that has gone is left
// alone.
#pragma once

#include <memory>
#include <string>

#include "app/browser_window.h"
#include "app/list_scans.h"
#include "master/master_sinks.h"
#include "master/steam_list_download.h"
#include "platform/window_ref.h"

class wxWindow;

class MainStatusSink : public StatusSink {
 public:
  void SetStatus(const std::string& text, StatusColour colour) override;
  void SetStatusText(const std::string& text) override;
};

// The download hands each record to the window's scans without waiting; the
// rows come as the servers answer.
class MainListSink : public ListSink {
 public:
  MainListSink(WindowRef<BrowserWindow> window, std::shared_ptr<ListScans> scans)
      : window_(std::move(window)), scans_(std::move(scans)) {}

  void ShowBox(const MasterBox& box) override;
  void ClearList() override;
  void AddServer(const std::string& address, int port) override;
  void ShowCount() override {}  // the count shows when the last query has ended
  void ShowRecordLimit() override;
  void DownloadOver() override;

 private:
  WindowRef<BrowserWindow> window_;
  std::shared_ptr<ListScans> scans_;
};

// A Steam master download hands each page's addresses to the window's scans
// without waiting, and its status texts to the status line.
class MainSteamListSink : public SteamListSink {
 public:
  explicit MainSteamListSink(std::shared_ptr<ListScans> scans) : scans_(std::move(scans)) {}

  void AddServers(const std::vector<SteamAddress>& servers) override;
  void ShowStatus(const std::string& text) override;

 private:
  std::shared_ptr<ListScans> scans_;
};

// A box of the exchanges through the platform's message boxes, owned by owner
// (nullptr: the application's main window). Returns when it is closed.
void ShowMasterBox(wxWindow* owner, const MasterBox& box);
