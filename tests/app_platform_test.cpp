// The window-system seam: message boxes, the file dialog, hand-offs to the UI
// thread and dialogs built from the resource tables, with real wx windows.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialog_builder.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/password_prompt.h"
#include "platform/text.h"
#include "platform/ui_thread.h"
#include "res/resources.h"
#include "window_test_support.h"

namespace {

using namespace std::chrono_literals;

using window_test::PumpUntil;

// Waits, handling nothing, until a call is queued for the UI thread; false
// after a bound against hangs.
bool UntilQueued() {
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (!wxTheApp->HasPendingEvents()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Restores the real boxes whatever a test does.
struct BoxHandlerGuard {
  explicit BoxHandlerGuard(platform::MessageBoxHandler handler)
      : previous(platform::SetMessageBoxHandler(std::move(handler))) {}
  ~BoxHandlerGuard() { platform::SetMessageBoxHandler(previous); }
  platform::MessageBoxHandler previous;
};

struct BoxCase {
  std::string caption;
  platform::BoxIcon icon;
  platform::BoxButtons buttons;
  platform::BoxResult answer;
  std::string expectedCaption;
};

// Each row installs a fresh handler that records every request and returns the row's answer. One
// call must reach the handler exactly once, with every argument unchanged except an empty caption,
// which becomes the program's default caption as the first row shows.
TEST(MessageBoxSeam, ReplacedHandlerSeesTheRequestAndAnswers) {
  const BoxCase cases[] = {
      {"", platform::BoxIcon::None, platform::BoxButtons::Ok, platform::BoxResult::Ok, "Tarnwick"},
      {"Help", platform::BoxIcon::Information, platform::BoxButtons::Ok, platform::BoxResult::Ok,
       "Help"},
      {"Configure Options?", platform::BoxIcon::Information, platform::BoxButtons::YesNo,
       platform::BoxResult::Yes, "Configure Options?"},
      {"Configure Options?", platform::BoxIcon::Information, platform::BoxButtons::YesNo,
       platform::BoxResult::No, "Configure Options?"},
      {"WinSock Error!", platform::BoxIcon::Error, platform::BoxButtons::OkCancel,
       platform::BoxResult::Cancel, "WinSock Error!"},
  };
  // A real dialog serves as the owner, so the test can compare it with the pointer the handler
  // receives.
  wxDialog owner(nullptr, wxID_ANY, "owner");
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.expectedCaption);
    std::vector<platform::MessageBoxRequest> seen;
    // The guard is declared inside the loop, so each row's handler is removed before the next row
    // installs its own.
    BoxHandlerGuard guard([&](const platform::MessageBoxRequest& request) {
      seen.push_back(request);
      return c.answer;
    });
    const auto result = platform::ShowMessageBox(&owner, "some text", c.caption, c.icon, c.buttons);
    EXPECT_EQ(result, c.answer);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].owner, &owner);
    EXPECT_EQ(seen[0].text, "some text");
    EXPECT_EQ(seen[0].caption, c.expectedCaption);
    EXPECT_EQ(seen[0].icon, c.icon);
    EXPECT_EQ(seen[0].buttons, c.buttons);
  }
}

// The worker calls ShowMessageBox, and the handler records whether it ran on the main thread. The
// handler answers Yes only for the worker's text, so getting Yes back shows the request crossed
// threads with its text intact.
TEST(MessageBoxSeam, BoxFromAWorkerIsAnsweredOnTheUiThread) {
  std::atomic<bool> handlerOnUiThread{false};
  BoxHandlerGuard guard([&](const platform::MessageBoxRequest& request) {
    handlerOnUiThread = wxIsMainThread();
    return request.text == "update?" ? platform::BoxResult::Yes : platform::BoxResult::No;
  });
  auto answer = std::async(std::launch::async, [] {
    return platform::ShowMessageBox(nullptr, "update?", "New Update!",
                                    platform::BoxIcon::Information, platform::BoxButtons::YesNo);
  });
  // The box is answered only while the UI thread handles its queue, so the main thread pumps
  // events until the worker's future is ready instead of simply waiting on it.
  ASSERT_TRUE(PumpUntil([&] { return answer.wait_for(0ms) == std::future_status::ready; }));
  EXPECT_EQ(answer.get(), platform::BoxResult::Yes);
  EXPECT_TRUE(handlerOnUiThread);
}

// Called on the main thread, CallOnUiThread runs the work directly rather than queuing it, and
// reports true.
TEST(UiThread, RunsAtOnceOnTheUiThread) {
  int runs = 0;
  EXPECT_TRUE(platform::CallOnUiThread([&] { ++runs; }));
  EXPECT_EQ(runs, 1);  // already done when the call returns, with nothing pumped
}

TEST(UiThread, WorkerWaitsUntilTheUiThreadHasRunIt) {
  std::atomic<bool> ranOnUiThread{false};
  std::atomic<bool> returned{false};
  wxTheApp->ProcessPendingEvents();  // so the worker's call is the one queued
  std::thread worker([&] {
    EXPECT_TRUE(platform::CallOnUiThread([&] { ranOnUiThread = wxIsMainThread(); }));
    // The work is done before the call returns.
    EXPECT_TRUE(ranOnUiThread);
    returned = true;
  });
  // Nothing runs while the UI thread is busy elsewhere: the call waits queued.
  EXPECT_TRUE(UntilQueued());
  // The worker has not returned because UntilQueued handled nothing, which shows the worker is
  // blocked waiting for the UI thread rather than running the work itself.
  EXPECT_FALSE(returned);
  // Pumping now runs the queued call on the main thread, which lets the worker's CallOnUiThread
  // return.
  EXPECT_TRUE(PumpUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_TRUE(ranOnUiThread);
}

// StopUiCalls must release a worker already blocked in CallOnUiThread with false and drop its
// queued call. Later calls must then fail at once until ResumeUiCalls.
TEST(UiThread, StoppedCallsGiveUpAndNeverRunLater) {
  std::atomic<bool> ran{false};
  wxTheApp->ProcessPendingEvents();
  auto result = std::async(std::launch::async, [&] {
    return platform::CallOnUiThread([&] { ran = true; });
  });
  ASSERT_TRUE(UntilQueued());  // queued, not handled
  platform::StopUiCalls();
  // A bounded two-second wait is used instead of get(), so a worker that never wakes fails the
  // expectation rather than hanging the test.
  const bool finished = result.wait_for(2s) == std::future_status::ready;
  EXPECT_TRUE(finished);
  // get() is called only when the future is ready, because otherwise it would block.
  if (finished) {
    EXPECT_FALSE(result.get());
  }
  // The call dropped in the queue stays dropped.
  PumpUntil([] { return false; }, 100ms);
  EXPECT_FALSE(ran);

  // While stopped a worker does not even queue.
  auto late = std::async(std::launch::async, [&] { return platform::CallOnUiThread([&] { ran = true; }); });
  // Being ready within the bound with a false result shows the call returned without waiting for
  // the UI thread.
  ASSERT_EQ(late.wait_for(2s), std::future_status::ready);
  EXPECT_FALSE(late.get());
  // Resuming must not revive either dropped call, which the short pump that follows checks.
  platform::ResumeUiCalls();
  PumpUntil([] { return false; }, 50ms);
  EXPECT_FALSE(ran);
  // If the first worker never finished, this pumps until it does, so the std::async future's
  // destructor does not block on a stuck worker.
  if (!finished) PumpUntil([&] { return result.wait_for(0ms) == std::future_status::ready; });
}

// The handler gives one answer naming a file and one answer with no file. ChooseFile must return
// the handler's answer unchanged and pass the owner, title, filter and start folder through.
TEST(FileDialogSeam, ReplacedHandlerSeesTheRequest) {
  std::vector<platform::FileDialogRequest> seen;
  const std::vector<std::optional<std::string>> answers = {std::string("/opt/steam/steam.exe"),
                                                           std::nullopt};
  wxDialog owner(nullptr, wxID_ANY, "owner");
  for (const auto& answer : answers) {
    seen.clear();
    auto previous = platform::SetFileDialogHandler([&](const platform::FileDialogRequest& r) {
      seen.push_back(r);
      return answer;
    });
    EXPECT_EQ(platform::ChooseFile(&owner, "Select file", "Executable (*.exe)|*.exe||", "C:\\"),
              answer);
    // The previous handler is restored before the assertions, so a failing ASSERT cannot leave the
    // fake installed for later tests.
    platform::SetFileDialogHandler(previous);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].owner, &owner);
    EXPECT_EQ(seen[0].title, "Select file");
    EXPECT_EQ(seen[0].filter, "Executable (*.exe)|*.exe||");
    EXPECT_EQ(seen[0].startFolder, "C:\\");
  }
}

// The real password box: a masked field, "Remember for this server", OK and
// Cancel; what was typed comes back only through OK.
TEST(PasswordBox, AMaskedFieldWhoseTextComesBackOnlyThroughOk) {
  // Each case sets the field text, the check box and the button that ends the box; expected is
  // empty when the box is ended with Cancel.
  struct Case {
    const char* typed;
    bool remember;
    int button;
    std::optional<platform::PasswordAnswer> expected;
  };
  const Case cases[] = {
      {"s3cret word", true, wxID_OK, platform::PasswordAnswer{"s3cret word", true}},
      {"", false, wxID_OK, platform::PasswordAnswer{"", false}},
      {"typed", true, wxID_CANCEL, std::nullopt},
  };
  wxDialog owner(nullptr, wxID_ANY, "owner");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::string text;
    bool masked = false;
    // AskPassword runs a modal loop, so the test drives the box from a timer that fires every 10
    // ms inside that loop.
    wxTimer answer;
    answer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      for (wxWindow* window : wxTopLevelWindows) {
        auto* box = dynamic_cast<wxDialog*>(window);
        // Only a modal dialog titled Password is handled, and other top-level windows such as the
        // owner are skipped. The timer keeps firing until the box appears.
        if (box == nullptr || !box->IsModal() || box->GetTitle() != "Password") continue;
        // Stopping the timer before answering keeps it from firing again while the box closes.
        answer.Stop();
        for (wxWindow* child : box->GetChildren()) {
          if (auto* field = dynamic_cast<wxTextCtrl*>(child)) {
            // Records whether the field hides typed characters, before filling it with the case's
            // text.
            masked = field->HasFlag(wxTE_PASSWORD);
            field->SetValue(c.typed);
          } else if (auto* check = dynamic_cast<wxCheckBox*>(child)) {
            EXPECT_EQ(check->GetLabel(), "Remember for this server");
            check->SetValue(c.remember);
          } else if (auto* label = dynamic_cast<wxStaticText*>(child)) {
            // The prompt's label is read here and checked after AskPassword returns.
            text = platform::FromWx(label->GetLabel());
          }
        }
        // The case's button decides whether AskPassword returns what was typed or nothing. The
        // empty-password case shows that OK returns even an empty string.
        box->EndModal(c.button);
        return;
      }
    });
    answer.Start(10);
    window_test::ModalGuard guard(20000ms);
    const std::optional<platform::PasswordAnswer> got = platform::AskPassword(&owner, "Lambda Lounge");
    EXPECT_TRUE(masked);
    // The prompt is the server name passed to AskPassword followed by " needs a password:".
    EXPECT_EQ(text, "Lambda Lounge needs a password:");
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(got->password, c.expected->password);
      EXPECT_EQ(got->remember, c.expected->remember);
    }
  }
}

// A filter holds pipe-separated description and pattern pairs and may end in "||".
// WildcardFromFilter must drop that trailing "||" and leave a filter without one, including the
// empty filter, unchanged.
TEST(FileDialogSeam, FilterBecomesAWxWildcard) {
  const std::pair<std::string, std::string> cases[] = {
      {"Executable (*.exe)|*.exe||", "Executable (*.exe)|*.exe"},
      {"Text (*.txt)|*.txt|All (*.*)|*.*||", "Text (*.txt)|*.txt|All (*.*)|*.*"},
      {"All (*)|*", "All (*)|*"},
      {"", ""},
  };
  for (const auto& [filter, wildcard] : cases) EXPECT_EQ(platform::WildcardFromFilter(filter), wildcard);
}

// ToWx takes the bytes as UTF-8 when they are valid and otherwise reads them as Latin-1, as the
// lone 0xE9 case shows.
TEST(WxText, BytesThatAreNotUtf8StillShow) {
  EXPECT_EQ(platform::ToWx("plain"), wxString("plain"));
  EXPECT_EQ(platform::ToWx("caf\xc3\xa9"), wxString::FromUTF8("caf\xc3\xa9"));
  // Latin-1 é from a game server's name.
  EXPECT_EQ(platform::ToWx("caf\xe9"), wxString::FromUTF8("caf\xc3\xa9"));
  // Round trip: valid UTF-8 sent through ToWx comes back from FromWx byte for byte.
  EXPECT_EQ(platform::FromWx(platform::ToWx("caf\xc3\xa9")), "caf\xc3\xa9");
}

// Maps each resource control kind to the wx class the builder is expected to create; a kind not in
// the switch falls through to false.
bool KindMatches(wxWindow* w, res::Kind kind) {
  switch (kind) {
    case res::Kind::ListView: return dynamic_cast<wxListView*>(w) != nullptr;
    case res::Kind::Edit: return dynamic_cast<wxTextCtrl*>(w) != nullptr;
    case res::Kind::Button: return dynamic_cast<wxButton*>(w) != nullptr;
    case res::Kind::CheckBox: return dynamic_cast<wxCheckBox*>(w) != nullptr;
    case res::Kind::GroupBox: return dynamic_cast<wxStaticBox*>(w) != nullptr;
    case res::Kind::Label: return dynamic_cast<wxStaticText*>(w) != nullptr;
    case res::Kind::Picture: return dynamic_cast<wxStaticBitmap*>(w) != nullptr;
    case res::Kind::Choice: return dynamic_cast<wxChoice*>(w) != nullptr;
    case res::Kind::RadioButton: return dynamic_cast<wxRadioButton*>(w) != nullptr;
  }
  return false;
}

TEST(DialogBuilder, EveryTemplateBuildsItsControlsWhereTheTableSays) {
  // Each listed dialog is looked up in the resource table and built onto an empty wxDialog.
  // BuildDialog returns the created windows in table order, and the per-control loop below indexes
  // them by that order.
  for (int id : {102, 131, 133, 141, 145}) {
    SCOPED_TRACE(id);
    const res::Dialog& table = *res::FindDialog(id);
    wxDialog dlg;
    const std::vector<wxWindow*> controls = platform::BuildDialog(dlg, nullptr, table);
    ASSERT_EQ(controls.size(), table.controlCount);
    EXPECT_EQ(dlg.GetTitle(), platform::ToWx(table.caption));
    // One dialog unit as in the original's font: 6 x 13 pixels per 4 x 8 units.
    EXPECT_EQ(dlg.ConvertDialogToPixels(wxSize(4, 8)), wxSize(6, 13));
    // The client area must equal the template's width and height converted from dialog units.
    EXPECT_EQ(dlg.GetClientSize(), dlg.ConvertDialogToPixels(wxSize(table.w, table.h)));

    for (std::size_t i = 0; i < table.controlCount; ++i) {
      const res::Control& c = table.controls[i];
      wxWindow* w = controls[i];
      SCOPED_TRACE(std::to_string(i) + " " + c.text);
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w->GetParent(), &dlg);
      // Controls with res::NoId are skipped here; a real id must match both the window's id and
      // lookup through FindWindow.
      if (c.id != res::NoId) {
        EXPECT_EQ(w->GetId(), c.id);
        EXPECT_EQ(dlg.FindWindow(c.id), w);
      }
      EXPECT_TRUE(KindMatches(w, c.kind));
      // The expected cell is the table's position and size converted from dialog units. For
      // example, a 4 x 8 unit cell becomes 6 x 13 pixels.
      const wxRect cell(dlg.ConvertDialogToPixels(wxPoint(c.x, c.y)),
                        dlg.ConvertDialogToPixels(wxSize(c.w, c.h)));
      if (c.kind == res::Kind::Label) {
        // A label may grow past its cell to show all of its text, never shrink.
        EXPECT_TRUE(w->GetRect().Contains(cell));
        EXPECT_EQ(w->GetRect().y, cell.y);
        EXPECT_EQ(w->GetRect().height, cell.height);
        // A right-aligned label may grow only leftward, so its right edge stays on the cell; any
        // other label keeps the cell's left edge and grows rightward.
        if (c.style & res::kAlignRight) {
          EXPECT_EQ(w->GetRect().GetRight(), cell.GetRight());
        } else {
          EXPECT_EQ(w->GetRect().x, cell.x);
        }
      } else if (table.controlCount == 1) {
        // wx stretches a dialog's only child over the whole client area.
        EXPECT_EQ(w->GetSize(), dlg.GetClientSize());
      } else {
        EXPECT_EQ(w->GetRect(), cell);
      }
      // The kHidden style bit means the control starts hidden; a control without it must be shown.
      EXPECT_EQ(w->IsShown(), (c.style & res::kHidden) == 0);
      if (c.kind == res::Kind::Edit) {
        auto* edit = static_cast<wxTextCtrl*>(w);
        // An edit is editable exactly when kReadOnly is absent from its style bits.
        EXPECT_EQ(edit->IsEditable(), (c.style & res::kReadOnly) == 0);
      } else if (c.kind != res::Kind::ListView && c.kind != res::Kind::Picture) {
        EXPECT_EQ(w->GetLabel(), platform::ToWx(c.text));
        // Nothing clipped: the text fits its rectangle (check boxes leave room for the box).
        const int room = w->GetSize().x - (c.kind == res::Kind::CheckBox ? 16 : 0);
        EXPECT_LE(w->GetTextExtent(w->GetLabel()).x, room);
      }
    }
  }
}

// A dialog id together with style bits that must all be set and bits that must all be clear on the
// built dialog.
struct StyleCase {
  int dialog;
  long mustHave;
  long mustNotHave;
};

TEST(DialogBuilder, WindowStyles) {
  const StyleCase cases[] = {
      // The main window and the server window can be resized.
      {102, wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxDIALOG_NO_PARENT | wxRESIZE_BORDER | wxMAXIMIZE_BOX,
       wxMINIMIZE_BOX | wxFRAME_NO_TASKBAR | wxFRAME_TOOL_WINDOW},
      {131, wxCAPTION | wxCLOSE_BOX, wxRESIZE_BORDER | wxFRAME_TOOL_WINDOW | wxSTAY_ON_TOP},
      {133, wxCAPTION | wxCLOSE_BOX | wxFRAME_TOOL_WINDOW | wxSTAY_ON_TOP | wxRESIZE_BORDER, wxMINIMIZE_BOX},
      {141, wxCAPTION | wxCLOSE_BOX | wxFRAME_TOOL_WINDOW, wxRESIZE_BORDER | wxSTAY_ON_TOP},
      {145, wxBORDER_NONE, wxCAPTION | wxCLOSE_BOX | wxRESIZE_BORDER},
  };
  for (const StyleCase& c : cases) {
    SCOPED_TRACE(c.dialog);
    wxDialog dlg;
    platform::BuildDialog(dlg, nullptr, *res::FindDialog(c.dialog));
    const long style = dlg.GetWindowStyleFlag();
    // mustHave is checked as a subset and mustNotHave as disjoint, so any other bits may vary.
    EXPECT_EQ(style & c.mustHave, c.mustHave);
    EXPECT_EQ(style & c.mustNotHave, 0);
  }
}

// The server view's Join button must become the default item, while the options dialog has none.
// In the options dialog only the update interval field is checked for a validator. Every control
// of the rules dialog has an id, so FirstControlWithoutId returns null for it.
TEST(DialogBuilder, DefaultButtonDigitsOnlyAndSingleLabelsPerRow) {
  wxDialog view;
  platform::BuildDialog(view, nullptr, *res::FindDialog(res::dlg::ServerView));
  auto* join = dynamic_cast<wxButton*>(view.FindWindow(res::serverview::Join));
  ASSERT_NE(join, nullptr);
  EXPECT_EQ(view.GetDefaultItem(), join);

  wxDialog options;
  platform::BuildDialog(options, nullptr, *res::FindDialog(res::dlg::Options));
  EXPECT_EQ(options.GetDefaultItem(), nullptr);
  auto* interval = options.FindWindow(res::options::UpdateInterval);
  ASSERT_NE(interval, nullptr);
  EXPECT_NE(interval->GetValidator(), nullptr);
  EXPECT_EQ(options.FindWindow(res::options::CommandLine)->GetValidator(), nullptr);

  wxDialog rules;
  const auto controls = platform::BuildDialog(rules, nullptr, *res::FindDialog(res::dlg::Rules));
  EXPECT_EQ(platform::FirstControlWithoutId(*res::FindDialog(res::dlg::Rules), controls), nullptr);
}

// The right-aligned status label must keep its rectangle when its text changes. The first control
// without an id, the server count label, must stay left-aligned.
TEST(DialogBuilder, LabelsKeepTheirAlignmentWhenTheTextChanges) {
  wxDialog dlg;
  const auto controls = platform::BuildDialog(dlg, nullptr, *res::FindDialog(res::dlg::Main));
  auto* status = dynamic_cast<wxStaticText*>(dlg.FindWindow(res::mainwnd::StatusLine));
  ASSERT_NE(status, nullptr);
  const wxRect before = status->GetRect();
  // A wxStaticText normally resizes to fit new text, so an unchanged rectangle shows the builder
  // kept this label's size fixed.
  status->SetLabel("Status: Connected...");
  EXPECT_EQ(status->GetRect(), before);
  EXPECT_TRUE(status->HasFlag(wxALIGN_RIGHT));
  auto* count = dynamic_cast<wxStaticText*>(
      platform::FirstControlWithoutId(*res::FindDialog(res::dlg::Main), controls));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->GetLabel(), "Total Servers: 0");
  EXPECT_FALSE(count->HasFlag(wxALIGN_RIGHT));
}

// The program icon must hold exactly three sizes, and the splash picture must load at its own
// size. An unknown picture id must yield an invalid bitmap.
TEST(PlatformPictures, IconSizesSplashPictureAndMenu) {
  const wxIconBundle icons = platform::LoadIconBundle(res::pic::ProgramIcon);
  EXPECT_EQ(icons.GetIconCount(), 3u);
  for (int size : {16, 32, 48}) {
    // With FALLBACK_NONE, a size missing from the bundle gives an invalid icon instead of the
    // nearest size.
    const wxIcon icon = icons.GetIcon(size, wxIconBundle::FALLBACK_NONE);
    ASSERT_TRUE(icon.IsOk()) << size;
    EXPECT_EQ(icon.GetWidth(), size);
  }
  const wxBitmap splash = platform::LoadPictureBitmap(res::pic::SplashBitmap);
  ASSERT_TRUE(splash.IsOk());
  EXPECT_EQ(splash.GetSize(), wxSize(289, 332));
  EXPECT_FALSE(platform::LoadPictureBitmap(999).IsOk());

  wxDialog dlg;
  platform::BuildDialog(dlg, nullptr, *res::FindDialog(res::dlg::Splash));
  auto* picture = dynamic_cast<wxStaticBitmap*>(dlg.FindWindow(res::splash::Picture));
  ASSERT_NE(picture, nullptr);
  // The splash dialog's picture control must show the bitmap at the same size as the direct load.
  EXPECT_EQ(picture->GetBitmap().GetSize(), wxSize(289, 332));

  // The unique_ptr owns the popup menu. The table lists its items in menu order, each with the
  // resource command it must map back to.
  std::unique_ptr<wxMenu> menu(platform::LoadPopupMenu(res::menu::ServerList));
  ASSERT_NE(menu, nullptr);
  const std::pair<int, const char*> items[] = {{32775, "View Info"},
                                               {32774, "Join"},
                                               {32786, "Join when a slot frees"},
                                               {32787, "Cancel waiting for a slot"},
                                               {32772, "Remove"},
                                               {32780, "Add to favourites"},
                                               {32781, "Remove from favourites"},
                                               {32782, "Refresh"},
                                               {32783, "Copy address"},
                                               {32784, "Stop"},
                                               {32785, "Forget password"}};
  ASSERT_EQ(menu->GetMenuItemCount(), std::size(items));
  for (std::size_t i = 0; i < std::size(items); ++i) {
    const wxMenuItem* item = menu->FindItemByPosition(i);
    // ResourceCommandId translates the item's wx id back to the resource command, and the wx id
    // itself must stay below 0x7FFF.
    EXPECT_EQ(platform::ResourceCommandId(item->GetId()), items[i].first);
    EXPECT_LT(item->GetId(), 0x7FFF);
    EXPECT_EQ(item->GetItemLabelText(), items[i].second);
  }
  // An id that has no popup menu yields null.
  EXPECT_EQ(platform::LoadPopupMenu(129), nullptr);
}

}  // namespace
