/*
 * Reads a Steam list filter string into a tree of conditions, then matches servers' facts against
 * it. SplitPairs cuts the backslash-separated text into key and value pairs. ReadCondition
 * consumes those pairs one condition at a time, recursing into nand and nor groups, while a shared
 * Reading tracks the position, the condition count, the weight and any refusal. A refusal at any
 * depth ends the whole read. A server matches when every top-level condition holds.
 */
#include "tools/tarnwick-master/steam_filter.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <utility>

namespace {

// tolower on a negative char is undefined, so the value goes through unsigned char first.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// The whole text must be a decimal number: "12" reads, but "12x", "", "+1" and values that
// overflow do not.
std::optional<long long> Number(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

using Pair = std::pair<std::string_view, std::string_view>;

// For example, "\gamedir\hl2mp\empty\1" splits into "", "gamedir", "hl2mp", "empty", "1". The
// leading empty part is dropped, which leaves the pairs (gamedir, hl2mp) and (empty, 1).
std::vector<Pair> SplitPairs(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = text.find('\\', start);
    parts.push_back(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (!parts.empty() && parts.front().empty()) parts.erase(parts.begin());
  std::vector<Pair> pairs;
  for (std::size_t i = 0; i < parts.size(); i += 2) {
    // When the parts run out on a key, that last key gets an empty value.
    pairs.emplace_back(parts[i], i + 1 < parts.size() ? parts[i + 1] : std::string_view());
  }
  return pairs;
}

}  // namespace

struct SteamFilter::Condition {
  enum class Kind { kFolder, kMap, kNotEmpty, kNotFull, kNoPlayers, kDedicated, kAppId, kNameMatch, kNand, kNor };
  Kind kind = Kind::kFolder;
  std::string text;
  long long number = 0;
  std::vector<Condition> children;

  bool Matches(const ServerFacts& facts) const {
    switch (kind) {
      case Kind::kFolder: return SameText(text, facts.folder);
      case Kind::kMap: return SameText(text, facts.map);
      case Kind::kNotEmpty: return facts.players > 0;
      // With maxPlayers 0, even a server with 0 players counts as full.
      case Kind::kNotFull: return facts.players < facts.maxPlayers;
      case Kind::kNoPlayers: return facts.players == 0;
      case Kind::kDedicated: return facts.dedicated;
      case Kind::kAppId: return facts.appId == number;
      case Kind::kNameMatch: return WildcardMatch(text, facts.name);
      case Kind::kNand:
        // ReadCondition never keeps a group without members, so children is not empty here, and a
        // nand of one member is that member's negation.
        return !std::all_of(children.begin(), children.end(), [&](const Condition& c) { return c.Matches(facts); });
      case Kind::kNor:
        return std::none_of(children.begin(), children.end(), [&](const Condition& c) { return c.Matches(facts); });
    }
    return false;
  }
};

namespace {

using Condition = SteamFilter::Condition;
using Kind = Condition::Kind;

// One Reading is shared through the recursion, so the count, the weight and the refusal cover
// nested groups too.
struct Reading {
  const std::vector<Pair>& pairs;
  std::size_t next = 0;
  int conditions = 0;  // counted so far, groups included
  // Starts at 1, the cost of an empty filter, and each counted condition adds 2.
  std::size_t weight = 1;
  SteamFilter::Refusal refusal = SteamFilter::Refusal::kNone;

  bool Count() {
    weight += 2;
    // The 33rd counted condition refuses the whole filter.
    if (++conditions <= kMaxSteamConditions) return true;
    refusal = SteamFilter::Refusal::kTooManyConditions;
    return false;
  }
  void Refuse(SteamFilter::Refusal why) { refusal = why; }
};

// Reads the condition at pairs[next] (a group takes the pairs of its
// members too) and moves next past it. No value for an ignored one, or when
// the filter is refused (reading.refusal says so).
std::optional<Condition> ReadCondition(Reading& reading, int depth) {
  // Callers check that next is in range before calling.
  const auto [key, value] = reading.pairs[reading.next++];
  Condition condition;
  // Flag keys need exactly "1"; any other value, "0" or "yes" say, leaves the pair ignored like an
  // unknown key.
  const bool flag = value == "1";
  if (SameText(key, "gamedir")) {
    condition.kind = Kind::kFolder;
  } else if (SameText(key, "map")) {
    condition.kind = Kind::kMap;
  } else if (SameText(key, "name_match")) {
    // Checked before counting, so an overlong pattern is refused as too long even when it would
    // also be one condition too many.
    if (value.size() > kMaxSteamPattern) {
      reading.Refuse(SteamFilter::Refusal::kPatternTooLong);
      return std::nullopt;
    }
    condition.kind = Kind::kNameMatch;
  } else if (SameText(key, "empty") && flag) {
    condition.kind = Kind::kNotEmpty;
  } else if (SameText(key, "full") && flag) {
    condition.kind = Kind::kNotFull;
  } else if (SameText(key, "noplayers") && flag) {
    condition.kind = Kind::kNoPlayers;
  } else if ((SameText(key, "dedicated") && flag) || (SameText(key, "type") && SameText(value, "d"))) {
    condition.kind = Kind::kDedicated;
  } else if (SameText(key, "appid")) {
    const auto number = Number(value);
    // An appid that is not a number is ignored rather than refused.
    if (!number) return std::nullopt;
    condition.kind = Kind::kAppId;
    condition.number = *number;
  } else if (SameText(key, "nand") || SameText(key, "nor")) {
    const auto count = Number(value);
    // The top level is depth 0, so a group reached at depth 8, the ninth level of nesting, is
    // malformed.
    if (!count || *count < 0 || depth >= kMaxSteamDepth) {
      reading.Refuse(SteamFilter::Refusal::kMalformed);
      return std::nullopt;
    }
    // The group is counted before its members are read, so a group that fills the last free slot
    // refuses on its first counted member.
    if (!reading.Count()) return std::nullopt;
    condition.kind = SameText(key, "nand") ? Kind::kNand : Kind::kNor;
    // An ignored member still consumes its pair and counts toward N, but adds no child.
    for (long long taken = 0; taken < *count; ++taken) {
      if (reading.next >= reading.pairs.size()) {
        reading.Refuse(SteamFilter::Refusal::kMalformed);  // asks for more than follow
        return std::nullopt;
      }
      auto member = ReadCondition(reading, depth + 1);
      if (reading.refusal != SteamFilter::Refusal::kNone) return std::nullopt;
      if (member) condition.children.push_back(std::move(*member));
    }
    // A group of no known member says nothing: ignored, as an unknown key.
    if (condition.children.empty()) return std::nullopt;
    return condition;
  } else {
    return std::nullopt;
  }
  if (!reading.Count()) return std::nullopt;
  // For example, \name_match\abc* adds 2 for the condition and 4 for its pattern; alone in a
  // filter that gives a weight of 7.
  if (condition.kind == Kind::kNameMatch) reading.weight += value.size();
  condition.text = std::string(value);
  return condition;
}

}  // namespace

// Reads conditions at the top level until the pairs run out. Ignored ones are skipped, and the
// first refusal ends the read with no filter.
std::optional<SteamFilter> SteamFilter::Read(std::string_view text, Refusal& refusal) {
  const std::vector<Pair> pairs = SplitPairs(text);
  Reading reading{pairs};
  SteamFilter filter;
  while (reading.next < pairs.size()) {
    auto condition = ReadCondition(reading, 0);
    if (reading.refusal != Refusal::kNone) {
      refusal = reading.refusal;
      return std::nullopt;
    }
    if (condition) filter.conditions_.push_back(std::move(*condition));
  }
  refusal = Refusal::kNone;
  filter.weight_ = reading.weight;
  return filter;
}

std::string RefusalText(SteamFilter::Refusal refusal) {
  switch (refusal) {
    case SteamFilter::Refusal::kNone: return "";
    case SteamFilter::Refusal::kTooManyConditions: return "over " + std::to_string(kMaxSteamConditions) + " conditions";
    case SteamFilter::Refusal::kPatternTooLong:
      return "name_match over " + std::to_string(kMaxSteamPattern) + " characters";
    case SteamFilter::Refusal::kMalformed: return "malformed filter";
  }
  return "";
}

// Defined here, where Condition is a complete type; the header only declares it.
SteamFilter::~SteamFilter() = default;
SteamFilter::SteamFilter(SteamFilter&&) noexcept = default;
SteamFilter& SteamFilter::operator=(SteamFilter&&) noexcept = default;

bool SteamFilter::Empty() const { return conditions_.empty(); }

// Unknown facts match only the empty filter; any known condition excludes them.
bool SteamFilter::Matches(const ServerFacts* facts) const {
  if (conditions_.empty()) return true;
  if (facts == nullptr) return false;
  return std::all_of(conditions_.begin(), conditions_.end(), [&](const Condition& c) { return c.Matches(*facts); });
}

// After a mismatch past a star, that star takes one more text character and matching resumes just
// after it; only the latest star is remembered. For example, "a*c" against "abxc" tries the star
// on "", "b" and "bx" before c matches c.
bool WildcardMatch(std::string_view pattern, std::string_view text) {
  // Greedy with one back-track point: linear in practice, never exponential.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && Lower(pattern[p]) == Lower(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The loop above skipped any trailing stars, which match an empty rest of the text; the match
  // holds only if the whole pattern is used up.
  return p == pattern.size();
}
