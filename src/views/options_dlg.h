// The options window: the launcher's path, extra launch arguments, the game
// profile, the list fetch at start-up, the master server and the server
// window's interval.
#pragma once

#include <wx/dialog.h>

#include <cstdint>
#include <string>
#include <vector>

#include "views/view_logic.h"

class wxKeyEvent;

class OptionsDlg : public wxDialog {
 public:
  // Built hidden, its controls loaded from the settings.
  explicit OptionsDlg(wxWindow* owner);

  // What the controls hold now, and putting a form into them.
  OptionsForm Form() const;
  void ShowForm(const OptionsForm& form);

 private:
  void OnBrowse(wxCommandEvent& event);
  void OnDefault(wxCommandEvent& event);
  void OnIntervalHelp(wxCommandEvent& event);
  void OnOk(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnCharHook(wxKeyEvent& event);

  std::vector<wxWindow*> controls_;
  std::int32_t loadedGetListOnStartup_ = 0;
  GameProfile loadedProfile_ = GameProfile::kHalfLife2Of2004;
  // The list source, Steam texts and URL join as the window opened, stored again only when changed.
  struct Loaded {
    ListSource listSource = ListSource::kTarnwickMaster;
    std::string steamMaster;
    std::string steamFilter;
    bool joinThroughSteamUrl = false;
  } loaded_;

  wxDECLARE_EVENT_TABLE();
};
