// The application object: runs the main window modally for the life of the program.
#pragma once

#include <wx/app.h>

struct MainWindowOptions;
class MainDlg;

class MainApp : public wxApp {
 public:
  // Takes no command-line arguments of its own (main reads them first, see
  // app/command_line.h): nothing outside the settings configures the program.
  bool OnInit() override;
  // Builds the main window, runs it modally and returns the exit status.
  int OnRun() override;
};

// The program's run: builds the main window as the application's main
// window, runs it modally and returns the exit status, 0 also when no master
// connection could be made (the window is then never shown). Workers still
// waiting on the UI thread are turned away once it returns.
int RunMainWindow(const MainWindowOptions& options);

// The application's reference to the main window: set for the whole of the
// main window's modal run, nullptr before and after it.
MainDlg* AppMainWindow();
void SetAppMainWindow(MainDlg* window);
