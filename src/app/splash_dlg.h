// The splash window of the start-up (dialog 145): our picture with one
// orange-on-black line of text, shown while its worker makes the first master
// connection and checks the client version.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/window_ref.h"
#include "master/master_link.h"

class BrowserWindow;
class wxStaticText;

class SplashDlg : public wxDialog {
 public:
  // Results of the modal run.
  static constexpr int kConnected = 0;
  // No connection could be made (the user has seen why, when there was a box):
  // the program ends with exit status 0 and the main window never shows.
  static constexpr int kEndProgram = 1;

  // owner is the main window, browser the same window as the worker reaches
  // it: its version label and status line are what the worker writes
  // besides the splash. onText, when set, sees each splash text on the
  // worker's thread before it shows (tests act on the retry).
  SplashDlg(wxWindow* owner, WindowRef<BrowserWindow> browser, std::shared_ptr<MasterLink> link,
            std::chrono::milliseconds closeDelay, std::function<void(const std::string&)> onText = {});
  ~SplashDlg() override;

  // Starts the connect worker and runs until it is done and the close delay
  // has passed, or until it gives up.
  int ShowModal() override;

  // The line the worker rewrites (the control without an id).
  wxStaticText* SplashText() const { return text_; }
  const wxTimer& CloseTimer() const { return closeTimer_; }

  // UI thread, for the worker's hand-offs.
  void ShowSplashText(const std::string& text);
  void StartCloseTimer();
  void EndProgram();

 private:
  void OnCloseTimer(wxTimerEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void OnDialogCommand(wxCommandEvent& event);

  WindowRef<SplashDlg> self_;
  WindowRef<BrowserWindow> owner_;
  std::shared_ptr<MasterLink> link_;
  std::chrono::milliseconds closeDelay_;
  std::function<void(const std::string&)> onText_;
  wxStaticText* text_ = nullptr;
  wxTimer closeTimer_;
  bool started_ = false;

  wxDECLARE_EVENT_TABLE();
};
