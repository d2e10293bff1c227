// The browser's command line, read before the toolkit opens the display so
// that --help, --version and mistakes are answered without one. No wx.
#pragma once

#include <string>
#include <vector>

struct BrowserCommand {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  std::string error;  // kUsageError: what is wrong, without the program's name
};

// Reads the arguments after the program's name. The toolkit's own options
// (--display, --name, --class, --gtk-module, as OPTION VALUE or OPTION=VALUE,
// and --g-fatal-warnings) are left for the toolkit; anything else is an error.
BrowserCommand ReadBrowserCommand(const std::vector<std::string>& args);

extern const char kBrowserUsage[];
// "tarnwick VERSION\n".
extern const char kBrowserVersion[];
