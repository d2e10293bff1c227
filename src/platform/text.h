// Text between the program's 8-bit strings and wx.
#pragma once

#include <wx/string.h>

#include <string>

namespace platform {

// UTF-8 when the bytes are valid UTF-8, else Latin-1, so text from a game
// server or the settings file never turns into an empty string.
wxString ToWx(const std::string& text);
// UTF-8 bytes.
std::string FromWx(const wxString& text);

}  // namespace platform
