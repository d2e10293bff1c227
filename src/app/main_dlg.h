// The main window: the server list, the address field and the buttons.
#pragma once

#include <wx/dialog.h>
#include <wx/iconbndl.h>
#include <wx/timer.h>

#include <atomic>
#include <vector>

class wxButton;
class wxListView;
class wxStaticText;

class MainDlg;

// The main window, published for worker threads before the first of them starts.
extern std::atomic<MainDlg*> MainWindowHandle;

inline constexpr int kKeepAliveTimerId = 3;
inline constexpr int kKeepAliveIntervalMs = 1000;

class MainDlg : public wxDialog {
 public:
  MainDlg();
  ~MainDlg() override;

  // Runs the start-up steps (once) before the window first shows.
  int ShowModal() override;
  // The start-up steps; they run while the window is still hidden.
  void Initialise();

  const wxTimer& KeepAliveTimer() const { return keepAliveTimer_; }

  // Bound by the start-up.
  wxListView* ServerList = nullptr;
  wxStaticText* VersionLabel = nullptr;
  wxStaticText* StatusLine = nullptr;
  wxButton* GetNewListButton = nullptr;
  // The "Total Servers" text: the first control without an id of its own.
  wxStaticText* ServerCountLabel = nullptr;

 private:
  void BindControls();
  void OnKeepAliveTimer(wxTimerEvent& event);

  std::vector<wxWindow*> controls_;
  wxIconBundle programIcon_;
  wxTimer keepAliveTimer_;
  bool initialised_ = false;

  wxDECLARE_EVENT_TABLE();
};

// Inserts the server list's six columns.
void InsertServerListColumns(wxListView& list);
