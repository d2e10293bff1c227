#include "views/server_rules.h"

#include <wx/listctrl.h>

#include <utility>

#include "platform/dialog_builder.h"
#include "platform/message_box.h"
#include "platform/text.h"
#include "res/resources.h"
#include "views/view_logic.h"

namespace {

struct ColumnDef {
  const char* title;
  int width;  // pixels
};

const ColumnDef kRuleColumns[] = {{"#", 50}, {"Key", 100}, {"Value", 100}};

// The rules query's own "-1" and "-2" boxes.
class RulesQueryBoxes : public QueryMessageSink {
 public:
  void ShowQueryMessage(const std::string& text) override {
    platform::ShowMessageBox(nullptr, text, "Message", platform::BoxIcon::None,
                             platform::BoxButtons::Ok);
  }
};

}  // namespace

wxBEGIN_EVENT_TABLE(ServerRules, wxDialog)
  EVT_CHAR_HOOK(ServerRules::OnCharHook)
wxEND_EVENT_TABLE()

void InsertRuleViewColumns(wxListView& list) {
  long column = 0;
  for (const ColumnDef& def : kRuleColumns) {
    list.InsertColumn(column++, def.title, wxLIST_FORMAT_LEFT, def.width);
  }
}

ServerRules::ServerRules(wxWindow* owner, std::string address, int port)
    : address_(std::move(address)), port_(port) {
  platform::BuildDialog(*this, owner, *res::FindDialog(res::dlg::Rules));
  RuleView = dynamic_cast<wxListView*>(FindWindow(res::rules::RuleView));
  if (owner != nullptr) SetPosition(owner->ClientToScreen(wxPoint(0, 0)));
}

bool ServerRules::Initialise() {
  InsertRuleViewColumns(*RuleView);

  RuleList rules;
  RulesQueryBoxes boxes;
  if (QueryRules(address_.c_str(), port_, rules, boxes, queryTimeout_) < 0) {
    platform::ShowMessageBox(this, "Error retrieving server rules", "Error!",
                             platform::BoxIcon::Error, platform::BoxButtons::Ok);
    return false;
  }
  for (const RuleRow& row : RuleRows(rules)) {
    const long item = RuleView->InsertItem(RuleView->GetItemCount(), platform::ToWx(row.number));
    RuleView->SetItem(item, 1, platform::ToWx(row.key));
    RuleView->SetItem(item, 2, platform::ToWx(row.value));
  }
  RuleView->SetFocus();
  return true;
}

int ServerRules::ShowModal() {
  if (!Initialise()) return 0;
  return wxDialog::ShowModal();
}

void ServerRules::OnCharHook(wxKeyEvent& event) {
  // No Cancel button to stand for: Escape closes the window itself.
  if (event.GetKeyCode() == WXK_ESCAPE && IsModal()) {
    EndModal(wxID_CANCEL);
    return;
  }
  event.Skip();
}
