// Helpers of the window tests of the server information, rules and options
// windows: a private settings store, answered message boxes and file dialogs,
// bounded event pumping and modal runs, and screenshots on request.
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/text.h"
#include "settings/settings_store.h"
#include "support/temp_dir.h"

namespace views_test {

using namespace std::chrono_literals;

// Handles window-system events, timers included, one at a time until done()
// or the limit. One at a time: a timer that falls due again while its handler
// runs would keep a "handle all pending" call going for ever.
template <typename Done>
bool PumpUntil(Done done, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  wxGUIEventLoop own;
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  if (loop == nullptr) loop = &own;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    loop->DispatchTimeout(5);
    wxTheApp->ProcessPendingEvents();
  }
  return true;
}

// Handles events for a while, for checks that something does not happen.
inline void PumpFor(std::chrono::milliseconds span) {
  PumpUntil([] { return false; }, span);
}

// While it lives, ends every modal window still open after a bound and fails
// the test, so a test that loses track of a window never hangs.
class ModalGuard {
 public:
  explicit ModalGuard(std::chrono::milliseconds limit = 20000ms) {
    timer_.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
      ADD_FAILURE() << "a modal window was left open";
      for (wxWindow* window : wxTopLevelWindows) {
        if (auto* dlg = dynamic_cast<wxDialog*>(window); dlg != nullptr && dlg->IsModal()) {
          dlg->EndModal(-99);
        }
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
  ModalGuard guard;
  const int result = dlg.ShowModal();
  EXPECT_TRUE(driven) << "the modal run ended before the test drove it";
  return result;
}

// The first shown top-level window of type T, or nullptr.
template <typename T>
T* FindTopLevel() {
  for (wxWindow* window : wxTopLevelWindows) {
    if (auto* found = dynamic_cast<T*>(window); found != nullptr && found->IsShown()) return found;
  }
  return nullptr;
}

// Presses a push button of dlg by id, as a click does.
inline void Press(wxWindow& dlg, int id) {
  wxCommandEvent event(wxEVT_BUTTON, id);
  event.SetEventObject(dlg.FindWindow(id));
  dlg.GetEventHandler()->ProcessEvent(event);
}

// A key as the dialog's key hook sees it before any control does.
inline void PressKey(wxWindow& dlg, int keyCode) {
  wxKeyEvent event(wxEVT_CHAR_HOOK);
  event.m_keyCode = keyCode;
  event.SetEventObject(&dlg);
  dlg.GetEventHandler()->ProcessEvent(event);
}

inline std::string Text(const wxWindow& dlg, int id) {
  const auto* edit = dynamic_cast<const wxTextCtrl*>(dlg.FindWindow(id));
  return edit ? platform::FromWx(edit->GetValue()) : "<no edit " + std::to_string(id) + ">";
}

inline void SetText(wxWindow& dlg, int id, const std::string& text) {
  dynamic_cast<wxTextCtrl*>(dlg.FindWindow(id))->ChangeValue(platform::ToWx(text));
}

// All cells of a report list, row by row.
inline std::vector<std::vector<std::string>> Rows(const wxListCtrl& list) {
  std::vector<std::vector<std::string>> rows;
  for (long row = 0; row < list.GetItemCount(); ++row) {
    std::vector<std::string> cells;
    for (int column = 0; column < list.GetColumnCount(); ++column) {
      cells.push_back(platform::FromWx(list.GetItemText(row, column)));
    }
    rows.push_back(cells);
  }
  return rows;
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

// Points the settings store, the home folder (where Steam's settings are
// looked for) and PATH at fresh folders for one test.
class PrivateSettings {
 public:
  PrivateSettings()
      : oldHome_(Env("HOME")), oldConfig_(Env("XDG_CONFIG_HOME")), oldPath_(Env("PATH")) {
    setenv("HOME", home_.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", config_.Path().c_str(), 1);
    setenv("PATH", bin_.Path().c_str(), 1);
  }
  ~PrivateSettings() {
    Restore("HOME", oldHome_);
    Restore("XDG_CONFIG_HOME", oldConfig_);
    Restore("PATH", oldPath_);
  }
  PrivateSettings(const PrivateSettings&) = delete;
  PrivateSettings& operator=(const PrivateSettings&) = delete;

  SettingsStore Store() const { return SettingsStore(DefaultSettingsFolder()); }
  const std::string& Home() const { return home_.Path(); }
  const std::string& Bin() const { return bin_.Path(); }
  std::string FileText() const { return ReadWholeFile(Store().FilePath()); }

  std::optional<std::string> ReadString(const char* name) const {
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

  // Steam's own settings file naming its executable.
  void WriteSteamVdf(const std::string& steamExe) const {
    const std::string dir = home_.Path() + "/.steam";
    std::filesystem::create_directories(dir);
    WriteWholeFile(dir + "/registry.vdf",
                   "\"Registry\"\n{\n \"HKCU\"\n {\n  \"Software\"\n  {\n   \"Valve\"\n   {\n"
                   "    \"Steam\"\n    {\n     \"SteamExe\"  \"" +
                       steamExe + "\"\n    }\n   }\n  }\n }\n}\n");
  }

 private:
  static std::optional<std::string> Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void Restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  TempDir home_;
  TempDir config_;
  TempDir bin_;
  std::optional<std::string> oldHome_;
  std::optional<std::string> oldConfig_;
  std::optional<std::string> oldPath_;
};

// Answers every message box with answer(request) and records it; the real
// boxes come back when it goes.
class AnsweredBoxes {
 public:
  explicit AnsweredBoxes(
      std::function<platform::BoxResult(const platform::MessageBoxRequest&)> answer =
          [](const platform::MessageBoxRequest&) { return platform::BoxResult::Ok; })
      : answer_(std::move(answer)) {
    previous_ = platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& request) {
      seen.push_back(request);
      return answer_(request);
    });
  }
  ~AnsweredBoxes() { platform::SetMessageBoxHandler(previous_); }
  AnsweredBoxes(const AnsweredBoxes&) = delete;
  AnsweredBoxes& operator=(const AnsweredBoxes&) = delete;

  std::vector<platform::MessageBoxRequest> seen;

 private:
  std::function<platform::BoxResult(const platform::MessageBoxRequest&)> answer_;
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

}  // namespace views_test
