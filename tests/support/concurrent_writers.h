// Writers at once on one file: forked processes, each with threads of its own.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

// Runs write(process, thread) on threads of child processes, all at once.
// True when every call gave true and every child ended in time.
inline bool RunConcurrentWriters(int processes, int threads, const std::function<bool(int, int)>& write,
                                 std::chrono::seconds limit = std::chrono::seconds(90)) {
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      std::vector<std::thread> running;
      std::vector<char> ok(static_cast<std::size_t>(threads), 1);
      for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, p, t] { ok[static_cast<std::size_t>(t)] = write(p, t) ? 1 : 0; });
      }
      for (auto& thread : running) thread.join();
      for (const char good : ok) {
        if (!good) ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  bool allGood = true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (const pid_t child : children) {
    int status = -1;
    while (::waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        for (const pid_t c : children) ::kill(c, SIGKILL);
        ::waitpid(child, &status, 0);
        allGood = false;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    allGood = allGood && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return allGood;
}
