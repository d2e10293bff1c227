// Helpers of the window tests, main window and the windows it opens alike: a
// private settings store, answered message boxes and file dialogs, bounded
// event pumping and modal runs, clicks, keys and pop-up menus, list cells,
// and screenshots on request. Needs wx and the platform layer, nothing of the
// main window's.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <wx/radiobut.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dialog_builder.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/text.h"
#include "settings/settings_store.h"
#include "support/event_pump.h"
#include "support/temp_dir.h"

namespace window_test {

using namespace std::chrono_literals;

using event_pump::PumpFor;
using event_pump::PumpUntil;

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

// The bound of the guards of the server information, rules and options
// windows, which have less to do than the main window's start-up.
inline constexpr std::chrono::milliseconds kViewModalLimit = 20000ms;

// Runs dlg modally; drive runs inside the modal loop and must end it. A
// window that does work before its modal run begins (the rules window's
// query) gets drive once that run has begun.
inline int RunModal(wxDialog& dlg, std::function<void()> drive) {
  bool driven = false;
  wxTimer untilModal;
  const auto driveOnceModal = [&] {
    if (driven || !dlg.IsModal()) return false;
    untilModal.Stop();
    driven = true;
    drive();
    return true;
  };
  untilModal.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { driveOnceModal(); });
  dlg.CallAfter([&] {
    if (!driveOnceModal()) untilModal.Start(5);
  });
  ModalGuard guard(kViewModalLimit);
  const int result = dlg.ShowModal();
  EXPECT_TRUE(driven) << "the modal run ended before the test drove it";
  return result;
}

// For a window whose modal run the code under test starts: runs drive once
// dlg's own modal run has begun (the splash's comes first and handles the
// same queued events) and its window has settled on the screen (GTK finishes
// showing a window after Show returns, and would show again a window hidden
// before that), then stops looking.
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

// Presses a push button of the window by id, as a click does.
inline void Press(wxWindow& window, int id) {
  wxCommandEvent event(wxEVT_BUTTON, id);
  event.SetEventObject(window.FindWindow(id));
  window.GetEventHandler()->ProcessEvent(event);
}

// A radio button picked, as a click picks it.
inline void Pick(wxWindow& window, int id) {
  auto* button = dynamic_cast<wxRadioButton*>(window.FindWindow(id));
  if (button == nullptr) return;
  button->SetValue(true);
  wxCommandEvent event(wxEVT_RADIOBUTTON, id);
  event.SetEventObject(button);
  event.SetInt(1);
  window.GetEventHandler()->ProcessEvent(event);
}

// A command of a menu, as choosing it does.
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

inline std::string Text(const wxWindow& window, int id) {
  const auto* edit = dynamic_cast<const wxTextCtrl*>(window.FindWindow(id));
  return edit ? platform::FromWx(edit->GetValue()) : "<no edit " + std::to_string(id) + ">";
}

inline void SetText(wxWindow& window, int id, const std::string& text) {
  dynamic_cast<wxTextCtrl*>(window.FindWindow(id))->ChangeValue(platform::ToWx(text));
}

// The text a label shows (mnemonic escapes undone).
inline std::string Label(const wxWindow* window) {
  if (const auto* control = dynamic_cast<const wxControl*>(window)) return platform::FromWx(control->GetLabelText());
  return window != nullptr ? platform::FromWx(window->GetLabel()) : "<no window>";
}

// The cells of one row of a report list.
inline std::vector<std::string> RowOf(const wxListCtrl& list, long row) {
  std::vector<std::string> texts;
  for (int column = 0; column < list.GetColumnCount(); ++column) {
    texts.push_back(platform::FromWx(list.GetItemText(row, column)));
  }
  return texts;
}

// All cells of a report list, row by row.
inline std::vector<std::vector<std::string>> Rows(const wxListCtrl& list) {
  std::vector<std::vector<std::string>> rows;
  for (long row = 0; row < list.GetItemCount(); ++row) rows.push_back(RowOf(list, row));
  return rows;
}

// The cells of one column of a report list, top to bottom.
inline std::vector<std::string> ColumnCells(const wxListCtrl& list, int column) {
  std::vector<std::string> cells;
  for (long row = 0; row < list.GetItemCount(); ++row) cells.push_back(platform::FromWx(list.GetItemText(row, column)));
  return cells;
}

// Titles and widths of a report list's columns.
inline std::vector<std::pair<std::string, int>> Columns(const wxListCtrl& list) {
  std::vector<std::pair<std::string, int>> columns;
  for (int i = 0; i < list.GetColumnCount(); ++i) {
    wxListItem column;
    column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH | wxLIST_MASK_FORMAT);
    list.GetColumn(i, column);
    EXPECT_EQ(column.GetAlign(), wxLIST_FORMAT_LEFT) << "column " << i;
    columns.emplace_back(platform::FromWx(column.GetText()), column.GetWidth());
  }
  return columns;
}

// Selects exactly these rows.
inline void SelectRows(wxListView& list, const std::vector<long>& rows) {
  for (long row = 0; row < list.GetItemCount(); ++row) list.Select(row, false);
  for (long row : rows) list.Select(row, true);
}

// Points the settings store at a fresh folder for one test, and by choice
// the home folder (where Steam's settings are looked for) and PATH too; all
// three come back when it goes.
class PrivateSettings {
 public:
  enum class Scope { kSettingsOnly, kSettingsHomeAndPath };

  explicit PrivateSettings(Scope scope = Scope::kSettingsHomeAndPath) {
    if (scope == Scope::kSettingsHomeAndPath) {
      home_.emplace();
      bin_.emplace();
      PointAt("HOME", *home_);
      PointAt("PATH", *bin_);
    }
    PointAt("XDG_CONFIG_HOME", config_);
  }
  ~PrivateSettings() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first, it->second->c_str(), 1);
      } else {
        unsetenv(it->first);
      }
    }
  }
  PrivateSettings(const PrivateSettings&) = delete;
  PrivateSettings& operator=(const PrivateSettings&) = delete;

  SettingsStore Store() const { return SettingsStore(DefaultSettingsFolder()); }
  const TempDir& Dir() const { return config_; }
  // Only with Scope::kSettingsHomeAndPath.
  const std::string& Home() const { return home_->Path(); }
  const std::string& Bin() const { return bin_->Path(); }
  std::string FileText() const { return ReadWholeFile(Store().FilePath()); }

  std::optional<std::string> Read(const char* name) const {
    char buffer[kSettingsTextCapacity] = {};
    if (Store().ReadString(name, buffer, sizeof buffer) < 0) return std::nullopt;
    return std::string(buffer);
  }
  // The stored dword, or nothing when the value is missing or of another type.
  std::optional<std::int32_t> ReadDword(const char* name) const {
    const std::optional<settings::RegValue> value = Store().ReadValue(name);
    if (!value || value->type != settings::kRegDword || value->data.size() != 4) return std::nullopt;
    return Store().ReadDword(name);
  }
  void Write(const char* name, const std::string& text) const {
    ASSERT_EQ(Store().WriteString(name, text.c_str()), 0);
  }
  void WriteNumber(const char* name, std::int32_t value) const {
    ASSERT_EQ(Store().WriteDword(name, value), 0);
  }

  // Steam's own settings file naming its executable.
  void WriteSteamVdf(const std::string& steamExe) const {
    const std::string dir = Home() + "/.steam";
    std::filesystem::create_directories(dir);
    WriteWholeFile(dir + "/registry.vdf",
                   "\"Registry\"\n{\n \"HKCU\"\n {\n  \"Software\"\n  {\n   \"Valve\"\n   {\n"
                   "    \"Steam\"\n    {\n     \"SteamExe\"  \"" +
                       steamExe + "\"\n    }\n   }\n  }\n }\n}\n");
  }

 private:
  void PointAt(const char* name, const TempDir& dir) {
    const char* value = std::getenv(name);
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    setenv(name, dir.Path().c_str(), 1);
  }

  TempDir config_;
  std::optional<TempDir> home_;
  std::optional<TempDir> bin_;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Answers every message box with answer(request) while it lives and records
// what each showed; the real boxes come back when it goes. A box may be asked
// for from a worker: the UI thread shows it meanwhile.
class AnsweredBoxes {
 public:
  struct Box {
    std::string text;
    std::string caption;
    platform::BoxIcon icon;
    platform::BoxButtons buttons;
    wxWindow* owner;        // as asked for; it may be gone by the time a test looks
    std::string ownerKind;  // what the kind function named it, while it was there
    bool onUiThread;
  };
  using Answer = std::function<platform::BoxResult(const platform::MessageBoxRequest&)>;
  using OwnerKind = std::function<std::string(wxWindow*)>;

  explicit AnsweredBoxes(
      Answer answer = [](const platform::MessageBoxRequest&) { return platform::BoxResult::Ok; },
      OwnerKind ownerKind = nullptr)
      : answer_(std::move(answer)), ownerKind_(std::move(ownerKind)) {
    previous_ = platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& request) {
      Box box{request.text,
              request.caption,
              request.icon,
              request.buttons,
              request.owner,
              ownerKind_ ? ownerKind_(request.owner) : std::string(),
              wxIsMainThread() != 0};
      std::function<void(const Box&)> hook;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        boxes_.push_back(box);
        hook = onBox;
      }
      if (hook) hook(box);
      return answer_(request);
    });
  }
  ~AnsweredBoxes() { platform::SetMessageBoxHandler(previous_); }
  AnsweredBoxes(const AnsweredBoxes&) = delete;
  AnsweredBoxes& operator=(const AnsweredBoxes&) = delete;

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
  Answer answer_;
  OwnerKind ownerKind_;
  mutable std::mutex mutex_;
  std::vector<Box> boxes_;
  platform::MessageBoxHandler previous_;
};

// Answers the file dialog with a fixed choice and records the requests.
class AnsweredFileDialog {
 public:
  explicit AnsweredFileDialog(std::optional<std::string> choice) : choice_(std::move(choice)) {
    previous_ = platform::SetFileDialogHandler([this](const platform::FileDialogRequest& request) {
      seen.push_back(request);
      return choice_;
    });
  }
  ~AnsweredFileDialog() { platform::SetFileDialogHandler(previous_); }
  AnsweredFileDialog(const AnsweredFileDialog&) = delete;
  AnsweredFileDialog& operator=(const AnsweredFileDialog&) = delete;

  std::vector<platform::FileDialogRequest> seen;

 private:
  std::optional<std::string> choice_;
  platform::FileDialogHandler previous_;
};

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

// With TARNWICK_VIEWS_SHOTS set to a folder, saves what the screen shows of
// window there as name.png, for a look by eye.
inline void SaveShotIfAsked(wxWindow& window, const std::string& name) {
  const char* folder = std::getenv("TARNWICK_VIEWS_SHOTS");
  if (folder == nullptr || *folder == '\0') return;
  window.Raise();
  window.Refresh();
  window.Update();
  PumpFor(300ms);
  const wxRect rect = window.GetScreenRect();
  const std::string command = "/usr/bin/import -window root -crop " + std::to_string(rect.width) + "x" +
                              std::to_string(rect.height) + "+" + std::to_string(rect.x) + "+" +
                              std::to_string(rect.y) + " '" + folder + "/" + name + ".png'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace window_test
