// Where a program of the machine is, for tests whose peers or tools may be missing.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

// The first executable name in the folders of PATH (an empty entry is the
// current folder), or "" when there is none.
inline std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// FindOnPath, then the system folders a user's PATH often leaves out (ip,
// nft): "" when the program is in none of them.
inline std::string FindProgram(const std::string& name) {
  std::string path = FindOnPath(name);
  for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/"}) {
    if (path.empty() && ::access((folder + name).c_str(), X_OK) == 0) path = folder + name;
  }
  return path;
}
