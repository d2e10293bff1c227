#include "app/main_app.h"

#include <atomic>
#include <csignal>

#include "app/main_dlg.h"
#include "platform/ui_thread.h"

namespace {
std::atomic<MainDlg*> g_appMainWindow{nullptr};
}

MainDlg* AppMainWindow() { return g_appMainWindow.load(); }
void SetAppMainWindow(MainDlg* window) { g_appMainWindow.store(window); }

bool MainApp::OnInit() {
  // Sockets need no start-up here; a peer that closes must fail a send, not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

int MainApp::OnRun() {
  {
    MainDlg window;
    SetAppMainWindow(&window);
    SetTopWindow(&window);
    window.ShowModal();
    // Workers still waiting on the UI thread give up from here on.
    platform::StopUiCalls();
    SetTopWindow(nullptr);
    SetAppMainWindow(nullptr);
  }
  return 0;
}
