#include "views/options_dlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include <optional>
#include <string>

#include "master/master_constants.h"
#include "platform/dialog_builder.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/text.h"
#include "res/resources.h"

namespace {

namespace id = res::options;

bool IsEnterKey(int code) { return code == WXK_RETURN || code == WXK_NUMPAD_ENTER; }

}  // namespace

wxBEGIN_EVENT_TABLE(OptionsDlg, wxDialog)
  EVT_BUTTON(id::Browse, OptionsDlg::OnBrowse)
  EVT_BUTTON(id::Default, OptionsDlg::OnDefault)
  EVT_BUTTON(id::IntervalHelp, OptionsDlg::OnIntervalHelp)
  EVT_BUTTON(id::Ok, OptionsDlg::OnOk)
  EVT_BUTTON(id::Cancel, OptionsDlg::OnCancel)
  EVT_CHAR_HOOK(OptionsDlg::OnCharHook)
wxEND_EVENT_TABLE()

OptionsDlg::OptionsDlg(wxWindow* owner) {
  controls_ = platform::BuildDialog(*this, owner, *res::FindDialog(res::dlg::Options));
  // Escape and the close box press "Cancel".
  SetEscapeId(id::Cancel);
  ShowForm(LoadOptionsForm());
  FindWindow(id::CommandLine)->SetFocus();
}

namespace {

wxTextCtrl& Edit(const wxWindow& dlg, int controlId) {
  return *dynamic_cast<wxTextCtrl*>(dlg.FindWindow(controlId));
}

wxCheckBox& Check(const wxWindow& dlg, int controlId) {
  return *dynamic_cast<wxCheckBox*>(dlg.FindWindow(controlId));
}

}  // namespace

OptionsForm OptionsDlg::Form() const {
  OptionsForm form;
  form.gamePath = platform::FromWx(Edit(*this, id::GamePath).GetValue());
  form.commandLine = platform::FromWx(Edit(*this, id::CommandLine).GetValue());
  form.masterServer = platform::FromWx(Edit(*this, id::MasterServer).GetValue());
  form.interval = platform::FromWx(Edit(*this, id::UpdateInterval).GetValue());
  form.getListOnStartup = Check(*this, id::GetListOnStartup).GetValue();
  return form;
}

void OptionsDlg::ShowForm(const OptionsForm& form) {
  Edit(*this, id::GamePath).ChangeValue(platform::ToWx(form.gamePath));
  Edit(*this, id::CommandLine).ChangeValue(platform::ToWx(form.commandLine));
  Edit(*this, id::MasterServer).ChangeValue(platform::ToWx(form.masterServer));
  Edit(*this, id::UpdateInterval).ChangeValue(platform::ToWx(form.interval));
  Check(*this, id::GetListOnStartup).SetValue(form.getListOnStartup);
}

void OptionsDlg::OnBrowse(wxCommandEvent&) {
  const std::optional<std::string> chosen =
      platform::ChooseFile(this, kBrowseTitle, kBrowseFilter, kBrowseStartFolder);
  // A path the settings cannot hold whole would name another file once cut.
  if (!chosen || chosen->empty() || LimitSettingText(*chosen) != *chosen) return;
  Edit(*this, id::GamePath).ChangeValue(platform::ToWx(*chosen));
}

void OptionsDlg::OnDefault(wxCommandEvent&) {
  Edit(*this, id::MasterServer).ChangeValue(platform::ToWx(DefaultMasterHost));
}

void OptionsDlg::OnIntervalHelp(wxCommandEvent&) {
  platform::ShowMessageBox(this, kIntervalHelpText, kIntervalHelpCaption,
                           platform::BoxIcon::Information, platform::BoxButtons::Ok);
}

void OptionsDlg::OnOk(wxCommandEvent&) {
  if (StoreOptionsForm(Form()) == StoreOutcome::kIntervalTooLarge) {
    platform::ShowMessageBox(this, kIntervalTooLargeText, kIntervalTooLargeCaption,
                             platform::BoxIcon::Warning, platform::BoxButtons::Ok);
    wxTextCtrl& interval = Edit(*this, id::UpdateInterval);
    interval.SetFocus();
    interval.SelectAll();
    return;
  }
  EndModal(wxID_OK);
}

void OptionsDlg::OnCancel(wxCommandEvent&) { EndModal(wxID_CANCEL); }

void OptionsDlg::OnCharHook(wxKeyEvent& event) {
  // Enter presses a focused push button; anywhere else it closes the window
  // and stores nothing, as Cancel does.
  if (IsEnterKey(event.GetKeyCode()) && dynamic_cast<wxButton*>(FindFocus()) == nullptr) {
    if (IsModal()) EndModal(wxID_CANCEL);
    return;
  }
  event.Skip();
}
