// Join, from the main window or the server information window: the password
// a server needs, the game's start, and the join kept in the history.
#pragma once

#include <functional>
#include <string>

#include "settings/launch_game.h"

class wxWindow;

struct JoinTarget {
  std::string address;  // dotted IPv4
  int port = 0;         // the query port: where the row, the password and the history belong
  int joinPort = 0;     // where players connect
  std::string name;
  bool needsPassword = false;
};

// Starts the game on the server. One that needs a password gets the one
// remembered for it, or the user is asked (and may have it remembered); a
// cancelled ask starts nothing and returns false. A launcher that cannot be
// started is named in a box with the reason, and false is returned. Otherwise
// the join goes first in the history.
bool JoinServer(wxWindow* owner, const JoinTarget& target);

// "Could not start PROGRAM: REASON" for a launch that failed.
std::string LaunchFailureText(const LaunchOutcome& outcome);
// "Join when a slot frees" from any window goes to the one wait the main
// window runs; with none set (no main window), the server is joined at once.
using SlotWaitStarter = std::function<void(const JoinTarget&)>;
void SetSlotWaitStarter(SlotWaitStarter starter);
void StartSlotWait(wxWindow* owner, const JoinTarget& target);

// "Forget password": the server's remembered password goes.
void ForgetServerPassword(const std::string& address, int port);
