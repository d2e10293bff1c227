// The details pane below the server list: the players and the rules of the
// one selected server, asked for once the selection has settled and again
// at the server information window's interval while it stays selected.
//
// The window binds the lists and a timer and forwards to DetailsWatch; the
// queries run on worker threads, which hand their answers to the UI thread.
#pragma once

#include <wx/panel.h>
#include <wx/timer.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/details_watch.h"
#include "platform/window_ref.h"
#include "query/server_query.h"

class wxListView;
class wxListEvent;
class wxStaticText;

class DetailsPane : public wxPanel {
 public:
  // updateIntervalMs: the stored UpdateInterval; the pane applies the bounds
  // the server information window applies.
  DetailsPane(wxWindow* parent, std::int32_t updateIntervalMs);
  ~DetailsPane() override;

  // The selection changed: the one selected server, or nothing when none or
  // several are selected. Call on every change; the same server again keeps
  // its wait and its timer.
  void Watch(const std::optional<ServerEndpoint>& server);
  // The window is going: no more queries, and answers still to come are
  // dropped. Watch does nothing afterwards.
  void Stop();

  // The stored UpdateInterval changed; it applies from the next tick on.
  void SetUpdateInterval(std::int32_t updateIntervalMs);
  void SetSettleDelay(std::chrono::milliseconds settle);
  // How long each query waits for its reply.
  void SetQueryTimeout(std::chrono::milliseconds timeout) { queryTimeout_ = timeout; }

  // What a click on the player list's header does (0 Name, 1 Score, 2 Time).
  void SortPlayersBy(PlayerColumn column);
  const PlayerSort& PlayerOrder() const { return sort_; }

  std::string StatusText() const;
  const DetailsWatch& Watcher() const { return watch_; }
  // Player answers shown since the pane was made.
  int PlayersShown() const { return playersShown_; }
  // Answers that came for a server no longer selected, and were dropped.
  int DroppedAnswers() const { return droppedAnswers_; }
  // Runs on the UI thread right after each player answer has been shown.
  std::function<void()> onPlayersShown;

  // Held by every query still running; expires once the pane has gone and
  // its last query has given up its answers.
  std::weak_ptr<const void> QueriesToken() const { return queriesToken_; }

  wxListView* PlayerList = nullptr;
  wxListView* RuleView = nullptr;

 private:
  void Arm();
  void OnTimer(wxTimerEvent& event);
  void OnPlayerHeader(wxListEvent& event);
  void StartQuery(const DetailsQuery& query);
  // From the query's worker: false when the query should not go on to the rules.
  bool PlayersCame(std::uint64_t generation, bool answered, std::vector<PlayerInfo> players);
  void RulesCame(std::uint64_t generation, bool answered, const RuleList& rules);
  void ShowPlayers();
  void ClearLists();
  void SetStatus(const std::string& text);

  DetailsWatch watch_;
  std::chrono::milliseconds queryTimeout_ = kQueryTimeout;
  wxStaticText* status_ = nullptr;
  wxTimer timer_;
  std::vector<PlayerInfo> players_;  // reply order
  PlayerSort sort_;
  std::optional<std::size_t> ruleCount_;  // rules shown of the selected server
  int playersShown_ = 0;
  int droppedAnswers_ = 0;
  bool stopped_ = false;
  std::shared_ptr<const int> queriesToken_;
  // What the query workers hold of the pane: cleared when it goes.
  WindowRef<DetailsPane> self_;
};
