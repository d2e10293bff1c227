// A stand-in for the game's launcher: writes what it was started with to the
// file named by TARNWICK_RECORD_ARGS_TO, then exits.
//
//   pid 1234
//   sid 1234
//   stdin /dev/null
//   fds 0,1,2
//   sigpipe default|ignored|handled
//   blocked <number of blocked signals>
//   argc 3
//   <argv[0]>\0<argv[1]>\0<argv[2]>\0
//
// The file appears whole (written beside it, then renamed).
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Names in /proc/self/fd come in directory order, comma separated; "?" means the folder could not
// be opened.
std::string OpenDescriptors() {
  std::string list;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return "?";
  const int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    // The descriptor that opendir holds for the listing itself is left out, or it would show in
    // every record.
    if (fd == own) continue;
    if (!list.empty()) list += ',';
    list += entry->d_name;
  }
  closedir(dir);
  return list;
}

std::string Stdin() {
  char target[4096] = {};
  // readlink does not end the text with NUL, so its returned length builds the string; a failure
  // or empty link gives "?".
  const ssize_t n = readlink("/proc/self/fd/0", target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?";
}

const char* SigpipeDisposition() {
  struct sigaction current {};
  sigaction(SIGPIPE, nullptr, &current);
  // Any handler other than SIG_IGN or SIG_DFL is reported as handled.
  if (current.sa_handler == SIG_IGN) return "ignored";
  if (current.sa_handler == SIG_DFL) return "default";
  return "handled";
}

int BlockedSignals() {
  sigset_t mask;
  sigemptyset(&mask);
  // A null new set with SIG_BLOCK only reads the current mask and changes nothing.
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  int count = 0;
  for (int sig = 1; sig < NSIG; ++sig) count += sigismember(&mask, sig) == 1 ? 1 : 0;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const char* out = std::getenv("TARNWICK_RECORD_ARGS_TO");
  // Exit codes tell the failure apart: 2 for no target, 3 for open, 4 for write or close, 5 for
  // rename.
  if (out == nullptr || *out == '\0') return 2;

  std::string record;
  record += "pid " + std::to_string(getpid()) + "\n";
  record += "sid " + std::to_string(getsid(0)) + "\n";
  record += "stdin " + Stdin() + "\n";
  record += "fds " + OpenDescriptors() + "\n";
  record += std::string("sigpipe ") + SigpipeDisposition() + "\n";
  record += "blocked " + std::to_string(BlockedSignals()) + "\n";
  record += "argc " + std::to_string(argc) + "\n";
  for (int i = 0; i < argc; ++i) {
    record += argv[i];
    // Each argument is ended by NUL, so arguments holding spaces or newlines come back intact.
    record += '\0';
  }

  // Writing to the .part file and renaming it means a reader never finds a half-written record at
  // the target name.
  const std::string part = std::string(out) + ".part";
  std::FILE* file = std::fopen(part.c_str(), "wb");
  if (file == nullptr) return 3;
  const bool written = std::fwrite(record.data(), 1, record.size(), file) == record.size();
  if (std::fclose(file) != 0 || !written) return 4;
  return std::rename(part.c_str(), out) == 0 ? 0 : 5;
}
