// The windows the main window opens: one server in detail, and the options.
#pragma once

#include <cstdint>
#include <string>

class wxWindow;

// Builds the server information window for address:port, owned by owner, and
// shows it modally; returns when it is closed. updateIntervalMs is the stored
// refresh period, as read when the window is opened.
void OpenServerViewWindow(wxWindow* owner, const std::string& address, int port,
                          std::int32_t updateIntervalMs);

// Builds the options window owned by owner and shows it modally.
void ShowOptionsWindow(wxWindow* owner);

// At start-up: when no game path is stored, asks "Configure Options?" and on
// Yes shows the options window. Returns true when the question was asked.
bool OfferOptionsIfUnconfigured(wxWindow* owner);
