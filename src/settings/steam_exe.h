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

// The Flatpak application that is Steam.
inline constexpr char kSteamFlatpakApp[] = "com.valvesoftware.Steam";

// Where a launcher is looked for; the system folders are fields so that a
// test can point them into a temporary folder.
struct LauncherSearch {
  std::string vdfFile;                     // Steam's registry.vdf ("" for none)
  const char* pathList = nullptr;          // PATH
  std::string home;                        // "" skips the places under it
  std::string gamesFolder = "/usr/games";  // Debian's steam-installer
  std::string systemFlatpakFolder = "/var/lib/flatpak";
};

// The launcher to offer where none is stored, as GamePath would hold it:
// SteamExe from the vdf file, `steam` on PATH, <gamesFolder>/steam,
// ~/.steam/steam/steam.sh, ~/.local/share/Steam/steam.sh (each an executable
// regular file), else, when `flatpak` is on PATH and the Steam app is installed
// for the user or the system, the Flatpak command in the quoted form that
// LauncherCommand splits. "" when none is found.
std::string FindLauncher(const LauncherSearch& search);

// The Flatpak command as GamePath stores it:
// "<flatpak>" run com.valvesoftware.Steam
std::string FlatpakLauncher(const std::string& flatpakPath);

// Whether `path` is a regular file this user may execute.
bool IsExecutableFile(const std::string& path);

// $HOME, else the password database's home folder; "" when neither is known.
std::string HomeFolder();

}  // namespace settings
