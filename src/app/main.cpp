/*
 * Reads the command line before wx starts: help, version and usage errors are answered on the
 * standard streams and end the program at once, and only a run request passes the arguments on to
 * wxEntry.
 */
#include <wx/init.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/main_app.h"

// Creates the wx application object without wx's own main, so the main below decides whether wx
// starts at all.
wxIMPLEMENT_APP_NO_MAIN(MainApp);

int main(int argc, char** argv) {
  // Answered before wx opens the display, so that they work without one.
  const BrowserCommand command = ReadBrowserCommand(std::vector<std::string>(argv + 1, argv + argc));
  switch (command.action) {
    case BrowserCommand::Action::kHelp:
      std::fputs(kBrowserUsage, stdout);
      return 0;
    case BrowserCommand::Action::kVersion:
      std::fputs(kBrowserVersion, stdout);
      return 0;
    case BrowserCommand::Action::kUsageError:
      std::fprintf(stderr, "tarnwick: %s\n%s", command.error.c_str(), kBrowserUsage);
      // A usage error prints the message, then the usage text, and exits with 2.
      return 2;
    case BrowserCommand::Action::kRun:
      break;
  }
  return wxEntry(argc, argv);
}
