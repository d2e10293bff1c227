/*
 * Starts a program as a child with its stderr piped to a reader thread, which splits the stream
 * into lines under mutex_ and wakes waiters on changed_. Start scans those lines for the ports the
 * child logs. It returns once the listening line appears, the pipe ends, or the limit passes.
 * WaitForLog and CountLines search the same lines. Stop signals the child, reaps it, kills it if
 * it lingers, and joins the reader; the destructor calls Stop while a pid is still held.
 */
#include "tools/tarnwick-master/master_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <regex>

extern char** environ;

namespace {

// Waits for pid until the deadline; the status as Stop() reports it, or -2 while it runs.
int WaitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  // Polls with WNOHANG every 10 ms instead of blocking, so the deadline holds; a child ended by
  // SIGTERM (15) gives 143.
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return -1;
    }
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) return -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

MasterProcess::~MasterProcess() {
  if (pid_ > 0) Stop(SIGTERM, std::chrono::seconds(5));
  if (reader_.joinable()) reader_.join();
}

bool MasterProcess::Start(const std::string& program, const std::vector<std::string>& args,
                          std::chrono::milliseconds limit) {
  int pipeFds[2];
  // O_CLOEXEC keeps both ends out of the child except its stderr, the dup2 copy, which survives
  // exec.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    error_ = std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into all, which must live until posix_spawn returns; program is repeated as
  // argv[0].
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    pid_ = -1;
    error_ = "cannot start " + program + ": " + std::strerror(spawned);
    return false;
  }
  // The reader owns fd and closes it when the pipe ends.
  reader_ = std::thread([this, fd = pipeFds[0]] { ReadLog(fd); });

  const std::regex listening("listening on [0-9.]+:([0-9]+)");
  const std::regex steam("Steam list protocol on [0-9.]+:([0-9]+)");
  const std::regex metrics("metrics on http://[0-9.]+:([0-9]+)/");
  std::unique_lock<std::mutex> lock(mutex_);
  // Lines are rescanned on every wake-up and the scan stops at the listening line, so Steam and
  // metrics ports logged after it stay 0.
  const bool ready = changed_.wait_for(lock, limit, [&] {
    for (const std::string& line : lines_) {
      std::smatch match;
      if (std::regex_search(line, match, steam)) steamPort_ = std::stoi(match[1]);
      if (std::regex_search(line, match, metrics)) metricsPort_ = std::stoi(match[1]);
      if (std::regex_search(line, match, listening)) {
        port_ = std::stoi(match[1]);
        return true;
      }
    }
    // ended_ ends the wait when stderr closed, e.g. the child exited at once; ready is then true
    // with port_ still 0.
    return ended_;
  });
  if (ready && port_ > 0) return true;
  error_ = "no listening line from " + program + ":";
  for (const std::string& line : lines_) error_ += "\n  " + line;
  // Unlocked before Stop, whose join waits for the reader, which needs mutex_ to finish.
  lock.unlock();
  Stop(SIGKILL, std::chrono::seconds(5));
  return false;
}

void MasterProcess::ReadLog(int fd) {
  std::string pending;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    // A read error other than EINTR ends the log as end of file does.
    if (got <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(got));
    std::size_t newline;
    while ((newline = pending.find('\n')) != std::string::npos) {
      // Locked per line, so waiters see each line as soon as it is complete.
      std::lock_guard<std::mutex> guard(mutex_);
      lines_.push_back(pending.substr(0, newline));
      pending.erase(0, newline + 1);
      changed_.notify_all();
    }
  }
  ::close(fd);
  std::lock_guard<std::mutex> guard(mutex_);
  // A last line without a newline is still kept.
  if (!pending.empty()) lines_.push_back(pending);
  ended_ = true;
  changed_.notify_all();
}

std::vector<std::string> MasterProcess::Log() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return lines_;
}

int MasterProcess::CountLines(const std::string& text) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return CountLocked(text);
}

int MasterProcess::CountLocked(const std::string& text) const {
  int count = 0;
  for (const std::string& line : lines_) {
    if (line.find(text) != std::string::npos) ++count;
  }
  return count;
}

bool MasterProcess::WaitForLog(const std::string& text, std::chrono::milliseconds limit, int count) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Every new line wakes this and recounts all lines: count 2 waits for a second line holding
  // text.
  return changed_.wait_for(lock, limit, [&] { return CountLocked(text) >= count; });
}

int MasterProcess::Stop(int signal, std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  int status = WaitUntil(pid_, std::chrono::steady_clock::now() + limit);
  // Still running after limit: it is killed, and -1 is returned whatever status it ends with.
  if (status == -2) {
    ::kill(pid_, SIGKILL);
    WaitUntil(pid_, std::chrono::steady_clock::now() + std::chrono::seconds(5));
    status = -1;
  }
  // Cleared so that a later Stop, or the destructor, only returns -1.
  pid_ = -1;
  if (reader_.joinable()) reader_.join();
  return status;
}
