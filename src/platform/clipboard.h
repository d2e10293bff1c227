// The desktop's clipboard, for the texts the program copies.
#pragma once

#include <string>

namespace platform {

// Puts text on the clipboard; false when the clipboard could not be opened.
bool CopyTextToClipboard(const std::string& text);

}  // namespace platform
