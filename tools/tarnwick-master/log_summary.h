// Keeps the log bounded under a flood. Of the events of one kind from one
// address, the first of each period is logged in full and the rest only
// counted, then summarised in one line when the period is over:
// "refused 1,204 add messages from 203.0.113.9 in the last 60 s".
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>

class LogSummary {
 public:
  using Clock = std::chrono::steady_clock;
  using Writer = std::function<void(const std::string&)>;

  // What the summary line says of a kind: "refused" and "add messages".
  struct Kind {
    std::string verb;
    std::string noun;
  };

  LogSummary(std::chrono::seconds period, Writer write) : period_(period), write_(std::move(write)) {}

  // Counts one event. True when it is the first of its kind from address in
  // this period: the caller then logs it in full.
  bool Note(const Kind& kind, const std::string& address, Clock::time_point now);
  // Writes the summaries of the periods that are over.
  void Flush(Clock::time_point now);
  // Writes every summary still open (on stopping).
  void FlushAll();

 private:
  struct Entry {
    Kind kind;
    Clock::time_point start;
    long long count = 0;
  };
  void Summarise(const std::string& address, const Entry& entry);

  std::chrono::seconds period_;
  Writer write_;
  // By kind and address; addresses beyond the first few of a kind share "other addresses".
  std::map<std::pair<std::string, std::string>, Entry> open_;
  std::map<std::string, std::size_t> addresses_;  // entries of each kind in open_
};

// One line of the master's log on standard error, stamped with UTC time.
void LogLine(const std::string& line);

// 1204 as "1,204".
std::string GroupedNumber(long long value);
