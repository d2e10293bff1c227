/*
 * Counts repeated log events per period and writes the master's stamped log line. Note opens an
 * entry per kind text and address. Flush closes entries whose own period, counted from their first
 * event, is over, and FlushAll closes the rest, each through Summarise to the writer. addresses_
 * counts open entries per kind, so that many addresses fold into one shared entry.
 */
#include "tools/tarnwick-master/log_summary.h"

#include <cstdio>
#include <ctime>

namespace {

// Addresses logged and summarised one by one, of each kind in a period; an
// event from more addresses than this is summarised for all of them at once.
constexpr std::size_t kMaxAddresses = 50;
const char kOtherAddresses[] = "other addresses";

}  // namespace

std::string GroupedNumber(long long value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  // Commas go in from the right: 1204567 gets one before index 4, then before index 1, giving
  // "1,204,567".
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return value < 0 ? "-" + digits : digits;
}

bool LogSummary::Note(const Kind& kind, const std::string& address, Clock::time_point now) {
  auto key = std::make_pair(kind.verb + " " + kind.noun, address);
  auto found = open_.find(key);
  // Only an address with no open entry is folded; one already open keeps counting under its own
  // key. A kind thus holds at most kMaxAddresses own entries plus the shared one.
  if (found == open_.end() && addresses_[key.first] >= kMaxAddresses) {
    key.second = kOtherAddresses;
    found = open_.find(key);
  }
  if (found == open_.end()) {
    open_.emplace(key, Entry{kind, now, 1});
    ++addresses_[key.first];
    // The shared entry's first event returns false, so nothing is logged in full for it. Summarise
    // then reports it even at a count of 1.
    return key.second != kOtherAddresses;
  }
  ++found->second.count;
  return false;
}

void LogSummary::Summarise(const std::string& address, const Entry& entry) {
  if (entry.count < 2 && address != kOtherAddresses) return;  // its one line said it all
  write_(entry.kind.verb + " " + GroupedNumber(entry.count) + " " + entry.kind.noun + " from " + address +
         " in the last " + std::to_string(period_.count()) + " s");
}

void LogSummary::Flush(Clock::time_point now) {
  for (auto it = open_.begin(); it != open_.end();) {
    if (now - it->second.start >= period_) {
      Summarise(it->first.second, it->second);
      auto count = addresses_.find(it->first.first);
      if (count != addresses_.end() && --count->second == 0) addresses_.erase(count);
      it = open_.erase(it);
    } else {
      ++it;
    }
  }
}

void LogSummary::FlushAll() {
  for (const auto& [key, entry] : open_) Summarise(key.second, entry);
  open_.clear();
  addresses_.clear();
}

void LogLine(const std::string& line) {
  char stamp[32] = {};
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::fprintf(stderr, "%s tarnwick-master: %s\n", stamp, line.c_str());
  std::fflush(stderr);
}
