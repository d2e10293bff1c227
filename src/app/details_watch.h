// What the details pane decides without a window: when the selected server
// is asked for its players and rules, which answers still count, and the
// order of the player rows. No wx.
//
// The pane forwards every selection change and every timer tick here, with
// the time; this says whether a query starts, and with which generation. A
// query's answers carry their generation back: an answer for a server that
// is no longer selected (an older generation) is dropped.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/server_row.h"
#include "query/server_query.h"
#include "util/ui_text.h"

// Where a server answers queries.
struct ServerEndpoint {
  std::string address;  // dotted IPv4 text
  int port = 0;

  bool operator==(const ServerEndpoint& other) const { return address == other.address && port == other.port; }
  bool operator!=(const ServerEndpoint& other) const { return !(*this == other); }
};

// The server the pane watches for the list's selected rows: the one row's,
// or nothing when none or several are selected.
std::optional<ServerEndpoint> WatchedServer(const std::vector<const ServerRow*>& selected);

// How long the selection must stay on one server before it is asked.
inline constexpr std::chrono::milliseconds kDetailsSettleDelay{200};

// One query to start: the server and the generation its answers carry.
struct DetailsQuery {
  ServerEndpoint server;
  std::uint64_t generation = 0;
  bool first = false;  // the first query since the selection settled on it
};

class DetailsWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // interval: between queries of a server that stays selected, bounds
  // already applied (see ServerViewIntervalMs).
  explicit DetailsWatch(std::chrono::milliseconds interval, std::chrono::milliseconds settle = kDetailsSettleDelay)
      : interval_(interval), settle_(settle) {}

  void SetInterval(std::chrono::milliseconds interval) { interval_ = interval; }
  void SetSettleDelay(std::chrono::milliseconds settle) { settle_ = settle; }
  std::chrono::milliseconds Interval() const { return interval_; }

  // The selection now (nothing: none, or several rows). True when it names
  // another server than before: the old answers are void and the wait for
  // the selection to settle starts over. The same server again changes
  // nothing, not even the wait.
  bool Select(const std::optional<ServerEndpoint>& server, Clock::time_point now);

  // When Poll has something to do next, or nothing while no server is selected.
  std::optional<Clock::time_point> NextDue() const;

  // A query to start at now, if one is due. A due tick while the last query
  // of this server still runs is skipped (counted), never queued.
  std::optional<DetailsQuery> Poll(Clock::time_point now);

  // True while answers of generation are for the server selected now.
  bool IsCurrent(std::uint64_t generation) const { return server_.has_value() && generation == generation_; }

  // The query of generation has ended, answered or not. An older
  // generation's end changes nothing: its server is gone.
  void QueryEnded(std::uint64_t generation);

  const std::optional<ServerEndpoint>& Selected() const { return server_; }
  std::uint64_t Generation() const { return generation_; }
  bool QueryRunning() const { return running_; }
  int SkippedTicks() const { return skippedTicks_; }
  // When the selection settled on the server selected now (its first query
  // started), or nothing before that.
  std::optional<Clock::time_point> SettledAt() const { return settledAt_; }

 private:
  std::chrono::milliseconds interval_;
  std::chrono::milliseconds settle_;
  std::optional<ServerEndpoint> server_;
  std::uint64_t generation_ = 0;
  std::optional<Clock::time_point> due_;
  std::optional<Clock::time_point> settledAt_;
  bool running_ = false;
  int skippedTicks_ = 0;
};

// ---- The player list's order ----

enum class PlayerColumn { kName, kScore, kTime };

struct PlayerSort {
  std::optional<PlayerColumn> column;  // nothing: the order of the reply
  bool ascending = true;

  bool operator==(const PlayerSort& other) const { return column == other.column && ascending == other.ascending; }
};

// The order after a click on column's header: that column ascending, or the
// other way round when it was already sorted by it.
PlayerSort ClickedPlayerSort(const PlayerSort& current, PlayerColumn column);

// The players in the sort's order: scores as numbers, times as seconds,
// names letter case ignored. Ties keep their reply order in either direction.
std::vector<PlayerInfo> SortedPlayers(std::vector<PlayerInfo> players, const PlayerSort& sort);

// ---- The pane's status line ----

inline constexpr const char* kDetailsNothingSelected = N_("Select one server to see its players and rules");
std::string DetailsAskingText(const ServerEndpoint& server);
std::string DetailsNoAnswerText(const ServerEndpoint& server);

// Where the rules of a server whose players have come stand.
enum class RulesState { kAsking, kAnswered, kNoAnswer };
std::string DetailsAnsweredText(const ServerEndpoint& server, std::size_t players, RulesState rules,
                                std::size_t ruleCount = 0);
