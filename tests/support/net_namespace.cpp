/*
 * Runs a test body in a forked child that has a network namespace of its own, with loopback up and
 * nftables dropping a chosen share of incoming UDP. The child enters the namespace, sets the loss
 * and runs the body. It reports through a pipe with 'S' before the text when setup failed, or 'R'
 * before the body's result. The parent reads until end of file or the limit and kills the child's
 * process group. It then turns the exit status and the report into a NamespaceRun.
 */
#include "support/net_namespace.h"

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "support/find_on_path.h"
#include "tools/tarnwick-sim/sim_process.h"
#include "util/unique_fd.h"

namespace {

using Clock = std::chrono::steady_clock;

// One inet table of this name holds the input chain; SetUdpLoss adds it on every call and flushes
// the chain, so a second call replaces the rule instead of adding one.
constexpr char kTable[] = "tarnwick_loss";

bool WriteFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A short write counts as failure; the /proc id maps take their text in a single write.
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

std::string Nft(const std::vector<std::string>& args) {
  const CapturedRun run = RunCaptured(FindProgram("nft"), args, std::chrono::seconds(10));
  // Empty means success; otherwise the command as typed and nft's error output.
  if (run.status == 0) return "";
  std::string command = "nft";
  for (const std::string& a : args) command += " " + a;
  return command + " failed: " + run.err;
}

// One report from the child: a kind letter ('S' skipped, 'R' returned), then the text.
void Report(int fd, char kind, const std::string& text) {
  std::string all = kind + text;
  for (std::size_t at = 0; at < all.size();) {
    const ssize_t put = ::write(fd, all.data() + at, all.size() - at);
    if (put < 0 && errno == EINTR) continue;
    // On any error but EINTR, or on a write of 0 bytes, the rest is dropped.
    if (put <= 0) return;
    at += static_cast<std::size_t>(put);
  }
}

}  // namespace

std::string BringLoopbackUp() {
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ifreq request{};
  // The zeroed struct keeps the name NUL-terminated.
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  if (!fd.Valid() || ::ioctl(fd.Get(), SIOCGIFFLAGS, &request) != 0) {
    return std::string("cannot read the loopback interface: ") + std::strerror(errno);
  }
  // A new namespace's lo starts down; the flags read above are kept, and only up and running are
  // added.
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
  if (::ioctl(fd.Get(), SIOCSIFFLAGS, &request) != 0) {
    return std::string("cannot bring the loopback interface up: ") + std::strerror(errno);
  }
  return "";
}

std::string EnterNetworkNamespace() {
  if (::geteuid() == 0) {
    if (::unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno);
  } else {
    // What `unshare --user --map-root-user --net` does.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // Without root, a user namespace made together with the network one gives the process root
    // inside it, which is enough for the ioctl and for nft.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
      return std::string("no user and network namespaces here: ") + std::strerror(errno);
    }
    // setgroups must hold deny before an unprivileged process may write gid_map; each map makes id
    // 0 inside stand for the user's own uid or gid outside, a range of one id.
    if (!WriteFile("/proc/self/setgroups", "deny") ||
        !WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return std::string("cannot map this user to root in its namespace: ") + std::strerror(errno);
    }
  }
  return BringLoopbackUp();
}

std::string SetUdpLoss(int percent) {
  if (FindProgram("nft").empty()) return "nft is missing (nftables; scripts/install-deps installs it)";
  if (percent < 0 || percent > 100) return "a loss of " + std::to_string(percent) + "% is no share";
  // nft joins its arguments into one command line.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"add", "table", "inet", kTable},
        std::vector<std::string>{"add", "chain", "inet", kTable, "input", "{", "type", "filter", "hook", "input",
                                 "priority", "0", ";", "}"},
        std::vector<std::string>{"flush", "chain", "inet", kTable, "input"}}) {
    const std::string failed = Nft(args);
    if (!failed.empty()) return failed;
  }
  // At 0 the table and an empty chain remain, so nothing is dropped.
  if (percent == 0) return "";
  std::vector<std::string> rule = {"add", "rule", "inet", kTable, "input", "meta", "l4proto", "udp"};
  // numgen's values end at 99, so "< 100" is no rule of its.
  if (percent < 100) rule.insert(rule.end(), {"numgen", "random", "mod", "100", "<", std::to_string(percent)});
  rule.push_back("drop");
  return Nft(rule);
}

NamespaceRun RunInNetworkNamespace(int percent, const std::function<std::string()>& body,
                                   std::chrono::milliseconds limit) {
  NamespaceRun run;
  int pipeFds[2];
  // O_CLOEXEC keeps programs the body runs from inheriting the write end, which would hold off end
  // of file.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    run.skipped = std::string("pipe failed: ") + std::strerror(errno);
    return run;
  }
  // Flushed before fork so that text buffered in the parent is not written a second time by the
  // child.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    run.skipped = std::string("fork failed: ") + std::strerror(errno);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return run;
  }
  // Both sides call setpgid for the child, whichever runs first, so that kill(-pid) finds the
  // group.
  if (pid == 0) {
    // A group of its own, so that what the body starts goes with it at the limit.
    ::setpgid(0, 0);
    ::close(pipeFds[0]);
    std::string why = EnterNetworkNamespace();
    if (why.empty()) why = SetUdpLoss(percent);
    if (!why.empty()) {
      // Setup failures are reported as skips with exit 0, not as failures of the body.
      Report(pipeFds[1], 'S', why);
      ::_exit(0);
    }
    int status = 0;
    std::string out;
    try {
      out = body();
    } catch (const std::exception& e) {
      out = e.what();
      // A thrown exception becomes the report text, with exit status 1.
      status = 1;
    }
    Report(pipeFds[1], 'R', out);
    // _exit runs no stdio flush and no static destructors, so the child's output is flushed here
    // first.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
  }
  ::setpgid(pid, pid);
  ::close(pipeFds[1]);
  const Clock::time_point deadline = Clock::now() + limit;
  std::string got;
  bool overran = false;
  char chunk[4096];
  for (;;) {
    // Rounded up, so that a fraction of a millisecond left still waits instead of counting as an
    // overrun.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      overran = true;
      break;
    }
    pollfd p{pipeFds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;  // the deadline check above ends it
    const ssize_t n = ::read(pipeFds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // 0 is end of file: the child and anything that inherited the write end have closed it.
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  // Killed before waitpid, or that wait could block past the limit.
  if (overran) ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The body's programs, should any outlive it.
  ::kill(-pid, SIGKILL);
  if (overran) {
    run.status = -1;
  } else {
    // The exit code, or 128 plus the signal number for a child killed by a signal; -1 above marks
    // an overrun.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // The first byte is the kind letter. A silent child that exits 0 counts as skipped; a silent
  // child with any other status leaves both texts empty, so only the status is left to report.
  if (!got.empty() && got[0] == 'S') {
    run.skipped = got.substr(1);
  } else if (!got.empty()) {
    run.out = got.substr(1);
  } else if (run.status == 0) {
    run.skipped = "the namespace's child ended without a word";
  }
  return run;
}
