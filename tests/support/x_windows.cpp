/*
 * Finds xdotool once per process and runs each call under a five-second bound; a window is found
 * by listing a process's visible windows and comparing each one's name exactly with the title.
 */
#include "support/x_windows.h"

#include <chrono>
#include <sstream>

#include "support/find_on_path.h"
#include "tools/tarnwick-sim/sim_process.h"

const std::string& XdotoolPath() {
  // Looked up only on first use; every later call returns this same string, empty when xdotool was
  // not found.
  static const std::string path = FindOnPath("xdotool");
  return path;
}

std::optional<std::string> Xdotool(const std::vector<std::string>& args) {
  if (XdotoolPath().empty()) return std::nullopt;
  const CapturedRun run = RunCaptured(XdotoolPath(), args, std::chrono::seconds(5));
  if (run.status != 0) return std::nullopt;
  return run.out;
}

std::string VisibleWindowOf(pid_t pid, const std::string& title) {
  const auto ids = Xdotool({"search", "--onlyvisible", "--pid", std::to_string(pid)});
  if (!ids) return "";
  std::istringstream lines(*ids);
  std::string id;
  while (std::getline(lines, id)) {
    if (id.empty()) continue;
    // The name filter of xdotool search also matches class names, so the
    // title is compared here.
    if (Xdotool({"getwindowname", id}) == title + "\n") return id;
  }
  return "";
}
