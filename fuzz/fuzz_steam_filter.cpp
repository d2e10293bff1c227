// The Steam list filter reader: a refused filter says why, an accepted one
// stays within the budget, and matching it against servers never fails.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tools/tarnwick-master/steam_filter.h"

namespace {

std::vector<ServerFacts> Servers() {
  std::vector<ServerFacts> servers(4);
  servers[0] = {"Deathmatch 24/7", "dm_lockdown", "hl2mp", 320, 0, 16, true};
  servers[1] = {"", "", "", 0, 0, 0, false};
  servers[2] = {"*** CS:S ***", "DE_DUST2", "cstrike", 240, 32, 32, true};
  servers[3] = {std::string(200, 'a'), "map\\x", "tf", -1, 5, 24, false};
  return servers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return -1;  // a filter travels in one datagram
  const ExactText exact(data, size);
  const std::string_view text = exact.View();
  SteamFilter::Refusal refusal = SteamFilter::Refusal::kNone;
  const std::optional<SteamFilter> filter = SteamFilter::Read(text, refusal);

  // Pairs read alike with or without the leading backslash.
  SteamFilter::Refusal otherRefusal = SteamFilter::Refusal::kNone;
  const std::optional<SteamFilter> other =
      text.empty() || text[0] != '\\' ? SteamFilter::Read("\\" + std::string(text), otherRefusal) : std::nullopt;
  if (text.empty() || text[0] != '\\') {
    FUZZ_CHECK(other.has_value() == filter.has_value() && otherRefusal == refusal);
  }

  if (!filter) {
    FUZZ_CHECK(refusal != SteamFilter::Refusal::kNone);
    FUZZ_CHECK(!RefusalText(refusal).empty());
    return 0;
  }
  FUZZ_CHECK(refusal == SteamFilter::Refusal::kNone);
  FUZZ_CHECK(filter->Weight() >= 1 && filter->Weight() <= kMaxSteamWeight);
  // A group of ignored members still counts against the budget, so an empty
  // filter may weigh more than 1; a filter of any condition weighs more.
  if (filter->Weight() == 1) FUZZ_CHECK(filter->Empty());
  FUZZ_CHECK(filter->Matches(nullptr) == filter->Empty());
  if (other) FUZZ_CHECK(other->Weight() == filter->Weight());
  for (const ServerFacts& server : Servers()) {
    const bool matched = filter->Matches(&server);
    if (filter->Empty()) FUZZ_CHECK(matched);
    if (other) FUZZ_CHECK(other->Matches(&server) == matched);
  }
  return 0;
}
