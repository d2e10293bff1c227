// The rules window: a server's rules as numbered key and value rows, read once.
#pragma once

#include <wx/dialog.h>

#include <chrono>
#include <string>

#include "query/server_query.h"

class wxKeyEvent;
class wxListView;

class ServerRules : public wxDialog {
 public:
  // Built hidden at the top left of the owner's client area.
  ServerRules(wxWindow* owner, std::string address, int port);

  // Reads the rules, then runs modally; when they cannot be read, reports it
  // and returns 0 without the window ever showing.
  int ShowModal() override;
  // The opening steps: columns and the rules query. False when it failed
  // (and the failure has been reported).
  bool Initialise();

  void SetQueryTimeout(std::chrono::milliseconds timeout) { queryTimeout_ = timeout; }

  wxListView* RuleView = nullptr;

 private:
  void OnCharHook(wxKeyEvent& event);

  std::string address_;
  int port_;
  std::chrono::milliseconds queryTimeout_ = kQueryTimeout;

  wxDECLARE_EVENT_TABLE();
};

// Inserts the rules list's three columns.
void InsertRuleViewColumns(wxListView& list);
