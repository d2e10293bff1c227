// The server information window: one game server's details and players,
// refreshed on a timer, with "Join" and "Rules ->".
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "query/server_query.h"

class wxListView;
class wxTextCtrl;
class wxKeyEvent;

inline constexpr int kServerViewTimerId = 1;

class ServerView : public wxDialog {
 public:
  // Built hidden; the first refresh and the timer start when it is shown.
  ServerView(wxWindow* owner, std::string address, int port, std::int32_t updateIntervalMs);
  ~ServerView() override;

  // Runs the opening steps (once), then the modal run.
  int ShowModal() override;
  void EndModal(int retCode) override;
  // The opening steps: columns, caption, first refresh, timer.
  void Initialise();

  // Queries the server and rewrites the boxes and the player list: 1, or 0
  // (nothing changed) when the information query fails.
  int RefreshView();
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
  void OnTimer(wxTimerEvent& event);
  void OnClose(wxCommandEvent& event);
  void OnJoin(wxCommandEvent& event);
  void OnRules(wxCommandEvent& event);
  void OnCharHook(wxKeyEvent& event);

  std::string address_;
  int port_;
  std::int32_t updateIntervalMs_;
  std::chrono::milliseconds queryTimeout_ = kQueryTimeout;
  std::vector<wxWindow*> controls_;
  wxTimer timer_;
  bool initialised_ = false;

  wxDECLARE_EVENT_TABLE();
};

// Inserts the player list's four columns.
void InsertPlayerListColumns(wxListView& list);
