/*
 * Turns the stored History value into join records and writes each new join at its head. RecordsOf
 * reads the flat text list three entries at a time through RecordFrom, drops triples whose key
 * does not parse and later repeats of a server, and stops at kHistoryLimit. RecordJoin builds the
 * new list inside the store's update callback from the value that callback is handed.
 */
#include "settings/join_history.h"

#include <charconv>
#include <unordered_set>

#include "settings/server_key.h"
#include "settings/text_list_value.h"

namespace {

std::optional<JoinRecord> RecordFrom(const std::string& key, const std::string& name, const std::string& time) {
  const std::optional<ServerKey> server = ParseServerKey(key);
  if (!server) return std::nullopt;
  JoinRecord record;
  record.address = server->address;
  record.port = server->port;
  record.name = name;
  long long seconds = 0;
  const auto [timeEnd, timeError] = std::from_chars(time.data(), time.data() + time.size(), seconds);
  // The time counts only when from_chars used the whole text, so "12x" or an empty text gives 0,
  // not 12.
  record.joined = timeError == std::errc() && timeEnd == time.data() + time.size() ? static_cast<std::time_t>(seconds) : 0;
  return record;
}

std::vector<JoinRecord> RecordsOf(const std::optional<settings::RegValue>& value) {
  const std::vector<std::string> texts = TextsOf(value);
  std::vector<JoinRecord> records;
  std::unordered_set<std::string> seen;
  // i + 2 < size skips an unfinished last triple: with 7 texts only the first two triples are
  // read.
  for (std::size_t i = 0; i + 2 < texts.size() && records.size() < kHistoryLimit; i += 3) {
    std::optional<JoinRecord> record = RecordFrom(texts[i], texts[i + 1], texts[i + 2]);
    if (record && seen.insert(record->Key()).second) records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace

std::vector<JoinRecord> ReadJoinHistory(const SettingsStore& store) { return RecordsOf(store.ReadValue(kHistoryValue)); }

int RecordJoin(const SettingsStore& store, const JoinRecord& join) {
  return store.UpdateValue(
      kHistoryValue,
      [&](const std::optional<settings::RegValue>& stored) -> std::optional<settings::RegValue> {
        std::vector<std::string> texts = {join.Key(), join.name, std::to_string(static_cast<long long>(join.joined))};
        // kept counts the new join, so at most kHistoryLimit - 1 earlier records follow it.
        std::size_t kept = 1;
        for (const JoinRecord& earlier : RecordsOf(stored)) {
          if (kept >= kHistoryLimit) break;
          if (earlier.Key() == join.Key()) continue;
          texts.insert(texts.end(), {earlier.Key(), earlier.name, std::to_string(static_cast<long long>(earlier.joined))});
          ++kept;
        }
        return TextListValue(texts);
      },
      true);
}
