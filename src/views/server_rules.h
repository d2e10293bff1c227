// The rules window: a server's rules as numbered key and value rows, read once.
#pragma once

#include <wx/dialog.h>

#include <chrono>
#include <string>

#include "platform/window_ref.h"
#include "query/server_query.h"

class wxEventLoopBase;
class wxKeyEvent;
class wxListView;

class ServerRules : public wxDialog {
 public:
  // Built hidden at the top left of the owner's client area.
  ServerRules(wxWindow* owner, std::string address, int port);
  ~ServerRules() override;

  // Reads the rules on a worker thread while this thread goes on handling
  // events (the other windows only repaint and tick: they take no input),
  // then runs modally; when they cannot be read, reports it and returns 0
  // without the window ever showing.
  int ShowModal() override;

  void SetQueryTimeout(std::chrono::milliseconds timeout) { queryTimeout_ = timeout; }
  // True while the rules query runs, before the window shows.
  bool QueryRunning() const { return waitLoop_ != nullptr; }

  wxListView* RuleView = nullptr;

 private:
  // The query's answer on this thread: the rows, or the failure box.
  void QueryEnded(bool answered, const RuleList& rules);
  void OnCharHook(wxKeyEvent& event);

  std::string address_;
  int port_;
  std::chrono::milliseconds queryTimeout_ = kQueryTimeout;
  bool queryEnded_ = false;
  bool answered_ = false;
  wxEventLoopBase* waitLoop_ = nullptr;
  // What the query worker holds of the window: cleared when it goes.
  WindowRef<ServerRules> self_;

  wxDECLARE_EVENT_TABLE();
};

// Inserts the rules list's three columns.
void InsertRuleViewColumns(wxListView& list);
