// Helpers of the main window tests: a private settings store, message boxes
// answered and recorded, bounded event pumping, a fake master that answers
// the start-up, and the main window started against it.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/main_app.h"
#include "app/main_dlg.h"
#include "app/server_list.h"
#include "app/splash_dlg.h"
#include "platform/dialog_builder.h"
#include "platform/message_box.h"
#include "platform/text.h"
#include "platform/ui_thread.h"
#include "settings/settings_store.h"
#include "support/fake_master.h"
#include "support/temp_dir.h"

namespace app_test {

using namespace std::chrono_literals;

// Handles window-system events, timers included, until done() or the limit.
template <typename Done>
bool PumpUntil(Done done, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    wxTheApp->Yield(true);
    wxTheApp->ProcessPendingEvents();
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

inline void PumpFor(std::chrono::milliseconds span) {
  PumpUntil([] { return false; }, span);
}

// Points the settings store at a fresh folder for one test.
class PrivateSettings {
 public:
  PrivateSettings() { setenv("XDG_CONFIG_HOME", dir_.Path().c_str(), 1); }
  SettingsStore Store() const { return SettingsStore(DefaultSettingsFolder()); }
  std::optional<std::string> Read(const char* name) const {
    char buffer[kSettingsTextCapacity] = {};
    if (Store().ReadString(name, buffer, sizeof buffer) < 0) return std::nullopt;
    return std::string(buffer);
  }
  void Write(const char* name, const std::string& text) const {
    ASSERT_EQ(Store().WriteString(name, text.c_str()), 0);
  }
  void WriteNumber(const char* name, std::int32_t value) const {
    ASSERT_EQ(Store().WriteDword(name, value), 0);
  }
  const TempDir& Dir() const { return dir_; }

 private:
  TempDir dir_;
};

// Answers every message box while it lives and records what each showed.
class Boxes {
 public:
  struct Box {
    std::string text;
    std::string caption;
    platform::BoxIcon icon;
    platform::BoxButtons buttons;
    std::string owner;  // "main", "splash", "none" or "other"
    bool onUiThread;
  };

  Boxes() {
    previous_ = platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& request) {
      Box box{request.text, request.caption, request.icon, request.buttons, OwnerKind(request.owner),
              wxIsMainThread() != 0};
      std::function<void(const Box&)> hook;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        boxes_.push_back(box);
        hook = onBox;
      }
      if (hook) hook(box);
      return request.buttons == platform::BoxButtons::YesNo ? platform::BoxResult::No : platform::BoxResult::Ok;
    });
  }
  ~Boxes() { platform::SetMessageBoxHandler(previous_); }
  Boxes(const Boxes&) = delete;
  Boxes& operator=(const Boxes&) = delete;

  std::vector<Box> All() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return boxes_;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Box& box : All()) texts.push_back(box.text);
    return texts;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    boxes_.clear();
  }

  // Runs on the UI thread while a box is up, before it is answered.
  std::function<void(const Box&)> onBox;

 private:
  static std::string OwnerKind(wxWindow* owner) {
    if (owner == nullptr) return "none";
    if (dynamic_cast<MainDlg*>(owner) != nullptr) return "main";
    if (dynamic_cast<SplashDlg*>(owner) != nullptr) return "splash";
    return "other";
  }

  mutable std::mutex mutex_;
  std::vector<Box> boxes_;
  platform::MessageBoxHandler previous_;
};

// While it lives, ends every modal window still open after a bound and fails
// the test, so a test that loses track of a window never hangs.
class ModalGuard {
 public:
  explicit ModalGuard(std::chrono::milliseconds limit = 30000ms) {
    timer_.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
      ADD_FAILURE() << "a modal window was left open";
      for (wxWindow* window : wxTopLevelWindows) {
        if (auto* dlg = dynamic_cast<wxDialog*>(window); dlg != nullptr && dlg->IsModal()) dlg->EndModal(-99);
      }
    });
    timer_.StartOnce(static_cast<int>(limit.count()));
  }
  ~ModalGuard() { timer_.Stop(); }
  ModalGuard(const ModalGuard&) = delete;
  ModalGuard& operator=(const ModalGuard&) = delete;

 private:
  wxTimer timer_;
};

// Runs drive once dlg's own modal run has begun (the splash's comes first
// and handles the same queued events) and its window has settled on the
// screen (GTK finishes showing a window after Show returns, and would show
// again a window hidden before that), then stops looking.
class WhenModal {
 public:
  WhenModal(wxDialog& dlg, std::function<void()> drive) : dlg_(dlg), drive_(std::move(drive)) {
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      if (ran_ || !dlg_.IsModal()) return;
      const auto now = std::chrono::steady_clock::now();
      if (!modalSince_) modalSince_ = now;
      if (now - *modalSince_ < 200ms) return;
      ran_ = true;
      timer_.Stop();
      drive_();
    });
    timer_.Start(10);
  }
  ~WhenModal() { timer_.Stop(); }
  WhenModal(const WhenModal&) = delete;
  WhenModal& operator=(const WhenModal&) = delete;
  bool Ran() const { return ran_; }

 private:
  wxDialog& dlg_;
  std::function<void()> drive_;
  wxTimer timer_;
  std::optional<std::chrono::steady_clock::time_point> modalSince_;
  bool ran_ = false;
};

// The first shown top-level window of type T, or nullptr.
template <typename T>
T* FindTopLevel() {
  for (wxWindow* window : wxTopLevelWindows) {
    if (auto* found = dynamic_cast<T*>(window); found != nullptr && found->IsShown()) return found;
  }
  return nullptr;
}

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

// Presses a push button of the window by id, as a click does.
inline void Press(wxWindow& window, int id) {
  wxCommandEvent event(wxEVT_BUTTON, id);
  event.SetEventObject(window.FindWindow(id));
  window.GetEventHandler()->ProcessEvent(event);
}

// A command of the list menu, as choosing it does.
inline void Choose(wxWindow& window, int resourceCommand) {
  wxCommandEvent event(wxEVT_MENU, platform::WxCommandId(resourceCommand));
  window.GetEventHandler()->ProcessEvent(event);
}

// A key as the dialog's key hook sees it before any control does.
inline void PressKey(wxWindow& window, int keyCode) {
  wxKeyEvent event(wxEVT_CHAR_HOOK);
  event.m_keyCode = keyCode;
  event.SetEventObject(&window);
  window.GetEventHandler()->ProcessEvent(event);
}

inline std::vector<std::string> RowOf(const wxListView& list, long row) {
  std::vector<std::string> texts;
  for (int column = 0; column < list.GetColumnCount(); ++column) {
    texts.push_back(platform::FromWx(list.GetItemText(row, column)));
  }
  return texts;
}

inline std::vector<std::vector<std::string>> Rows(const wxListView& list) {
  std::vector<std::vector<std::string>> rows;
  for (long row = 0; row < list.GetItemCount(); ++row) rows.push_back(RowOf(list, row));
  return rows;
}

// The text a label shows (mnemonic escapes undone).
inline std::string Label(const wxWindow* window) {
  if (const auto* control = dynamic_cast<const wxControl*>(window)) return platform::FromWx(control->GetLabelText());
  return window != nullptr ? platform::FromWx(window->GetLabel()) : "<no window>";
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

// Selects exactly these rows.
inline void SelectRows(wxListView& list, const std::vector<long>& rows) {
  for (long row = 0; row < list.GetItemCount(); ++row) list.Select(row, false);
  for (long row : rows) list.Select(row, true);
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

// The pop-up menus a window shows, caught as they open. GTK runs a pop-up
// in a loop of its own; a test ends it through GTK itself, looked up in the
// loaded toolkit (wx brings no GTK headers).
class PopupWatcher {
 public:
  explicit PopupWatcher(wxWindow& window) : window_(window) {
    window_.Bind(wxEVT_MENU_OPEN, &PopupWatcher::OnOpen, this);
  }
  ~PopupWatcher() { window_.Unbind(wxEVT_MENU_OPEN, &PopupWatcher::OnOpen, this); }
  PopupWatcher(const PopupWatcher&) = delete;
  PopupWatcher& operator=(const PopupWatcher&) = delete;

  // Runs inside the pop-up's loop, once it is on the screen; it must end it.
  std::function<void(wxMenu&)> onOpen;
  int opened = 0;

 private:
  void OnOpen(wxMenuEvent& event) {
    event.Skip();
    wxMenu* menu = event.GetMenu();
    if (menu == nullptr || !menu->m_popupShown) return;
    ++opened;
    if (onOpen) {
      // After the pop-up's own opening steps are done.
      window_.CallAfter([this, menu] { onOpen(*menu); });
    }
  }
  wxWindow& window_;
};

template <typename Fn>
Fn GtkFunction(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

// Chooses an item of an open pop-up as a click on it does, closing it.
inline bool ActivatePopupItem(wxMenu& menu, int wxId) {
  using Activate = void (*)(void*, void*, int);
  const auto activate = GtkFunction<Activate>("gtk_menu_shell_activate_item");
  wxMenuItem* item = menu.FindItem(wxId);
  if (activate == nullptr || item == nullptr) return false;
  activate(menu.m_menu, item->GetMenuItem(), 1);
  return true;
}

// Closes an open pop-up without choosing anything.
inline bool DismissPopup(wxMenu& menu) {
  using Deactivate = void (*)(void*);
  const auto deactivate = GtkFunction<Deactivate>("gtk_menu_shell_deactivate");
  if (deactivate == nullptr) return false;
  deactivate(menu.m_menu);
  return true;
}

// A main window under test, started against its master with a private
// settings store in which the game path is set (so no options question).
struct MainWindowTest : public ::testing::Test {
  PrivateSettings settings;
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
