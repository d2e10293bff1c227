// The filter text of a Steam list request ("\gamedir\hl2mp\empty\1"), read
// once and then matched against many servers' facts.
//
// Known conditions: \gamedir\X and \map\X (both without regard to case),
// \empty\1 (not empty), \full\1 (not full), \noplayers\1 (empty),
// \dedicated\1 (or \type\d, which qstat sends for it), \appid\N,
// \name_match\X (case-insensitive, '*' matching any run of characters), and
// \nand\N and \nor\N, which take the next N conditions (nested ones counting
// as one) and match when not all, or none, of them do. Other keys are
// ignored, as are values of the flag keys other than 1.
//
// Every server of a list is matched against the filter, so what one request
// may ask is bounded, and a filter over the bounds is refused whole:
// - at most kMaxSteamConditions conditions, counting every known condition
//   wherever it stands and every \nand\ or \nor\ group itself (so
//   "\nor\2\map\a\map\b" is three); ignored keys count nothing, inside a
//   group or out of one;
// - \name_match\ patterns of at most kMaxSteamPattern characters;
// - and it is malformed when a group's count is not a whole number >= 0, or
//   more than the pairs that follow it, or when groups nest more than
//   kMaxSteamDepth deep.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tarnwick-master/server_facts.h"

constexpr int kMaxSteamConditions = 32;
constexpr std::size_t kMaxSteamPattern = 64;
constexpr int kMaxSteamDepth = 8;  // \nand\ inside \nor\ is two
constexpr std::size_t kMaxSteamWeight = 1 + kMaxSteamConditions * (2 + kMaxSteamPattern);

class SteamFilter {
 public:
  enum class Refusal { kNone, kTooManyConditions, kPatternTooLong, kMalformed };

  // The filter of text, or none with the reason in `refusal`.
  static std::optional<SteamFilter> Read(std::string_view text, Refusal& refusal);
  ~SteamFilter();
  SteamFilter(SteamFilter&&) noexcept;
  SteamFilter& operator=(SteamFilter&&) noexcept;

  // True when no known condition was given: every server matches, also one
  // whose facts are not known yet.
  bool Empty() const;
  // Whether a server with these facts is listed; servers of unknown facts
  // (nullptr) only under an empty filter.
  bool Matches(const ServerFacts* facts) const;
  // What matching one server costs, relative to an empty filter's 1: each
  // condition 2, and a name_match one more for each character of its
  // pattern (the match is up to pattern times name long). At most
  // kMaxSteamWeight.
  std::size_t Weight() const { return weight_; }

  struct Condition;

 private:
  SteamFilter() = default;
  std::vector<Condition> conditions_;
  std::size_t weight_ = 1;
};

// As the log says it: "over 32 conditions".
std::string RefusalText(SteamFilter::Refusal refusal);

// Case-insensitive (ASCII) match of text against pattern, '*' matching any
// run of characters, including none.
bool WildcardMatch(std::string_view pattern, std::string_view text);
