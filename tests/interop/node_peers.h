// The npm peers of the interoperability tests (GameDig, steam-server-query),
// installed beside their scripts by scripts/install-interop-peers (which
// scripts/install-deps runs). The tests only look for them: no test reaches
// the registry.
#pragma once

#include <string>

#include "support/find_on_path.h"
#include "support/temp_dir.h"

namespace interop {

// "" when node is there and folder's node_modules holds what its
// package-lock.json pins, else why the peers cannot be used.
inline std::string FindNodePeers(const std::string& folder) {
  if (FindOnPath("node").empty()) return "node is not installed (scripts/install-deps)";
  const std::string lock = ReadWholeFile(folder + "/package-lock.json");
  if (lock.empty()) return "cannot read " + folder + "/package-lock.json";
  const std::string installed = ReadWholeFile(folder + "/node_modules/.installed-package-lock.json");
  if (installed.empty()) return "the npm peers are not installed (scripts/install-interop-peers)";
  if (installed != lock) return "the npm peers are older than package-lock.json (scripts/install-interop-peers)";
  return "";
}

}  // namespace interop
