#include "app/main_app.h"

#include <atomic>
#include <csignal>

#include "app/main_dlg.h"
#include "app/program_locale.h"
#include "platform/translations.h"
#include "platform/ui_thread.h"

namespace {
std::atomic<MainDlg*> g_appMainWindow{nullptr};
}

MainDlg* AppMainWindow() { return g_appMainWindow.load(); }
void SetAppMainWindow(MainDlg* window) {
  g_appMainWindow.store(window);
  AppStatusWindow.store(window);
}

bool MainApp::OnInit() {
  // wx leaves the process in the "C" locale, where only ASCII letters fold.
  UseEnvironmentLocale();
  // The window texts in the environment's language where a catalogue has it.
  platform::UseTranslations(platform::ProgramLocaleFolders());
  // Sockets need no start-up here; a peer that closes must fail a send, not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  // Ending the session ends the program as its close button does, layout stored.
  for (const int signal : {SIGTERM, SIGINT}) {
    SetSignalHandler(signal, [](int) {
      if (MainDlg* window = AppMainWindow()) window->EndRunOnSignal();
    });
  }
  return true;
}

int MainApp::OnRun() {
  MainWindowOptions options;
  options.masterFromSettings = true;
  return RunMainWindow(options);
}

int RunMainWindow(const MainWindowOptions& options) {
  {
    MainDlg window(options);
    SetAppMainWindow(&window);
    if (wxTheApp != nullptr) wxTheApp->SetTopWindow(&window);
    window.ShowModal();
    // Workers still waiting on the UI thread give up from here on.
    platform::StopUiCalls();
    if (wxTheApp != nullptr) wxTheApp->SetTopWindow(nullptr);
    SetAppMainWindow(nullptr);
  }
  // Whether the window ran or no connection could be made, the program ends with 0.
  return 0;
}
