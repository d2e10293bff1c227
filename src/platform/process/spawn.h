// Starting an outside program (the game's launcher) that lives on its own.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts `program` with `args` as its argument vector (no shell ever sees
// them), in a session of its own, with standard input, output and error on
// /dev/null, no other descriptor of ours, default signal dispositions and an
// empty signal mask. The child is reaped in the background, so no zombie is
// left. A bare program name is looked up on PATH. Returns whether the
// program was started; when it was not, *error (if given) receives the errno
// that says why (the exec's own failure included). Nothing is printed.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& args, int* error = nullptr);

}  // namespace platform
