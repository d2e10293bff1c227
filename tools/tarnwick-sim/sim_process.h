// Drives the command-line tools from tests and benchmarks: a tarnwick-sim run
// in the background, and a program run to its end with its output captured.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

class SimProcess {
 public:
  struct Server {
    std::string address;
    int port = 0;
    std::string answers;  // "TUV", a part of it, or "-"
    std::string name;
  };

  SimProcess() = default;
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;
  ~SimProcess();  // stops a running simulator, killing it if it lingers

  // Starts program with args and waits up to limit for its "ready" line.
  // On failure returns false with Error() saying why; nothing is left running.
  bool Start(const std::string& program, const std::vector<std::string>& args,
             std::chrono::milliseconds limit = std::chrono::seconds(10));

  // Sends the standard error of the next Start to the file at path
  // (appended), for the request log; by default it is this process's own.
  void SetErrorFile(const std::string& path) { errorFile_ = path; }

  // Start with the servers that fileText describes (the server file format),
  // written to a temporary file that is gone again once the simulator is ready.
  bool StartWithFile(const std::string& program, const std::string& fileText,
                     const std::vector<std::string>& extraArgs = {},
                     std::chrono::milliseconds limit = std::chrono::seconds(10));

  const std::vector<Server>& Servers() const { return servers_; }
  const std::string& Error() const { return error_; }
  pid_t Pid() const { return pid_; }

  // Sends signal and waits up to limit for the exit. Returns the exit
  // status, 128 + the signal when a signal ended it, or -1 when it had to be
  // killed after the limit.
  int Stop(int signal = SIGTERM, std::chrono::milliseconds limit = std::chrono::seconds(5));

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::vector<Server> servers_;
  std::string error_;
  std::string errorFile_;
};

struct CapturedRun {
  int status = -1;  // exit status; 128 + signal; -1 when it overran and was killed
  std::string out;
  std::string err;
  std::chrono::milliseconds elapsed{0};
};

// Runs program with args to its end (killed after limit), capturing its
// standard output and standard error.
CapturedRun RunCaptured(const std::string& program, const std::vector<std::string>& args,
                        std::chrono::milliseconds limit = std::chrono::seconds(20));
