// The numbers the program takes from the settings, with their defaults and
// bounds applied where they are read.
#pragma once

#include <cstdint>
#include <optional>

// Refresh period of the server information window, in milliseconds. A
// missing, zero or negative ServerViewUpdateInterval means the default; a
// shorter one than a second is raised to a second, so that no setting can
// make the window flood a server.
inline constexpr std::int32_t kDefaultServerViewIntervalMs = 5000;
inline constexpr std::int32_t kShortestServerViewIntervalMs = 1000;
std::int32_t ServerViewIntervalMs(std::int32_t stored);
std::int32_t ReadServerViewUpdateInterval();

// Pace of the server list's queries. A missing or zero QueriesPerSecond
// means the default, and so does a negative one (only a hand edit makes
// one); more than the most is taken as the most.
inline constexpr std::int32_t kDefaultQueriesPerSecond = 1000;
inline constexpr std::int32_t kMostQueriesPerSecond = 1000000;
std::int32_t QueriesPerSecond(std::int32_t stored);
std::int32_t ReadQueriesPerSecond();

// Requests sent again to a list's server that has not answered. A missing,
// broken or out-of-range QueryRetries (0 to kMaxQueryRetries) means the
// default: unlike the pace, 0 is a choice here, not a missing value.
std::int32_t QueryRetries(std::optional<std::int32_t> stored);
std::int32_t ReadQueryRetries();
