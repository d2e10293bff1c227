/*
 * Runs external programs as child processes and talks to them through pipes. Start spawns the
 * simulator with its standard output on a pipe and reads lines until one begins with "ready ",
 * turning each earlier line into a Server entry. StartWithFile writes a temporary server file and
 * passes its path as the first argument. Stop, which the destructor also calls, signals and reaps
 * the child and closes the pipe. RunCaptured runs a program to its end while collecting both
 * output streams under one deadline.
 */
#include "tools/tarnwick-sim/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so poll does not wake just before the deadline and spin with a zero timeout. For
// example, 1.2 ms left gives 2; a past deadline gives 0.
int MillisecondsUntil(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Spawns program with its standard output (and error, when errFd >= 0)
// going to the given descriptors. Returns the pid or -1.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, int outFd, int errFd,
            std::string& error) {
  // The program name becomes argv[0]. argv points into the strings of all, so all must outlive
  // posix_spawn.
  std::vector<std::string> all;
  all.push_back(program);
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The descriptor that dup2 produces has no close-on-exec flag, so the child keeps stdout and
  // stderr. The O_CLOEXEC pipe ends themselves are closed in it.
  posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
  pid_t pid = -1;
  // posix_spawn does not search PATH, and it returns the error number instead of setting errno,
  // hence strerror(rc).
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    error = "cannot start " + program + ": " + std::strerror(rc);
    return -1;
  }
  return pid;
}

// Waits for pid until deadline; kills it after that. Returns as CapturedRun::status.
int Reap(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  for (;;) {
    // WNOHANG plus a 2 ms sleep lets the deadline be checked between tries.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return -1;
    // After the deadline the child is killed and then reaped with a blocking wait, so no zombie is
    // left; the result is -1 either way.
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // For example, a child ended by SIGTERM (15) gives 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

SimProcess::~SimProcess() {
  if (pid_ > 0) Stop(SIGTERM, std::chrono::seconds(5));
}

bool SimProcess::Start(const std::string& program, const std::vector<std::string>& args,
                       std::chrono::milliseconds limit) {
  error_.clear();
  servers_.clear();
  int fds[2];
  // With O_CLOEXEC the child inherits neither pipe end except through the dup2.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error_ = std::strerror(errno);
    return false;
  }
  int errFd = -1;
  if (!errorFile_.empty()) {
    errFd = open(errorFile_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (errFd < 0) {
      error_ = "cannot open " + errorFile_ + ": " + std::strerror(errno);
      close(fds[0]);
      close(fds[1]);
      return false;
    }
  }
  pid_ = Spawn(program, args, fds[1], errFd, error_);
  // The parent's write end must be closed so that read returns 0 once the child exits; otherwise
  // an early exit would only be noticed at the deadline.
  close(fds[1]);
  if (errFd >= 0) close(errFd);
  if (pid_ < 0) {
    close(fds[0]);
    return false;
  }
  out_ = fds[0];

  const Clock::time_point deadline = Clock::now() + limit;
  std::string pending;
  char chunk[4096];
  for (;;) {
    const auto newline = pending.find('\n');
    if (newline != std::string::npos) {
      const std::string line = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      // Success leaves out_ open and pid_ set; bytes after the ready line in pending are dropped.
      if (line.rfind("ready ", 0) == 0) return true;
      std::istringstream fields(line);
      Server s;
      std::string hostPort;
      fields >> hostPort >> s.answers;
      std::getline(fields >> std::ws, s.name);
      const auto colon = hostPort.rfind(':');
      if (colon != std::string::npos) {
        s.address = hostPort.substr(0, colon);
        s.port = std::atoi(hostPort.c_str() + colon + 1);
      }
      servers_.push_back(s);
      continue;
    }
    pollfd p{out_, POLLIN, 0};
    const int ready = poll(&p, 1, MillisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    // A timeout (ready == 0) and end of file both arrive here as got <= 0.
    const ssize_t got = ready > 0 ? read(out_, chunk, sizeof chunk) : 0;
    if (got <= 0) {
      error_ = ready == 0 ? "no 'ready' line in time" : "the simulator ended before it was ready";
      // Kills and reaps the child and closes out_, so a failed Start leaves nothing running.
      Stop(SIGKILL, std::chrono::seconds(5));
      return false;
    }
    pending.append(chunk, static_cast<std::size_t>(got));
  }
}

bool SimProcess::StartWithFile(const std::string& program, const std::string& fileText,
                               const std::vector<std::string>& extraArgs,
                               std::chrono::milliseconds limit) {
  // mkstemp replaces the XXXXXX in path in place.
  char path[] = "/tmp/tarnwick-sim-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    error_ = std::string("cannot write a server file: ") + std::strerror(errno);
    return false;
  }
  std::size_t written = 0;
  while (written < fileText.size()) {
    const ssize_t n = write(fd, fileText.data() + written, fileText.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  close(fd);
  std::vector<std::string> args = {path};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  // Start runs only if the whole text was written.
  const bool started = written == fileText.size() && Start(program, args, limit);
  if (written != fileText.size()) error_ = "cannot write a server file";
  // Removed after Start returns, so the simulator must have read the file before printing its
  // ready line.
  unlink(path);
  return started;
}

int SimProcess::Stop(int signal, std::chrono::milliseconds limit) {
  // Resetting pid_ below makes repeated calls and the destructor no-ops.
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  const int status = Reap(pid_, Clock::now() + limit);
  pid_ = -1;
  if (out_ >= 0) close(out_);
  out_ = -1;
  return status;
}

CapturedRun RunCaptured(const std::string& program, const std::vector<std::string>& args,
                        std::chrono::milliseconds limit) {
  CapturedRun run;
  const Clock::time_point start = Clock::now();
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return run;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return run;
  }
  std::string spawnError;
  const pid_t pid = Spawn(program, args, out[1], err[1], spawnError);
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    run.err = spawnError;
    return run;
  }

  const Clock::time_point deadline = start + limit;
  // Both pipes are drained together, so a child writing a lot to one stream cannot block while the
  // other is being read.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int openPipes = 2;
  char chunk[4096];
  while (openPipes > 0 && Clock::now() < deadline) {
    const int ready = poll(fds, 2, MillisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --openPipes;
      }
    }
  }
  for (pollfd& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  // Reap shares the deadline counted from start, so a child still alive then is killed at once.
  run.status = Reap(pid, deadline);
  run.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  return run;
}
