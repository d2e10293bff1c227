// The server information window: one game server's details and players,
// refreshed on a timer, with "Join" and "Rules ->".
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/window_ref.h"
#include "query/server_query.h"
#include "views/view_logic.h"

class wxListView;
class wxTextCtrl;
class wxKeyEvent;

inline constexpr int kServerViewTimerId = 1;

class ServerView : public wxDialog {
 public:
  // Built hidden; the first refresh and the timer start when it is shown.
  // updateIntervalMs is the stored setting; the window applies its bounds.
  ServerView(wxWindow* owner, std::string address, int port, std::int32_t updateIntervalMs);
  ~ServerView() override;

  // Runs the opening steps (once), then the modal run.
  int ShowModal() override;
  void EndModal(int retCode) override;
  // The opening steps: columns, caption, first refresh. The timer starts when
  // the first refresh has ended.
  void Initialise();

  // Starts a refresh: the information query and then the player query run on
  // a worker thread, and the boxes, then the player list, are set here when
  // their answers come. A failed information query keeps the last values,
  // shows "Not answering since" in the caption and a dash for the ping; the
  // timer goes on asking, and the next answer takes them away. False, and
  // nothing started, while the last refresh still runs.
  bool StartRefresh();
  bool RefreshRunning() const { return refreshRunning_; }
  // Timer ticks that came while a refresh still ran, and were dropped.
  int SkippedTicks() const { return skippedTicks_; }
  // When the first of the replies missed since the last answer was due; 0
  // while the server answers.
  std::time_t NotAnsweringSince() const { return notAnsweringSince_; }

  // Appends one player as the last row of the player list.
  void AddPlayerRow(const PlayerInfo& player);

  // How long each query waits for its reply; tests of silent servers shorten it.
  void SetQueryTimeout(std::chrono::milliseconds timeout) { queryTimeout_ = timeout; }

  const std::string& Address() const { return address_; }
  int Port() const { return port_; }
  std::int32_t UpdateIntervalMs() const { return updateIntervalMs_; }
  const wxTimer& RefreshTimer() const { return timer_; }

  wxListView* PlayerList = nullptr;

 private:
  void SetBox(int id, const std::string& text);
  void ShowBoxes(const ServerBoxes& boxes);
  void ShowPlayers(const std::vector<PlayerInfo>& players);
  void RefreshEnded(bool answered);
  // Since when the server does not answer, or 0: the caption and the Ping box.
  void ShowAnswering(std::time_t notAnsweringSince);
  void OnTimer(wxTimerEvent& event);
  void OnClose(wxCommandEvent& event);
  void OnJoin(wxCommandEvent& event);
  void OnJoinWhenSlotFrees(wxCommandEvent& event);
  void OnRules(wxCommandEvent& event);
  void OnCharHook(wxKeyEvent& event);

  std::string address_;
  int port_;
  int gamePort_ = 0;  // from the last information reply; 0 when it named none
  std::string serverName_;      // the same reply's name, for the join history
  bool needsPassword_ = false;  // and whether Join asks for a password
  std::int32_t updateIntervalMs_;
  std::chrono::milliseconds queryTimeout_ = kQueryTimeout;
  std::vector<wxWindow*> controls_;
  wxTimer timer_;
  bool initialised_ = false;
  bool closed_ = false;
  bool refreshRunning_ = false;
  std::time_t notAnsweringSince_ = 0;
  int skippedTicks_ = 0;
  // What the refresh workers hold of the window: cleared when it goes.
  WindowRef<ServerView> self_;

  wxDECLARE_EVENT_TABLE();
};

// Inserts the player list's four columns.
void InsertPlayerListColumns(wxListView& list);
