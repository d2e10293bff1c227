#include "views/server_rules.h"

#include <wx/evtloop.h>
#include <wx/listctrl.h>
#include <wx/utils.h>

#include <thread>
#include <utility>

#include "platform/dialog_builder.h"
#include "platform/message_box.h"
#include "platform/text.h"
#include "platform/ui_thread.h"
#include "res/resources.h"
#include "views/view_logic.h"
#include "util/ui_text.h"
#include "platform/translations.h"

namespace {

struct ColumnDef {
  const char* title;
  int width;  // pixels
};

const ColumnDef kRuleColumns[] = {{"#", 50}, {N_("Key"), 100}, {N_("Value"), 100}};

// The rules query's own "-1" and "-2" boxes, shown on the UI thread while
// the worker waits.
class RulesQueryBoxes : public QueryMessageSink {
 public:
  void ShowQueryMessage(const std::string& text) override {
    platform::CallOnUiThread([&] {
      platform::ShowMessageBox(nullptr, text, N_("Message"), platform::BoxIcon::None, platform::BoxButtons::Ok);
    });
  }
};

}  // namespace

wxBEGIN_EVENT_TABLE(ServerRules, wxDialog)
  EVT_CHAR_HOOK(ServerRules::OnCharHook)
wxEND_EVENT_TABLE()

void InsertRuleViewColumns(wxListView& list) {
  long column = 0;
  for (const ColumnDef& def : kRuleColumns) {
    list.InsertColumn(column++, platform::Translated(def.title), wxLIST_FORMAT_LEFT, def.width);
  }
}

ServerRules::ServerRules(wxWindow* owner, std::string address, int port)
    : address_(std::move(address)), port_(port), self_(this) {
  platform::BuildDialog(*this, owner, *res::FindDialog(res::dlg::Rules));
  RuleView = dynamic_cast<wxListView*>(FindWindow(res::rules::RuleView));
  if (owner != nullptr) SetPosition(owner->ClientToScreen(wxPoint(0, 0)));
}

ServerRules::~ServerRules() {
  // A query still running finds no window when it answers.
  self_.Clear();
}

int ServerRules::ShowModal() {
  InsertRuleViewColumns(*RuleView);
  {
    // Input waits as it would behind a modal window; painting and timers go on.
    wxWindowDisabler noInput(this);
    wxGUIEventLoop wait;
    waitLoop_ = &wait;
    // The worker holds copies and the window's reference only.
    std::thread([self = self_, address = address_, port = port_, timeout = queryTimeout_] {
      RuleList rules;
      RulesQueryBoxes boxes;
      const bool answered = QueryRules(address.c_str(), port, rules, boxes, timeout) >= 0;
      self.Call([&](ServerRules& window) { window.QueryEnded(answered, rules); });
    }).detach();
    wait.Run();
    waitLoop_ = nullptr;
  }
  // A wait ended from outside (the program is ending) shows nothing more.
  if (!queryEnded_) return 0;
  if (!answered_) {
    platform::ShowMessageBox(this, N_("Error retrieving server rules"), N_("Error!"), platform::BoxIcon::Error,
                             platform::BoxButtons::Ok);
    return 0;
  }
  RuleView->SetFocus();
  return wxDialog::ShowModal();
}

void ServerRules::QueryEnded(bool answered, const RuleList& rules) {
  queryEnded_ = true;
  answered_ = answered;
  if (answered) {
    for (const RuleRow& row : RuleRows(rules)) {
      const long item = RuleView->InsertItem(RuleView->GetItemCount(), platform::ToWx(row.number));
      RuleView->SetItem(item, 1, platform::ToWx(row.key));
      RuleView->SetItem(item, 2, platform::ToWx(row.value));
    }
  }
  if (waitLoop_ != nullptr) waitLoop_->Exit();
}

void ServerRules::OnCharHook(wxKeyEvent& event) {
  // No Cancel button to stand for: Escape closes the window itself.
  if (event.GetKeyCode() == WXK_ESCAPE && IsModal()) {
    EndModal(wxID_CANCEL);
    return;
  }
  event.Skip();
}
