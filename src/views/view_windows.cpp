/*
 * Opens the main window's secondary windows modally and, at start-up, offers the options window
 * when no game path is configured.
 */
#include "views/view_windows.h"

#include "platform/message_box.h"
#include "views/options_dlg.h"
#include "views/server_view.h"
#include "views/view_logic.h"

void OpenServerViewWindow(wxWindow* owner, const std::string& address, int port,
                          std::int32_t updateIntervalMs) {
  ServerView view(owner, address, port, updateIntervalMs);
  view.ShowModal();
}

void ShowOptionsWindow(wxWindow* owner) {
  OptionsDlg options(owner);
  options.ShowModal();
}

bool OfferOptionsIfUnconfigured(wxWindow* owner) {
  if (!GamePathUnconfigured()) return false;
  if (platform::ShowMessageBox(owner, kConfigureOptionsText, kConfigureOptionsCaption,
                               platform::BoxIcon::Information,
                               platform::BoxButtons::YesNo) == platform::BoxResult::Yes) {
    ShowOptionsWindow(owner);
  }
  // Returns true even when the user answers No, because the question itself was shown.
  return true;
}
