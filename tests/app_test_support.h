// Fixtures of the main window tests: boxes recorded with the main window or
// the splash as owner, a fake master that answers the start-up, and the main
// window started against it. The helpers every window test uses are in
// window_test_support.h.
#pragma once

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/stattext.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/main_app.h"
#include "app/main_dlg.h"
#include "app/server_list.h"
#include "app/splash_dlg.h"
#include "platform/message_box.h"
#include "platform/ui_thread.h"
#include "support/fake_master.h"
#include "window_test_support.h"

namespace app_test {

using namespace window_test;

// Answers every question No and every other box OK, and names each box's
// owner: "main", "splash", "none" or "other".
class Boxes : public AnsweredBoxes {
 public:
  Boxes() : AnsweredBoxes(NoToQuestions, OwnerKind) {}

 private:
  static platform::BoxResult NoToQuestions(const platform::MessageBoxRequest& request) {
    return request.buttons == platform::BoxButtons::YesNo ? platform::BoxResult::No : platform::BoxResult::Ok;
  }
  static std::string OwnerKind(wxWindow* owner) {
    if (owner == nullptr) return "none";
    if (dynamic_cast<MainDlg*>(owner) != nullptr) return "main";
    if (dynamic_cast<SplashDlg*>(owner) != nullptr) return "splash";
    return "other";
  }
};

// Waits that keep a test short where nothing waits on purpose.
inline MasterTimeouts ShortTimeouts() {
  MasterTimeouts timeouts;
  timeouts.connect = 2000ms;
  timeouts.versionReply = 500ms;
  timeouts.listReceive = 500ms;
  timeouts.keepAliveReply = 500ms;
  timeouts.send = 500ms;
  return timeouts;
}

inline MainWindowOptions OptionsFor(const FakeMaster& master) {
  MainWindowOptions options;
  options.master = master.Endpoint();
  options.timeouts = ShortTimeouts();
  options.queryTimeout = 300ms;
  options.splashCloseDelay = 50ms;
  options.workerStopWait = 3000ms;
  return options;
}

// A fake master that answers the version and every ping.
inline void AnswerStartUp(FakeMaster& master, const std::string& version = "1") {
  master.Always("#VERSION#", FakeMasterReply().Message(version));
  master.Always("#PING#", FakeMasterReply().Message("#PONG#"));
}

// Waits, handling events meanwhile (the window's workers need them), until
// the master has received text count times.
inline bool PumpUntilReceived(const FakeMaster& master, const std::string& text, std::size_t count,
                              std::chrono::milliseconds limit) {
  return PumpUntil([&] { return master.Count(text) >= count; }, limit);
}

// The status line's colour as 0x00BBGGRR.
inline StatusColour StatusColourOf(const MainDlg& dlg) {
  const wxColour colour = dlg.StatusLine->GetForegroundColour();
  return RgbColour(colour.Red(), colour.Green(), colour.Blue());
}

// Empties the list, as the start of a download does.
inline void ClearRows(ServerListView& list) {
  list.Model().Clear();
  list.ShowModel();
}

// Rewrites one listed row's ping, recognisably.
inline void SetPing(ServerListView& list, long row, int ping) {
  ServerRow changed = list.Model().Row(static_cast<std::size_t>(row));
  changed.pingMs = ping;
  list.Model().Update(changed.sequence, changed);
  list.ShowModel();
}

// A row as a downloaded server that answered would have it, at "a.b.c.d:port".
inline ServerRow FakeRow(const std::string& key, const std::string& name = "Row") {
  const std::size_t colon = key.rfind(':');
  std::optional<ServerRow> row =
      SilentRow(key.substr(0, colon), std::atoi(key.c_str() + colon + 1), name, RowSource::kDownload);
  if (!row) throw std::invalid_argument("not a dotted address: " + key);
  row->answered = true;
  row->type = "Dedicated";
  row->players = 1;
  row->maxPlayers = 16;
  row->map = "dm_lockdown";
  row->pingMs = 5;
  return *row;
}

// A main window under test, started against its master with a private
// settings store in which the game path is set (so no options question).
struct MainWindowTest : public ::testing::Test {
  PrivateSettings settings{PrivateSettings::Scope::kSettingsOnly};
  Boxes boxes;
  FakeMaster master;

  void SetUp() override {
    platform::ResumeUiCalls();
    settings.Write("GamePath", "/nonexistent/launcher");
    AnswerStartUp(master);
  }

  // Builds the window and runs its start-up (splash included).
  std::unique_ptr<MainDlg> Start(MainWindowOptions options) {
    auto dlg = std::make_unique<MainDlg>(std::move(options));
    // As the program's run does; the window clears it when it goes.
    SetAppMainWindow(dlg.get());
    ModalGuard guard;
    initialised = dlg->Initialise();
    return dlg;
  }
  std::unique_ptr<MainDlg> Start() { return Start(OptionsFor(master)); }

  bool initialised = false;
};

}  // namespace app_test
