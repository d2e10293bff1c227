/*
 * Edits the program's options in a dialog built from the resource table. The constructor fills the
 * profile and list-source choices, then puts the stored form into the controls with ShowForm,
 * which also keeps the as-loaded values in members. Form reads the controls back and adds those
 * as-loaded values, so StoreOptionsForm gets both what the window opened with and what it holds
 * now. OK stores through StoreOptionsForm and closes only when nothing is refused; Cancel, Escape
 * and Enter outside a button close without storing.
 */
#include "views/options_dlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <optional>
#include <string>

#include "master/master_constants.h"
#include "platform/dialog_builder.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/text.h"
#include "res/resources.h"
#include "platform/translations.h"

namespace {

namespace id = res::options;

bool IsEnterKey(int code) { return code == WXK_RETURN || code == WXK_NUMPAD_ENTER; }

// Maps the field a refusal names to its text box; a value outside the listed cases falls back to
// the command line box.
int FieldControl(OptionsField field) {
  switch (field) {
    case OptionsField::kGamePath: return id::GamePath;
    case OptionsField::kCommandLine: return id::CommandLine;
    case OptionsField::kMasterServer: return id::MasterServer;
    case OptionsField::kInterval: return id::UpdateInterval;
    case OptionsField::kQueriesPerSecond: return id::QueriesPerSecond;
    case OptionsField::kQueryRetries: return id::QueryRetries;
    case OptionsField::kSteamMaster: return id::SteamMaster;
    case OptionsField::kSteamFilter: return id::SteamFilter;
  }
  return id::CommandLine;
}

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
  // Every FindWindow below looks up controls that this call creates, so it comes first.
  controls_ = platform::BuildDialog(*this, owner, *res::FindDialog(res::dlg::Options));
  // Escape and the close box press "Cancel".
  SetEscapeId(id::Cancel);
  // Both choices are filled before ShowForm selects in them by index: profile entry i is
  // AllGameProfiles()[i], and source entry 0 is the Tarnwick master and 1 is Steam, the order Form
  // and ShowForm assume.
  auto& profiles = *dynamic_cast<wxChoice*>(FindWindow(id::GameProfile));
  for (GameProfile p : AllGameProfiles()) profiles.Append(platform::ToWx(GameProfileName(p)));
  auto& sources = *dynamic_cast<wxChoice*>(FindWindow(id::ListSource));
  sources.Append(platform::Translated(kListSourceTarnwick));
  sources.Append(platform::Translated(kListSourceSteam));
  ShowForm(LoadOptionsForm());
  FindWindow(id::CommandLine)->SetFocus();
}

namespace {

// The id must name a text box from the table, as the cast result is dereferenced without a check;
// Check and ProfileChoice expect the same of their own kinds.
wxTextCtrl& Edit(const wxWindow& dlg, int controlId) {
  return *dynamic_cast<wxTextCtrl*>(dlg.FindWindow(controlId));
}

wxCheckBox& Check(const wxWindow& dlg, int controlId) {
  return *dynamic_cast<wxCheckBox*>(dlg.FindWindow(controlId));
}

// The choice lists AllGameProfiles() in order.
wxChoice& ProfileChoice(const wxWindow& dlg) { return *dynamic_cast<wxChoice*>(dlg.FindWindow(id::GameProfile)); }

}  // namespace

OptionsForm OptionsDlg::Form() const {
  OptionsForm form;
  form.gamePath = platform::FromWx(Edit(*this, id::GamePath).GetValue());
  form.commandLine = platform::FromWx(Edit(*this, id::CommandLine).GetValue());
  form.masterServer = platform::FromWx(Edit(*this, id::MasterServer).GetValue());
  form.interval = platform::FromWx(Edit(*this, id::UpdateInterval).GetValue());
  form.queriesPerSecond = platform::FromWx(Edit(*this, id::QueriesPerSecond).GetValue());
  form.queryRetries = platform::FromWx(Edit(*this, id::QueryRetries).GetValue());
  form.getListOnStartup = Check(*this, id::GetListOnStartup).GetValue();
  // The as-loaded values travel in the form so the store can compare each setting with what the
  // window opened with.
  form.loadedGetListOnStartup = loadedGetListOnStartup_;
  const int chosen = ProfileChoice(*this).GetSelection();
  const auto& all = AllGameProfiles();
  // A selection of -1 (none) or one past the list keeps the profile the window opened with; with
  // three profiles, for example, index 3 gives loadedProfile_.
  form.profile = chosen >= 0 && static_cast<std::size_t>(chosen) < all.size() ? all[static_cast<std::size_t>(chosen)]
                                                                              : loadedProfile_;
  form.loadedProfile = loadedProfile_;
  // Only entry 1 means Steam; entry 0 or no selection means the Tarnwick master.
  const bool steam = dynamic_cast<wxChoice*>(FindWindow(id::ListSource))->GetSelection() == 1;
  form.listSource = steam ? ListSource::kSteamMaster : ListSource::kTarnwickMaster;
  form.loadedListSource = loaded_.listSource;
  form.steamMaster = platform::FromWx(Edit(*this, id::SteamMaster).GetValue());
  form.loadedSteamMaster = loaded_.steamMaster;
  form.steamFilter = platform::FromWx(Edit(*this, id::SteamFilter).GetValue());
  form.loadedSteamFilter = loaded_.steamFilter;
  form.joinThroughSteamUrl = Check(*this, id::JoinThroughSteamUrl).GetValue();
  form.loadedJoinThroughSteamUrl = loaded_.joinThroughSteamUrl;
  return form;
}

void OptionsDlg::ShowForm(const OptionsForm& form) {
  // ChangeValue, unlike SetValue, sends no text-change event while the form is put in.
  Edit(*this, id::GamePath).ChangeValue(platform::ToWx(form.gamePath));
  Edit(*this, id::CommandLine).ChangeValue(platform::ToWx(form.commandLine));
  Edit(*this, id::MasterServer).ChangeValue(platform::ToWx(form.masterServer));
  Edit(*this, id::UpdateInterval).ChangeValue(platform::ToWx(form.interval));
  Edit(*this, id::QueriesPerSecond).ChangeValue(platform::ToWx(form.queriesPerSecond));
  Edit(*this, id::QueryRetries).ChangeValue(platform::ToWx(form.queryRetries));
  Check(*this, id::GetListOnStartup).SetValue(form.getListOnStartup);
  loadedGetListOnStartup_ = form.loadedGetListOnStartup;
  const auto& all = AllGameProfiles();
  // The profile's position in AllGameProfiles is its entry in the choice, as the constructor
  // appended them in that order.
  ProfileChoice(*this).SetSelection(
      static_cast<int>(std::find(all.begin(), all.end(), form.profile) - all.begin()));
  loadedProfile_ = form.loadedProfile;
  dynamic_cast<wxChoice*>(FindWindow(id::ListSource))
      ->SetSelection(form.listSource == ListSource::kSteamMaster ? 1 : 0);
  Edit(*this, id::SteamMaster).ChangeValue(platform::ToWx(form.steamMaster));
  Edit(*this, id::SteamFilter).ChangeValue(platform::ToWx(form.steamFilter));
  loaded_.listSource = form.loadedListSource;
  loaded_.steamMaster = form.loadedSteamMaster;
  loaded_.steamFilter = form.loadedSteamFilter;
  Check(*this, id::JoinThroughSteamUrl).SetValue(form.joinThroughSteamUrl);
  loaded_.joinThroughSteamUrl = form.loadedJoinThroughSteamUrl;
}

void OptionsDlg::OnBrowse(wxCommandEvent&) {
  const std::optional<std::string> chosen =
      platform::ChooseFile(this, kBrowseTitle, kBrowseFilter, kBrowseStartFolder);
  // A path the settings cannot hold whole would name another file once cut.
  if (!chosen || chosen->empty() || !FitsSetting(*chosen)) return;
  Edit(*this, id::GamePath).ChangeValue(platform::ToWx(*chosen));
}

void OptionsDlg::OnDefault(wxCommandEvent&) {
  // Only the master server box changes; nothing is stored until OK.
  Edit(*this, id::MasterServer).ChangeValue(platform::ToWx(DefaultMasterHost));
}

void OptionsDlg::OnIntervalHelp(wxCommandEvent&) {
  platform::ShowMessageBox(this, kIntervalHelpText, kIntervalHelpCaption,
                           platform::BoxIcon::Information, platform::BoxButtons::Ok);
}

void OptionsDlg::OnOk(wxCommandEvent&) {
  // On a refusal the window stays open: its message is shown, and the named field is focused and
  // fully selected so typing replaces the refused value.
  if (const std::optional<OptionsRefusal> refusal = StoreOptionsForm(Form())) {
    platform::ShowMessageBox(this, refusal->text, kOptionsRefusalCaption, platform::BoxIcon::Warning,
                             platform::BoxButtons::Ok);
    wxTextCtrl& field = Edit(*this, FieldControl(refusal->field));
    field.SetFocus();
    field.SelectAll();
    return;
  }
  EndModal(wxID_OK);
}

void OptionsDlg::OnCancel(wxCommandEvent&) { EndModal(wxID_CANCEL); }

void OptionsDlg::OnCharHook(wxKeyEvent& event) {
  // Enter presses a focused push button; anywhere else it closes the window
  // and stores nothing, as Cancel does.
  if (IsEnterKey(event.GetKeyCode()) && dynamic_cast<wxButton*>(FindFocus()) == nullptr) {
    // EndModal applies only to a modal run; when the window is shown modelessly, Enter is
    // swallowed and nothing happens.
    if (IsModal()) EndModal(wxID_CANCEL);
    return;
  }
  // Other keys, and Enter on a focused button, go on to their usual handling.
  event.Skip();
}
