// The status line at the bottom right of the main window: "Status: %s" in
// the status colour.
#pragma once

#include <cstddef>
#include <string>

#include "master/master_sinks.h"

// The room of the status text: "Status: " and the caller's text, at most
// this many bytes; a longer text is cut (never inside a UTF-8 character).
inline constexpr std::size_t kStatusTextRoom = 1023;

// "Status: %s", cut to kStatusTextRoom.
std::string StatusLineText(const std::string& text);

// The status colour: one process-wide value, written by any thread without
// a lock (the last write wins) and read when the status line is drawn.
StatusColour CurrentStatusColour();
void StoreStatusColour(StatusColour colour);

// Stores colour, then shows text in the window that MainWindowHandle names
// and has it drawn at once. Any thread; returns when the text is shown (or at
// once when there is no window).
void SetStatus(const char* text, StatusColour colour);

// Shows text in the application's main window and keeps the colour. Any thread.
void SetStatusText(const char* text);

// The colour of the typed address.
inline constexpr StatusColour kAddressFieldColour = RgbColour(223, 143, 17);
