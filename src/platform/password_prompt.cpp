/*
 * Asks for a server's password in a modal box built on the UI thread, unless a handler put in
 * place by tests answers instead. AskPassword wraps owner and server in a request and runs through
 * CallOnUiThread. It calls the handler copied from g_handler, or builds the box: a sizer column of
 * label, masked field, remember check and OK/Cancel. A cancelled or closed box yields nothing; OK
 * yields the typed text and the tick.
 */
#include "platform/password_prompt.h"

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <utility>

#include "platform/replaceable_handler.h"
#include "platform/text.h"
#include "platform/ui_thread.h"

namespace platform {
namespace {

ReplaceableHandler<PasswordPromptHandler> g_handler;

std::optional<PasswordAnswer> AskInBox(const PasswordRequest& request) {
  wxDialog box(request.owner, wxID_ANY, _("Password"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(new wxStaticText(&box, wxID_ANY, wxString::Format(_("%s needs a password:"), ToWx(request.server))), 0,
              wxALL, 10);
  auto* field = new wxTextCtrl(&box, wxID_ANY, "", wxDefaultPosition, wxSize(260, -1),
                               wxTE_PASSWORD | wxTE_PROCESS_ENTER);
  column->Add(field, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
  auto* remember = new wxCheckBox(&box, wxID_ANY, _("Remember for this server"));
  column->Add(remember, 0, wxALL, 10);
  column->Add(box.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 10);
  box.SetSizerAndFit(column);
  // wxTE_PROCESS_ENTER makes the field report Enter itself, and this handler turns that into the
  // same ending as pressing OK.
  field->Bind(wxEVT_TEXT_ENTER, [&box](wxCommandEvent&) { box.EndModal(wxID_OK); });
  field->SetFocus();
  box.CentreOnParent();
  if (box.ShowModal() != wxID_OK) return std::nullopt;
  // The field and the check box are children of the box, which lives on the stack until return, so
  // their values can still be read after ShowModal ends.
  return PasswordAnswer{FromWx(field->GetValue()), remember->GetValue()};
}

}  // namespace

std::optional<PasswordAnswer> AskPassword(wxWindow* owner, const std::string& server) {
  const PasswordRequest request{owner, server};
  std::optional<PasswordAnswer> answer;
  CallOnUiThread([&] {
    const PasswordPromptHandler handler = g_handler.Current();
    answer = handler ? handler(request) : AskInBox(request);
  });
  return answer;
}

PasswordPromptHandler SetPasswordPromptHandler(PasswordPromptHandler handler) {
  return g_handler.Replace(std::move(handler));
}

}  // namespace platform
