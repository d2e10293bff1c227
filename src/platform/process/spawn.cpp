#include "platform/process/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace platform {
namespace {

// Owns the spawn attributes and file actions for one call.
class SpawnSetup {
 public:
  SpawnSetup() {
    ok_ = posix_spawnattr_init(&attr_) == 0;
    actionsOk_ = posix_spawn_file_actions_init(&actions_) == 0;
    ok_ = ok_ && actionsOk_;
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attr_);
    if (actionsOk_) posix_spawn_file_actions_destroy(&actions_);
  }

  bool Prepare() {
    if (!ok_) return false;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    // POSIX_SPAWN_SETSID: the launcher must not share our terminal's job
    // control or die with our session. SETSIGDEF undoes the SIGPIPE we ignore.
    const short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (posix_spawnattr_setflags(&attr_, flags) != 0) return false;
    if (posix_spawnattr_setsigmask(&attr_, &none) != 0) return false;
    if (posix_spawnattr_setsigdefault(&attr_, &all) != 0) return false;
    for (int fd = 0; fd <= 2; ++fd) {
      const int mode = (fd == 0) ? O_RDONLY : O_WRONLY;
      if (posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", mode, 0) != 0) return false;
    }
    // Descriptors opened without close-on-exec elsewhere in the process
    // (sockets, the settings lock) must not leak into the launcher.
    return posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
  }

  const posix_spawnattr_t* Attributes() const { return &attr_; }
  const posix_spawn_file_actions_t* Actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_{};
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
  bool actionsOk_ = false;
};

}  // namespace

bool SpawnDetached(const std::string& program, const std::vector<std::string>& args, int* error) {
  int ignored = 0;
  int& why = error != nullptr ? *error : ignored;
  why = 0;
  if (program.empty()) {
    why = ENOENT;
    return false;
  }
  // exec says EACCES for a folder; the user is better told what it is.
  struct stat info {};
  if (program.find('/') != std::string::npos && ::stat(program.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    why = EISDIR;
    return false;
  }
  SpawnSetup setup;
  if (!setup.Prepare()) {
    why = ENOMEM;
    return false;
  }

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  // glibc reports a failed exec here (its child shares our memory until the
  // exec) and reaps that child itself.
  const int failed = posix_spawnp(&pid, program.c_str(), setup.Actions(), setup.Attributes(), argv.data(), environ);
  if (failed != 0) {
    why = failed;
    return false;
  }
  try {
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child is reaped when this process ends.
  }
  return true;
}

}  // namespace platform
