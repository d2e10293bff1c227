// Every message box of the program goes through here, so tests can answer them.
#pragma once

#include <functional>
#include <string>

class wxWindow;

namespace platform {

enum class BoxIcon { None, Information, Warning, Error, Question };
enum class BoxButtons { Ok, OkCancel, YesNo };
// Cancel also stands for "not answered": the box could not be shown because
// the program is closing.
enum class BoxResult { Ok, Cancel, Yes, No };

// The program's name, the caption of a box given none.
inline constexpr const char* ProgramName = "Tarnwick";

struct MessageBoxRequest {
  wxWindow* owner;      // nullptr: the application's main window owns it
  std::string text;
  std::string caption;  // never empty: a box given no caption shows ProgramName
  BoxIcon icon;
  BoxButtons buttons;
};

// Shows a modal box and returns the button pressed. Callable from any thread:
// a worker waits while the UI thread shows the box.
BoxResult ShowMessageBox(wxWindow* owner, const std::string& text, const std::string& caption = "",
                         BoxIcon icon = BoxIcon::None, BoxButtons buttons = BoxButtons::Ok);

// A handler answers every box instead of the window system (on the UI thread).
// An empty handler brings the real boxes back. Returns the previous handler.
using MessageBoxHandler = std::function<BoxResult(const MessageBoxRequest&)>;
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// UI thread: ends every message box shown natively, as if Cancel were
// pressed. A native box runs a loop of the toolkit's own that no wx loop's
// exit reaches, so a stop asked while one is open must end it here.
void CancelOpenMessageBoxes();

}  // namespace platform
