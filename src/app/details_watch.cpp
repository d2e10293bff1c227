/*
 * Decides when the details pane asks its selected server, and builds the pane's player order and
 * status texts. A DetailsWatch holds the selected server, a generation that goes up on each
 * change, the next due time, and whether a query is running. Select restarts the settling wait,
 * Poll hands out a query when one is due and none is running, and QueryEnded clears the way for
 * the next.
 */
#include "app/details_watch.h"

#include <algorithm>
#include <utility>

#include "app/shown_rows.h"
#include "util/ui_text.h"

namespace {

std::string Where(const ServerEndpoint& server) { return server.address + ":" + std::to_string(server.port); }

// n is 1 picks the singular form: 1 gives "1 player", while 0 and 2 take the plural.
std::string Count(std::size_t n, const char* one, const char* many) {
  return FillText(Tr(n == 1 ? one : many), {std::to_string(n)});
}

}  // namespace

std::optional<ServerEndpoint> WatchedServer(const std::vector<const ServerRow*>& selected) {
  // Nothing when no row or several rows are selected, or when the single entry is null.
  if (selected.size() != 1 || selected.front() == nullptr) return std::nullopt;
  return ServerEndpoint{selected.front()->DottedAddress(), selected.front()->port};
}

bool DetailsWatch::Select(const std::optional<ServerEndpoint>& server, Clock::time_point now) {
  // The same selection again, including nothing after nothing, keeps the generation and the due
  // time.
  if (server == server_) return false;
  server_ = server;
  ++generation_;
  // A query of the server before may still run; its answers are void, and it
  // does not hold up the first query of this one.
  running_ = false;
  settledAt_.reset();
  due_.reset();
  // The first query waits settle_ after the change; with nothing selected, nothing is due.
  if (server_) due_ = now + settle_;
  return true;
}

std::optional<DetailsWatch::Clock::time_point> DetailsWatch::NextDue() const { return due_; }

std::optional<DetailsQuery> DetailsWatch::Poll(Clock::time_point now) {
  if (!server_ || !due_ || now < *due_) return std::nullopt;
  // Ticks keep their own beat; after a stall the next one is a whole
  // interval away rather than several at once.
  due_ = *due_ + interval_;
  // For example, with due at 10 s, an interval of 2 s and a poll at 15 s, the due time becomes 12
  // s. Since 12 s is at or before 15 s, the next due time is set to 17 s.
  if (*due_ <= now) due_ = now + interval_;
  if (running_) {
    // The due time has already moved on, so a skipped tick is not made up later.
    ++skippedTicks_;
    return std::nullopt;
  }
  running_ = true;
  // Only the first query after a selection is marked as first.
  const bool first = !settledAt_.has_value();
  if (first) settledAt_ = now;
  return DetailsQuery{*server_, generation_, first};
}

void DetailsWatch::QueryEnded(std::uint64_t generation) {
  // An older generation's end is ignored, so it cannot clear the running flag of the current
  // server's query.
  if (generation == generation_) running_ = false;
}

PlayerSort ClickedPlayerSort(const PlayerSort& current, PlayerColumn column) {
  if (current.column == column) return {column, !current.ascending};
  return {column, true};
}

std::vector<PlayerInfo> SortedPlayers(std::vector<PlayerInfo> players, const PlayerSort& sort) {
  if (!sort.column) return players;
  // -1, 0 or 1: a's place against b's, ascending.
  const auto compare = [column = *sort.column](const PlayerInfo& a, const PlayerInfo& b) {
    switch (column) {
      // The difference of the two comparisons gives -1, 0 or 1 with no subtraction that could
      // overflow.
      case PlayerColumn::kScore: return (a.score > b.score) - (a.score < b.score);
      case PlayerColumn::kTime: return (a.seconds > b.seconds) - (a.seconds < b.seconds);
      case PlayerColumn::kName: break;
    }
    const int order = CompareTextsForSort(a.name, b.name);
    return (order > 0) - (order < 0);
  };
  const int direction = sort.ascending ? 1 : -1;
  // Stable, and descending order only flips the sign, so players who compare equal keep their
  // reply order in both directions.
  std::stable_sort(players.begin(), players.end(),
                   [&](const PlayerInfo& a, const PlayerInfo& b) { return compare(a, b) * direction < 0; });
  return players;
}

std::string DetailsAskingText(const ServerEndpoint& server) { return FillText(Tr("Asking %s..."), {Where(server)}); }

std::string DetailsNoAnswerText(const ServerEndpoint& server) {
  return FillText(Tr("No answer from %s"), {Where(server)});
}

std::string DetailsAnsweredText(const ServerEndpoint& server, std::size_t players, RulesState rules,
                                std::size_t ruleCount) {
  // For example, 3 players with 1 rule answered give "ADDR:PORT: 3 players, 1 rule".
  std::string text = Where(server) + ": " + Count(players, N_("%s player"), N_("%s players")) + ", ";
  switch (rules) {
    case RulesState::kAsking: return text + Tr("asking for rules...");
    case RulesState::kNoAnswer: return text + Tr("no answer for rules");
    case RulesState::kAnswered: break;
  }
  return text + Count(ruleCount, N_("%s rule"), N_("%s rules"));
}
