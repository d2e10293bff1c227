/*
 * Asks for one existing file, either through the wx open-file dialog or through a handler put in
 * place of it. ChooseFile packs its arguments into a request and runs on the UI thread through
 * CallOnUiThread. There it reads the current handler from g_handler, and when that is empty it
 * shows the native dialog. The filter is translated, then cut to wx's wildcard form.
 */
#include "platform/file_dialog.h"

#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/utils.h>

#include <utility>

#include "platform/replaceable_handler.h"
#include "platform/text.h"
#include "platform/ui_thread.h"
#include "platform/translations.h"

namespace platform {
namespace {

ReplaceableHandler<FileDialogHandler> g_handler;

std::optional<std::string> ShowNativeDialog(const FileDialogRequest& request) {
  wxString folder = ToWx(request.startFolder);
  if (!wxDirExists(folder)) folder = wxGetHomeDir();
  wxFileDialog dialog(request.owner, Translated(request.title), folder, wxEmptyString,
                      ToWx(WildcardFromFilter(Translated(request.filter).utf8_string())),
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return FromWx(dialog.GetPath());
}

}  // namespace

// Only trailing bars are dropped, so "Text (*.txt)|*.txt||" becomes "Text (*.txt)|*.txt", and a
// filter made only of bars becomes empty.
std::string WildcardFromFilter(const std::string& filter) {
  std::string wildcard = filter;
  while (!wildcard.empty() && wildcard.back() == '|') wildcard.pop_back();
  return wildcard;
}

std::optional<std::string> ChooseFile(wxWindow* owner, const std::string& title,
                                      const std::string& filter, const std::string& startFolder) {
  const FileDialogRequest request{owner, title, filter, startFolder};
  std::optional<std::string> chosen;
  CallOnUiThread([&] {
    const FileDialogHandler handler = g_handler.Current();
    // Current() hands back a copy taken under the lock, so a Replace from another thread while
    // this call runs does not touch the handler in use.
    chosen = handler ? handler(request) : ShowNativeDialog(request);
  });
  return chosen;
}

FileDialogHandler SetFileDialogHandler(FileDialogHandler handler) {
  return g_handler.Replace(std::move(handler));
}

}  // namespace platform
