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
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tarnwick-master/server_facts.h"

class SteamFilter {
 public:
  // Never fails: what cannot be read is ignored. Nesting deeper than a few
  // levels is cut off, so a hostile filter costs little to read and match.
  explicit SteamFilter(std::string_view text);
  ~SteamFilter();
  SteamFilter(SteamFilter&&) noexcept;
  SteamFilter& operator=(SteamFilter&&) noexcept;

  // True when no known condition was given: every server matches, also one
  // whose facts are not known yet.
  bool Empty() const;
  // Whether a server with these facts is listed; servers of unknown facts
  // (nullptr) only under an empty filter.
  bool Matches(const ServerFacts* facts) const;

  struct Condition;

 private:
  std::vector<Condition> conditions_;
};

// Case-insensitive (ASCII) match of text against pattern, '*' matching any
// run of characters, including none.
bool WildcardMatch(std::string_view pattern, std::string_view text);
