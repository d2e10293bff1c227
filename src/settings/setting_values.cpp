/*
 * Each setting has a pure function that maps a stored number onto its allowed range. Each also has
 * a Read wrapper that fetches that number from the default settings store.
 */
#include "settings/setting_values.h"

#include "query/scan_engine.h"
#include "settings/settings_store.h"

std::int32_t ServerViewIntervalMs(std::int32_t stored) {
  if (stored <= 0) return kDefaultServerViewIntervalMs;
  // For example, a stored 200 becomes 1000, while 0 or -5 become 5000.
  return stored < kShortestServerViewIntervalMs ? kShortestServerViewIntervalMs : stored;
}

std::int32_t ReadServerViewUpdateInterval() {
  return ServerViewIntervalMs(ReadDwordSetting("ServerViewUpdateInterval"));
}

std::int32_t QueriesPerSecond(std::int32_t stored) {
  if (stored <= 0) return kDefaultQueriesPerSecond;
  // For example, a stored 2000000 becomes 1000000.
  return stored > kMostQueriesPerSecond ? kMostQueriesPerSecond : stored;
}

std::int32_t ReadQueriesPerSecond() { return QueriesPerSecond(ReadDwordSetting("QueriesPerSecond")); }

std::int32_t QueryRetries(std::optional<std::int32_t> stored) {
  if (!stored || *stored < 0 || *stored > kMaxQueryRetries) return kDefaultQueryRetries;
  return *stored;
}

std::int32_t ReadQueryRetries() { return QueryRetries(FindDwordSetting("QueryRetries")); }
