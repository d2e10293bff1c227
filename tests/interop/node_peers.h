// The npm peers of the interoperability tests (GameDig, steam-server-query),
// installed into the build folder from the committed lock file at the first
// test that needs them.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/find_on_path.h"
#include "support/temp_dir.h"
#include "tools/tarnwick-sim/sim_process.h"

namespace interop {

// Makes node_modules in folder hold what source's package-lock.json pins.
// Returns "" when it does, else why the peers cannot be had.
inline std::string InstallNodePeers(const std::string& source, const std::string& folder) {
  if (FindOnPath("node").empty() || FindOnPath("npm").empty()) return "node and npm are not installed (scripts/install-deps)";
  const std::string lock = ReadWholeFile(source + "/package-lock.json");
  if (lock.empty()) return "cannot read " + source + "/package-lock.json";
  RunCaptured("/bin/mkdir", {"-p", folder});
  // Tests run side by side (ctest -j): one npm ci at a time in the folder.
  const int lockFd = ::open((folder + "/install.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lockFd < 0 || ::flock(lockFd, LOCK_EX) != 0) {
    if (lockFd >= 0) ::close(lockFd);
    return "cannot lock " + folder + "/install.lock";
  }
  std::string missing;
  // The lock file of the last install that ended well; a changed pin installs again.
  const std::string stamp = folder + "/installed-package-lock.json";
  if (ReadWholeFile(stamp) != lock) {
    // The npm cache too stays in the build folder.
    const CapturedRun run = RunCaptured(
        "/bin/sh",
        {"-c", "cp '" + source + "/package.json' '" + source + "/package-lock.json' '" + folder + "/' && cd '" +
                   folder + "' && npm ci --no-audit --no-fund --cache '" + folder + "/npm-cache' 2>&1"},
        std::chrono::seconds(600));
    if (run.status == 0) {
      WriteWholeFile(stamp, lock);
    } else {
      missing = "npm ci could not install the node peers: " + run.out.substr(0, 400);
    }
  }
  ::close(lockFd);
  return missing;
}

}  // namespace interop
