#include "tools/tarnwick-master/log_summary.h"

namespace {

// Distinct addresses summarised one by one in a period; a flood from more
// addresses than this is summarised as one.
constexpr std::size_t kMaxAddresses = 1000;
const char kOtherAddresses[] = "other addresses";

}  // namespace

std::string GroupedNumber(long long value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return value < 0 ? "-" + digits : digits;
}

void LogSummary::Note(const Kind& kind, const std::string& address, const std::string& line, Clock::time_point now) {
  auto key = std::make_pair(kind.verb + " " + kind.noun, address);
  auto found = open_.find(key);
  if (found == open_.end() && open_.size() >= kMaxAddresses) {
    key.second = kOtherAddresses;
    found = open_.find(key);
  }
  if (found == open_.end()) {
    open_.emplace(key, Entry{kind, now, 1});
    if (key.second != kOtherAddresses) write_(line);
    return;
  }
  ++found->second.count;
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
      it = open_.erase(it);
    } else {
      ++it;
    }
  }
}

void LogSummary::FlushAll() {
  for (const auto& [key, entry] : open_) Summarise(key.second, entry);
  open_.clear();
}
