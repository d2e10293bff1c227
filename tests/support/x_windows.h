// Finding and driving another process's windows on the test display through
// xdotool, each run bounded.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// xdotool's path, or "" when it is not installed.
const std::string& XdotoolPath();

// One xdotool run, bounded; its standard output, or no value when it failed.
std::optional<std::string> Xdotool(const std::vector<std::string>& args);

// The id of a visible window of process pid titled exactly title, looked
// for once; "" when there is none.
std::string VisibleWindowOf(pid_t pid, const std::string& title);
