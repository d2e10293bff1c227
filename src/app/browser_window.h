// How the list's workers, the master's exchanges, the splash and the status
// line reach the main window: through this interface, never through the
// window's own class, so nothing below the window depends on how it is
// built. Each call is made on the UI thread (the callers hand off through a
// WindowRef). No wx.
#pragma once

#include <atomic>
#include <string>

#include "app/server_row.h"

class BrowserWindow {
 public:
  virtual ~BrowserWindow() = default;

  // A download begins: its rows replace the list's.
  virtual void BeginDownloadRows() = 0;
  // The master listed more servers than a download takes.
  virtual void ShowRecordLimit() = 0;
  // The download's last record has been read; its queries may still run.
  virtual void DownloadRecordsOver() = 0;
  // A typed server answered: its row goes behind the others.
  virtual void AppendTypedRow(ServerRow row) = 0;
  // "Add" can be pressed again.
  virtual void AddFinished() = 0;
  // The status text, already "Status: ..."; immediate: drawn before returning.
  virtual void ShowStatusLine(const std::string& line, bool immediate) = 0;
  // The version label's text.
  virtual void ShowVersionText(const std::string& text) = 0;
};

// The main window, published for worker threads before the first of them
// starts, and cleared (on the UI thread) when it goes.
extern std::atomic<BrowserWindow*> MainWindowHandle;
// The application's main window for the whole of its run (set by the
// program), where status texts without a colour go.
extern std::atomic<BrowserWindow*> AppStatusWindow;
