// The details pane's decisions without a window: when the selected server is
// asked, which answers still count, and the player list's order.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/details_watch.h"

namespace {

using namespace std::chrono_literals;
using Clock = DetailsWatch::Clock;

// One step of a scheduling case, at a time in milliseconds from the start,
// and what it must give:
//   "select A" / "select -"  -> "changed" or "same"   (A, B: two servers; -: none)
//   "poll"                   -> "start A first", "start A", "none" or "skip"
//   "end N"                  -> ""        (the N-th query started, from 0, ends)
//   "current N"              -> "yes" or "no" (its answers still count)
//   "due"                    -> the next due time in ms, or "-"
struct Step {
  // Offset from the case's start; start is the clock's default time point, so a due time printed
  // by "due" reads back in the same milliseconds.
  int atMs;
  // A verb and an optional operand split on whitespace; "poll" and "due" leave the operand empty.
  std::string action;
  // Compared with the text the step produced; an "end" step produces nothing, so its expectation
  // must be "".
  std::string expect;
};

// Each case runs against a fresh DetailsWatch, so no selection, generation or skip count carries
// over from the case before.
struct ScheduleCase {
  const char* name;
  std::vector<Step> steps;
};

// Interval 1000 ms, settle 200 ms.
const ScheduleCase kScheduleCases[] = {
    {"the first query waits for the selection to settle",
     {{0, "due", "-"}, {0, "select A", "changed"}, {0, "due", "200"}, {199, "poll", "none"},
      {200, "poll", "start A first"}, {200, "due", "1200"}}},
    {"a change within the wait starts it over",
     {{0, "select A", "changed"}, {150, "select B", "changed"}, {200, "poll", "none"}, {349, "poll", "none"},
      {350, "poll", "start B first"}}},
    {"a change to nothing and back starts it over too",
     {{0, "select A", "changed"}, {100, "select -", "changed"}, {100, "due", "-"}, {150, "poll", "none"},
      {180, "select A", "changed"}, {200, "poll", "none"}, {380, "poll", "start A first"}}},
    {"the same server again keeps the wait",
     {{0, "select A", "changed"}, {150, "select A", "same"}, {200, "poll", "start A first"}}},
    {"nothing selected twice is no change", {{0, "select -", "same"}, {300, "poll", "none"}}},
    {"ticks at the interval while it stays selected",
     {{0, "select A", "changed"}, {200, "poll", "start A first"}, {400, "end 0", ""}, {1199, "poll", "none"},
      {1200, "poll", "start A"}, {1300, "end 1", ""}, {1700, "select A", "same"}, {2200, "poll", "start A"},
      {2200, "due", "3200"}}},
    {"a tick while the query still runs is skipped, not queued",
     {{0, "select A", "changed"}, {200, "poll", "start A first"}, {1200, "poll", "skip"}, {1500, "end 0", ""},
      {1500, "due", "2200"}, {2199, "poll", "none"}, {2200, "poll", "start A"}}},
    {"after a stall the next tick is a whole interval away",
     {{0, "select A", "changed"}, {200, "poll", "start A first"}, {300, "end 0", ""}, {5000, "poll", "start A"},
      {5000, "due", "6000"}}},
    {"answers for a server no longer selected are dropped",
     {{0, "select A", "changed"}, {200, "poll", "start A first"}, {200, "current 0", "yes"},
      {300, "select B", "changed"}, {300, "current 0", "no"},
      // A's query still runs; it holds up nothing of B's, and its end changes nothing.
      {500, "poll", "start B first"}, {600, "end 0", ""}, {600, "current 1", "yes"}, {1500, "poll", "skip"},
      {1600, "end 1", ""}, {2500, "poll", "start B"}}},
    {"the same server selected again after another is a new watch",
     {{0, "select A", "changed"}, {200, "poll", "start A first"}, {250, "select B", "changed"},
      {300, "select A", "changed"}, {300, "current 0", "no"}, {499, "poll", "none"}, {500, "poll", "start A first"},
      {500, "current 1", "yes"}}},
    {"nothing selected drops the answers and stops the ticks",
     {{0, "select A", "changed"}, {200, "poll", "start A first"}, {300, "select -", "changed"},
      {300, "current 0", "no"}, {300, "due", "-"}, {1200, "poll", "none"}}},
};

ServerEndpoint Server(const std::string& name) { return {name == "A" ? "10.0.0.1" : "10.0.0.2", 27015}; }
// Inverse of Server: any endpoint other than A's reads as "B".
std::string NameOf(const ServerEndpoint& server) { return server == Server("A") ? "A" : "B"; }

TEST(DetailsWatch, Schedule) {
  for (const ScheduleCase& c : kScheduleCases) {
    SCOPED_TRACE(c.name);
    const Clock::time_point start{};
    // Interval 1000 ms and settle 200 ms, the values the case table assumes: select at 0 gives a
    // first query due at 200 and the next tick at 1200.
    DetailsWatch watch(1000ms, 200ms);
    // Every query Poll hands out, in order, so "end N" and "current N" index them from 0; at()
    // throws for a query never started, which fails the test.
    std::vector<DetailsQuery> started;
    for (const Step& step : c.steps) {
      const Clock::time_point now = start + std::chrono::milliseconds(step.atMs);
      std::istringstream words(step.action);
      std::string verb;
      std::string what;
      words >> verb >> what;
      std::string got;
      if (verb == "select") {
        const std::optional<ServerEndpoint> server =
            what == "-" ? std::nullopt : std::optional<ServerEndpoint>(Server(what));
        // Select returns true only when the selection differs from the previous one, with none
        // counted as a selection.
        got = watch.Select(server, now) ? "changed" : "same";
      } else if (verb == "poll") {
        // An empty Poll result means either nothing was due or a tick fell while a query ran; the
        // skip counter before and after tells the two apart.
        const int skippedBefore = watch.SkippedTicks();
        const std::optional<DetailsQuery> query = watch.Poll(now);
        if (query) {
          started.push_back(*query);
          got = "start " + NameOf(query->server) + (query->first ? " first" : "");
        } else {
          got = watch.SkippedTicks() > skippedBefore ? "skip" : "none";
        }
      } else if (verb == "end") {
        // Ending goes by the query's generation, not its server, so ending A's query after B was
        // selected leaves B's watch untouched.
        watch.QueryEnded(started.at(std::stoul(what)).generation);
      } else if (verb == "current") {
        got = watch.IsCurrent(started.at(std::stoul(what)).generation) ? "yes" : "no";
      } else if (verb == "due") {
        const std::optional<Clock::time_point> due = watch.NextDue();
        // Printed as milliseconds from start, e.g. a selection at 0 with 200 ms settle prints
        // "200".
        got = due ? std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(*due - start).count()) : "-";
      } else {
        // FAIL returns from the whole test, so the remaining cases are not run.
        FAIL() << "unknown step " << step.action;
      }
      EXPECT_EQ(got, step.expect) << "at " << step.atMs << " ms: " << step.action;
    }
  }
}

// Settle is 50 ms here; SettledAt records when the first query actually started, not when the wait
// ran out.
TEST(DetailsWatch, SettledAtIsTheFirstQueryOfTheServerSelectedNow) {
  const Clock::time_point start{};
  DetailsWatch watch(1000ms, 50ms);
  EXPECT_FALSE(watch.SettledAt());
  watch.Select(Server("A"), start);
  // 49 ms is still inside the 50 ms wait, so no query and nothing settled yet.
  EXPECT_FALSE(watch.Poll(start + 49ms));
  EXPECT_FALSE(watch.SettledAt());
  ASSERT_TRUE(watch.Poll(start + 60ms));
  // Polled at 60 rather than 50, so SettledAt is 60: the time of the starting poll.
  EXPECT_EQ(watch.SettledAt(), start + 60ms);
  // The running query must end first, or the tick at 1060 would be skipped instead of starting a
  // query.
  watch.QueryEnded(watch.Generation());
  // 1060 is 60 plus the 1000 ms interval, the first tick after the settled query.
  ASSERT_TRUE(watch.Poll(start + 1060ms));
  EXPECT_EQ(watch.SettledAt(), start + 60ms);  // later ticks leave it
  watch.Select(Server("B"), start + 2000ms);
  // A new selection clears the value until that server's own first query starts.
  EXPECT_FALSE(watch.SettledAt());
}

// Only a selection of exactly one row gives an endpoint; none or several give nullopt.
TEST(DetailsWatch, OnlyOneSelectedRowIsWatched) {
  const std::optional<ServerRow> a = SilentRow("192.0.2.7", 27016, "a", RowSource::kDownload);
  const std::optional<ServerRow> b = SilentRow("10.1.2.3", 27015, "b", RowSource::kFavourite);
  // SilentRow returns an optional; asserting stops the test before an empty one is dereferenced.
  ASSERT_TRUE(a && b);
  EXPECT_EQ(WatchedServer({}), std::nullopt);
  EXPECT_EQ(WatchedServer({&*a}), (ServerEndpoint{"192.0.2.7", 27016}));
  EXPECT_EQ(WatchedServer({&*b}), (ServerEndpoint{"10.1.2.3", 27015}));
  EXPECT_EQ(WatchedServer({&*a, &*b}), std::nullopt);
}

// ---- The player list's order ----

std::vector<PlayerInfo> Players() {
  // Scores and times whose text order differs from their number order.
  return {{1, "gordon", 10, 59}, {2, "Alyx", 9, 3600}, {3, "barney", -2, 60},
          {4, "", 100, 61},      {5, "alyx", 9, 0},    {6, "Zombine", 10, -30}};
}

// Names only, so order and stability can be compared while other fields are ignored.
std::vector<std::string> Names(const std::vector<PlayerInfo>& players) {
  std::vector<std::string> names;
  for (const PlayerInfo& player : players) names.push_back(player.name);
  return names;
}

TEST(DetailsWatch, PlayerSortByEachColumnBothWays) {
  struct Case {
    std::optional<PlayerColumn> column;
    bool ascending;
    std::vector<std::string> names;
  };
  // Ties keep the reply order in both directions ("Alyx" before "alyx").
  const Case cases[] = {
      {std::nullopt, true, {"gordon", "Alyx", "barney", "", "alyx", "Zombine"}},
      {PlayerColumn::kName, true, {"", "Alyx", "alyx", "barney", "gordon", "Zombine"}},
      {PlayerColumn::kName, false, {"Zombine", "gordon", "barney", "Alyx", "alyx", ""}},
      {PlayerColumn::kScore, true, {"barney", "Alyx", "alyx", "gordon", "Zombine", ""}},
      {PlayerColumn::kScore, false, {"", "gordon", "Zombine", "Alyx", "alyx", "barney"}},
      {PlayerColumn::kTime, true, {"Zombine", "alyx", "gordon", "barney", "", "Alyx"}},
      {PlayerColumn::kTime, false, {"Alyx", "", "barney", "gordon", "alyx", "Zombine"}},
  };
  // Traced from Players(): by score ascending, -2, 9, 9, 10, 10, 100 gives barney, Alyx, alyx,
  // gordon, Zombine, "". By time, -30 comes first and 3600 last. Names ignore case, so "" sorts
  // first and "Zombine" last, while the equal "Alyx" and "alyx" keep their reply order in both
  // directions.
  for (const Case& c : cases) {
    // A missing column is traced as -1; it means reply order, left unsorted.
    SCOPED_TRACE(c.column ? static_cast<int>(*c.column) : -1);
    SCOPED_TRACE(c.ascending);
    EXPECT_EQ(Names(SortedPlayers(Players(), {c.column, c.ascending})), c.names);
  }
  // An empty reply sorts to an empty list for any column and direction.
  EXPECT_TRUE(SortedPlayers({}, {PlayerColumn::kScore, false}).empty());
}

TEST(DetailsWatch, AHeaderClickSortsByItsColumnAndAgainReverses) {
  PlayerSort sort;
  // A default PlayerSort has no column, which SortedPlayers treats as reply order.
  EXPECT_FALSE(sort.column);
  sort = ClickedPlayerSort(sort, PlayerColumn::kScore);
  EXPECT_EQ(sort, (PlayerSort{PlayerColumn::kScore, true}));
  sort = ClickedPlayerSort(sort, PlayerColumn::kScore);
  EXPECT_EQ(sort, (PlayerSort{PlayerColumn::kScore, false}));
  sort = ClickedPlayerSort(sort, PlayerColumn::kScore);
  EXPECT_EQ(sort, (PlayerSort{PlayerColumn::kScore, true}));
  // Score goes from ascending to descending on the inner click; the Time click then starts
  // ascending regardless of the previous direction.
  sort = ClickedPlayerSort(ClickedPlayerSort(sort, PlayerColumn::kScore), PlayerColumn::kTime);
  EXPECT_EQ(sort, (PlayerSort{PlayerColumn::kTime, true}));  // another column starts ascending
}

// Only a count of exactly 1 takes the singular "player" or "rule"; 0 takes the plural. The rule
// count is passed only when rules answered.
TEST(DetailsWatch, StatusTexts) {
  const ServerEndpoint server{"192.0.2.7", 27016};
  EXPECT_EQ(DetailsAskingText(server), "Asking 192.0.2.7:27016...");
  EXPECT_EQ(DetailsNoAnswerText(server), "No answer from 192.0.2.7:27016");
  // Endpoints print as address:port, and the rules state picks the clause after the player count.
  EXPECT_EQ(DetailsAnsweredText(server, 1, RulesState::kAsking), "192.0.2.7:27016: 1 player, asking for rules...");
  EXPECT_EQ(DetailsAnsweredText(server, 0, RulesState::kNoAnswer), "192.0.2.7:27016: 0 players, no answer for rules");
  EXPECT_EQ(DetailsAnsweredText(server, 12, RulesState::kAnswered, 1), "192.0.2.7:27016: 12 players, 1 rule");
  EXPECT_EQ(DetailsAnsweredText(server, 2, RulesState::kAnswered, 30), "192.0.2.7:27016: 2 players, 30 rules");
}

}  // namespace
