/*
 * Holds the browser's usage and version texts and reads its arguments in one pass. The first help
 * or version flag ends the reading. Toolkit options are skipped along with their values, and the
 * first other argument is a usage error.
 */
#include "app/command_line.h"

const char kBrowserUsage[] =
    "usage: tarnwick [--display DISPLAY] [--name NAME] [--class CLASS]\n"
    "                [--gtk-module MODULES] [--g-fatal-warnings]\n"
    "       tarnwick --help|--version\n"
    "\n"
    "Browses Half-Life 2 game servers: gets the list from the master server named\n"
    "in the settings, asks every server for its information and shows them in a\n"
    "window. The settings live in $XDG_CONFIG_HOME/tarnwick/registry.reg (else\n"
    "~/.config/tarnwick/registry.reg). --display, --name, --class, --gtk-module and\n"
    "--g-fatal-warnings are GTK's own options, passed to it.\n"
    "--help prints this text, --version the program's version; both exit 0.\n"
    "Exit status: 0 when it ends, 2 for a usage error, 255 when the display cannot\n"
    "be opened.\n";

// TARNWICK_VERSION is joined by string literal concatenation, so it has to expand to a string
// literal.
const char kBrowserVersion[] = "tarnwick " TARNWICK_VERSION "\n";

BrowserCommand ReadBrowserCommand(const std::vector<std::string>& args) {
  BrowserCommand command;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Seen only if it is reached: in "--bogus --help" the error returns first and help is never
    // read.
    if (a == "-h" || a == "--help") {
      command.action = BrowserCommand::Action::kHelp;
      return command;
    }
    if (a == "--version") {
      command.action = BrowserCommand::Action::kVersion;
      return command;
    }
    if (a == "--g-fatal-warnings") continue;
    bool toolkitOption = false;
    // "--display :0" consumes the next argument as its value, and "--display=:0" is taken whole. A
    // "--display" at the end with nothing after it is an error. "--displayx" matches neither form
    // and falls through to the unknown-option error.
    for (const char* option : {"--display", "--name", "--class", "--gtk-module"}) {
      const std::string name = option;
      if (a == name) {
        if (i + 1 >= args.size()) {
          command.action = BrowserCommand::Action::kUsageError;
          command.error = name + " needs a value";
          return command;
        }
        ++i;
        toolkitOption = true;
      } else if (a.compare(0, name.size() + 1, name + "=") == 0) {
        toolkitOption = true;
      }
    }
    if (toolkitOption) continue;
    command.action = BrowserCommand::Action::kUsageError;
    // A dash-led argument is an unknown option; anything else, including an empty string, is an
    // unexpected argument.
    command.error = !a.empty() && a[0] == '-' ? "unknown option " + a : "unexpected argument '" + a + "'";
    return command;
  }
  // No arguments, or only toolkit options, leave kRun.
  return command;
}
