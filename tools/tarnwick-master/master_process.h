// Runs tarnwick-master in the background for tests and benchmarks, reading
// its log lines as they come.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class MasterProcess {
 public:
  MasterProcess() = default;
  MasterProcess(const MasterProcess&) = delete;
  MasterProcess& operator=(const MasterProcess&) = delete;
  ~MasterProcess();  // stops it, killing it if it lingers

  // Starts program with args (give --port 0 for a free port) and waits up to
  // limit for its "listening on" line. False with Error() saying why.
  bool Start(const std::string& program, const std::vector<std::string>& args,
             std::chrono::milliseconds limit = std::chrono::seconds(10));

  int Port() const { return port_; }
  // The Steam list protocol's port when --steam-port was given, else 0.
  int SteamPort() const { return steamPort_; }
  // The metrics endpoint's port when --metrics-port was given, else 0.
  int MetricsPort() const { return metricsPort_; }
  const std::string& Error() const { return error_; }

  std::vector<std::string> Log() const;
  // Waits until a log line holding text has appeared (count times).
  bool WaitForLog(const std::string& text, std::chrono::milliseconds limit, int count = 1) const;
  // How many log lines so far hold text.
  int CountLines(const std::string& text) const;

  // Sends signal and waits up to limit. Returns the exit status, 128 + the
  // signal when one ended it, or -1 when it had to be killed.
  int Stop(int signal = SIGTERM, std::chrono::milliseconds limit = std::chrono::seconds(5));

 private:
  void ReadLog(int fd);
  int CountLocked(const std::string& text) const;  // with mutex_ held

  pid_t pid_ = -1;
  int port_ = 0;
  int steamPort_ = 0;
  int metricsPort_ = 0;
  std::string error_;
  std::thread reader_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool ended_ = false;
};
