#pragma once

class wxTopLevelWindow;

namespace platform {

// UI thread. Takes in a move or resize the display has already made but the
// window has not yet laid out, so the window's own size is the one on the
// screen. GTK lays windows out on its next frame, a few milliseconds after the
// display's notice arrives; a program told to end in between would otherwise
// keep the size from before.
void TakeInPendingResize(wxTopLevelWindow& window);

}  // namespace platform
