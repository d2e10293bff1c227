// Joining a server: starting the game's launcher with a connect order.
#pragma once

#include <string>
#include <vector>

// The launcher's arguments: the extra arguments split by SplitCommandLine,
// then "-applaunch", the app id ("220" by default), "+connect" and the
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

// Reads GamePath and CommandLine from the settings and starts GamePath with
// LaunchArguments, the game profile's app id (see ProfileAppId) and the
// address where players join. An empty GamePath starts nothing, and so does one longer
// than a setting's 1023 characters (cut, it would name another program);
// nothing is checked or reported otherwise. The password, when given, goes
// to the game as its own argument and nowhere else.
void LaunchGame(const char* address, const std::string* password = nullptr);
