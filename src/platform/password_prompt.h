// The box that asks for a server's password before Join, so tests can answer it.
#pragma once

#include <functional>
#include <optional>
#include <string>

class wxWindow;

namespace platform {

struct PasswordAnswer {
  std::string password;
  bool remember = false;  // "Remember for this server" was ticked
};

struct PasswordRequest {
  wxWindow* owner;
  std::string server;  // the server's name, or its address when it has none
};

// Asks on the UI thread, in a modal box with a masked field and the
// "Remember for this server" box; nothing when it was cancelled.
std::optional<PasswordAnswer> AskPassword(wxWindow* owner, const std::string& server);

// A handler answers instead of the box; an empty one brings the box back.
// Returns the previous handler.
using PasswordPromptHandler = std::function<std::optional<PasswordAnswer>(const PasswordRequest&)>;
PasswordPromptHandler SetPasswordPromptHandler(PasswordPromptHandler handler);

}  // namespace platform
