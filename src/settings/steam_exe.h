// Where the Steam executable is: Steam's own settings file, else PATH.
#pragma once

#include <cstddef>
#include <string>

namespace settings {

// SteamExe under Registry/HKCU/Software/Valve/Steam of a text KeyValues file
// (Steam's registry.vdf); key names match without regard to ASCII case.
// "" when the text holds no such value. Never fails on broken text.
std::string SteamExeFromVdf(const std::string& text);

// The full path, at most maxLength characters, of an executable regular file
// named `program` in one of the absolute folders of a PATH-style list; ""
// when there is none. Empty and relative entries are skipped: they name
// folders relative to wherever the program happens to run.
std::string FindOnPath(const std::string& program, const char* pathList, std::size_t maxLength);

// The path that ReadSteamExePath offers, from a given vdf file and PATH list;
// a path longer than 1023 characters is no path at all (cut, it would name
// another file).
std::string FindSteamExe(const std::string& vdfFile, const char* pathList);

// $HOME, else the password database's home folder; "" when neither is known.
std::string HomeFolder();

}  // namespace settings
