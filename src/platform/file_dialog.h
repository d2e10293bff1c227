// The open-file dialog, replaceable by tests.
#pragma once

#include <functional>
#include <optional>
#include <string>

class wxWindow;

namespace platform {

struct FileDialogRequest {
  wxWindow* owner;
  std::string title;
  std::string filter;       // "Name (*.ext)|*.ext||", pairs separated by '|'
  std::string startFolder;  // a folder that does not exist here starts in the home folder
};

// Asks for one existing file; the chosen full path, or nothing when the user
// cancels. Callable from any thread.
std::optional<std::string> ChooseFile(wxWindow* owner, const std::string& title,
                                      const std::string& filter, const std::string& startFolder);

// A handler answers instead of the window system (on the UI thread). An empty
// handler brings the real dialog back. Returns the previous handler.
using FileDialogHandler = std::function<std::optional<std::string>(const FileDialogRequest&)>;
FileDialogHandler SetFileDialogHandler(FileDialogHandler handler);

// The filter in wx's form: the same pairs without the closing "||".
std::string WildcardFromFilter(const std::string& filter);

}  // namespace platform
