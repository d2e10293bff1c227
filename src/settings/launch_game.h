// Joining a server: starting the game's launcher with a connect order.
#pragma once

#include <string>
#include <vector>

// The launcher's arguments: "-applaunch" and the app id ("220" by default),
// the extra arguments split by SplitCommandLine, then "+connect" and the
// address, each an argument of its own, whatever the extra arguments hold (an
// open quote, any length). A null text counts as empty. A server password
// follows as "+password" and the password, two arguments whatever it holds.
std::vector<std::string> LaunchArguments(const char* extraArguments, const char* address, int appId = 220,
                                         const std::string* password = nullptr);

// Splits a parameter text into arguments by the rules of the Microsoft C
// runtime, as the launcher would have received them on Windows:
//   - blanks (space, tab) outside double quotes separate arguments; runs of
//     them count once, and leading and trailing ones give no argument;
//   - a double quote starts or ends a quoted part and is dropped; blanks
//     inside a quoted part belong to the argument, and "" gives an empty one;
//   - inside a quoted part, "" gives one literal quote and the part goes on;
//   - 2n backslashes before a quote give n backslashes and the quote acts as
//     above; 2n+1 backslashes before a quote give n backslashes and a
//     literal quote;
//   - backslashes not before a quote are plain characters;
//   - a quoted part left open runs to the end of the text.
// No other character is special: no variables, no globbing, no ; or $( ).
std::vector<std::string> SplitCommandLine(const std::string& text);

// The program and its first arguments that a stored GamePath names. A path is
// taken whole, blanks and all; one that begins with a double quote is a
// command split by SplitCommandLine, its first word the program (a Flatpak
// launcher is stored so: "/usr/bin/flatpak" run com.valvesoftware.Steam).
std::vector<std::string> LauncherCommand(const std::string& gamePath);

// steam://connect/ADDRESS, then "/" and the password when there is one, the
// password's bytes other than unreserved URL characters (letters, digits,
// - . _ ~) written as %XX.
std::string SteamConnectUrl(const std::string& address, const std::string* password = nullptr);

// What a launch came to.
struct LaunchOutcome {
  bool attempted = false;  // false: no launcher is set, nothing was tried
  bool started = false;
  std::string program;  // what was (or was to be) started
  int error = 0;        // errno when attempted and not started
};

// Reads GamePath and CommandLine from the settings and starts GamePath with
// LaunchArguments, the game profile's app id (see ProfileAppId) and the
// address where players join. An empty GamePath starts nothing, and so does one longer
// than a setting's 1023 characters (cut, it would name another program).
// The password, when given, goes to the game as its own argument and nowhere
// else. With JoinThroughSteamUrl set to 1, xdg-open from PATH is started on
// SteamConnectUrl instead, whatever GamePath holds.
LaunchOutcome LaunchGame(const char* address, const std::string* password = nullptr);
