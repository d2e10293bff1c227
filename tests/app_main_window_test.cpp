// The main window built for real under the test display: its controls, its
// list columns, what its start-up does to the settings, and how it ends.
#include <gtest/gtest.h>
#include <wx/radiobut.h>
#include <wx/splitter.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/main_app.h"
#include "app/main_dlg.h"
#include "app/startup_settings.h"
#include "app/status_line.h"
#include "app_test_support.h"
#include "settings/settings_store.h"
#include "views/server_view.h"

namespace {

using namespace app_test;

using MainWindow = MainWindowTest;

TEST_F(MainWindow, ServerListColumns) {
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  ASSERT_NE(dlg->ServerList, nullptr);
  const std::pair<const char*, int> expected[] = {
      {"Type", 60}, {"Address", 120}, {"Title", 150}, {"Players", 50}, {"Map", 80}, {"Ping", 35}};
  ASSERT_EQ(dlg->ServerList->GetColumnCount(), 6);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    wxListItem column;
    column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH | wxLIST_MASK_FORMAT);
    ASSERT_TRUE(dlg->ServerList->GetColumn(i, column));
    EXPECT_EQ(column.GetText(), expected[i].first);
    EXPECT_EQ(column.GetWidth(), expected[i].second);
    EXPECT_EQ(column.GetAlign(), wxLIST_FORMAT_LEFT);
  }
  EXPECT_EQ(dlg->ServerList->GetItemCount(), 0);
  EXPECT_TRUE(dlg->ServerList->HasFlag(wxLC_REPORT));
  EXPECT_FALSE(dlg->ServerList->HasFlag(wxLC_SINGLE_SEL));
  EXPECT_FALSE(dlg->ServerList->HasFlag(wxLC_SORT_ASCENDING));
  EXPECT_FALSE(dlg->ServerList->HasFlag(wxLC_SORT_DESCENDING));
  EXPECT_TRUE(dlg->ServerList->HasFlag(wxLC_HRULES));
  EXPECT_TRUE(dlg->ServerList->HasFlag(wxLC_VRULES));
}

enum class K { Splitter, Label, Button, Edit, Group, Check, Radio };

struct ControlCase {
  int id;  // -1: found by position in creation order
  K kind;
  const char* text;
  bool visible;
};

TEST_F(MainWindow, ControlsInCreationOrder) {
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  const ControlCase expected[] = {
      {-1, K::Splitter, "", true},  // the list, and the details pane below it
      {-1, K::Label, "Total Servers: 0", true},
      {1008, K::Label, "Latest version: 1", true},
      {1009, K::Label, "Status: Connected...", true},
      {1011, K::Button, "Options", true},
      {1030, K::Button, "Refresh List", true},
      {1010, K::Button, "Get new list", true},
      {1110, K::Radio, "Internet", true},
      {1111, K::Radio, "Favourites", true},
      {1112, K::Radio, "History", true},
      {1113, K::Radio, "LAN", true},
      {1108, K::Button, "Stop", true},
      {-1, K::Label, "Address:", true},
      {1033, K::Edit, "", true},
      {1035, K::Button, "Add", true},
      {1037, K::Button, "Update", false},
      {-1, K::Group, "Add Server", true},
      {1049, K::Button, "?", true},
      // The filter bar.
      {-1, K::Label, "Filter:", true},
      {1100, K::Edit, "", true},
      {-1, K::Label, "Max ping:", true},
      {1104, K::Edit, "", true},
      {-1, K::Label, "Country:", true},
      {1109, K::Edit, "", true},
      {1103, K::Check, "Favourites only", true},
      {1101, K::Check, "Hide empty", true},
      {1102, K::Check, "Hide full", true},
      {1105, K::Check, "Hide passworded", true},
      {1106, K::Check, "Hide bots-only", true},
      {1107, K::Check, "VAC only", true},
  };
  const wxWindowList& children = dlg->GetChildren();
  ASSERT_EQ(children.size(), std::size(expected));
  std::size_t i = 0;
  for (wxWindow* child : children) {
    const ControlCase& c = expected[i++];
    SCOPED_TRACE(std::to_string(i - 1) + " " + c.text);
    if (c.id != -1) {
      EXPECT_EQ(child->GetId(), c.id);
    } else {
      EXPECT_LT(child->GetId(), 0);  // no id of its own
    }
    switch (c.kind) {
      case K::Splitter: EXPECT_NE(dynamic_cast<wxSplitterWindow*>(child), nullptr); break;
      case K::Label: EXPECT_NE(dynamic_cast<wxStaticText*>(child), nullptr); break;
      case K::Button: EXPECT_NE(dynamic_cast<wxButton*>(child), nullptr); break;
      case K::Edit: EXPECT_NE(dynamic_cast<wxTextCtrl*>(child), nullptr); break;
      case K::Group: EXPECT_NE(dynamic_cast<wxStaticBox*>(child), nullptr); break;
      case K::Check: EXPECT_NE(dynamic_cast<wxCheckBox*>(child), nullptr); break;
      case K::Radio: EXPECT_NE(dynamic_cast<wxRadioButton*>(child), nullptr); break;
    }
    if (c.kind == K::Edit) {
      EXPECT_EQ(static_cast<wxTextCtrl*>(child)->GetValue(), c.text);
      EXPECT_TRUE(static_cast<wxTextCtrl*>(child)->IsEditable());
    } else if (c.kind != K::Splitter) {
      EXPECT_EQ(child->GetLabel(), c.text);
    }
    EXPECT_EQ(child->IsShown(), c.visible);
  }

  // The bound members.
  EXPECT_EQ(dlg->ServerList, dlg->FindWindow(1000));
  EXPECT_EQ(dlg->VersionLabel, dlg->FindWindow(1008));
  EXPECT_EQ(dlg->StatusLine, dlg->FindWindow(1009));
  EXPECT_EQ(dlg->GetNewListButton, dlg->FindWindow(1010));
  EXPECT_EQ(dlg->AddressField, dlg->FindWindow(1033));
  ASSERT_NE(dlg->ServerCountLabel, nullptr);
  EXPECT_EQ(dlg->ServerCountLabel, children.front()->GetNextSibling());
  EXPECT_TRUE(dlg->VersionLabel->HasFlag(wxALIGN_RIGHT));
  EXPECT_TRUE(dlg->StatusLine->HasFlag(wxALIGN_RIGHT));
  // No OK, Cancel or default button.
  EXPECT_EQ(dlg->GetDefaultItem(), nullptr);
  EXPECT_EQ(dlg->FindWindow(wxID_OK), nullptr);
  EXPECT_EQ(dlg->FindWindow(wxID_CANCEL), nullptr);
}

TEST_F(MainWindow, CaptionFrameIconTimersAndHandle) {
  {
    MainDlg dlg(OptionsFor(master));
    EXPECT_EQ(dlg.GetTitle(), "Tarnwick");
    EXPECT_EQ(dlg.GetParent(), nullptr);
    EXPECT_TRUE(dlg.HasFlag(wxCLOSE_BOX));
    EXPECT_TRUE(dlg.HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(dlg.HasFlag(wxMINIMIZE_BOX));
    EXPECT_TRUE(dlg.HasFlag(wxMAXIMIZE_BOX));
    EXPECT_FALSE(dlg.HasFlag(wxFRAME_NO_TASKBAR));
    EXPECT_FALSE(dlg.IsShown());
    // Built but not initialised: nothing bound, nothing published, no timer,
    // no connection.
    EXPECT_EQ(dlg.ServerList, nullptr);
    EXPECT_EQ(MainWindowHandle.load(), nullptr);
    EXPECT_FALSE(dlg.KeepAliveTimer().IsRunning());
    EXPECT_EQ(master.Accepted(), 0);

    SetAppMainWindow(&dlg);
    ModalGuard guard;
    ASSERT_TRUE(dlg.Initialise());
    EXPECT_EQ(MainWindowHandle.load(), &dlg);
    EXPECT_FALSE(dlg.GetIcons().IsEmpty());
    EXPECT_TRUE(dlg.GetIcons().GetIcon(32, wxIconBundle::FALLBACK_NONE).IsOk());
    EXPECT_TRUE(dlg.KeepAliveTimer().IsRunning());
    EXPECT_EQ(dlg.KeepAliveTimer().GetId(), 3);
    EXPECT_EQ(dlg.KeepAliveTimer().GetInterval(), 1000);
    EXPECT_FALSE(dlg.KeepAliveTimer().IsOneShot());
    EXPECT_FALSE(dlg.ListButtonTimer().IsRunning());
    EXPECT_EQ(dlg.ListButtonTimer().GetId(), 2);
    EXPECT_NE(dlg.Master()->Current(), nullptr);
    EXPECT_FALSE(dlg.IsShown());  // the start-up runs before the window shows
    // The address is typed in orange.
    const wxColour orange = dlg.AddressField->GetForegroundColour();
    EXPECT_EQ(RgbColour(orange.Red(), orange.Green(), orange.Blue()), RgbColour(223, 143, 17));
  }
  // Workers never reach a destroyed window.
  EXPECT_EQ(MainWindowHandle.load(), nullptr);
  EXPECT_EQ(AppMainWindow(), nullptr);
}

TEST_F(MainWindow, ShowingRunsTheStartUpFirst) {
  MainDlg dlg(OptionsFor(master));
  SetAppMainWindow(&dlg);
  bool shownInitialised = false;
  WhenModal drive(dlg, [&] {
    shownInitialised = dlg.IsShown() && dlg.ServerList != nullptr && dlg.ServerList->GetColumnCount() == 6 &&
                       dlg.KeepAliveTimer().IsRunning() && Label(dlg.VersionLabel) == "Latest version: 1" &&
                       Label(dlg.StatusLine) == "Status: Connected...";
    dlg.EndModal(7);
  });
  ModalGuard guard;
  EXPECT_EQ(dlg.ShowModal(), 7);
  EXPECT_TRUE(shownInitialised);
  EXPECT_EQ(settings.Read("Version"), "1");
}

// Giving a control of a shown window the focus takes the display's keyboard
// focus, one per display: such tests take turns (see tarnwick_add_test).
using MainWindowInput = MainWindowTest;

// Close box, Escape, and Enter while no push button has the focus all end
// the window; Enter on a focused push button presses it instead.
// Only the close box ends the window (and with it the list): Enter acts on
// what has the focus, Escape does nothing.
TEST_F(MainWindowInput, OnlyTheCloseBoxEndsTheWindow) {
  struct Case {
    const char* name;
    std::function<void(MainDlg&)> act;
    bool ends;
    std::optional<std::string> boxCaption;  // the one box the key brought up
    bool opensServerWindow;
  };
  const Case cases[] = {
      {"close box", [](MainDlg& dlg) { dlg.Close(); }, true, std::nullopt, false},
      {"Escape", [](MainDlg& dlg) { PressKey(dlg, WXK_ESCAPE); }, false, std::nullopt, false},
      {"Enter on a selected row",
       [](MainDlg& dlg) {
         AppendServerRow(dlg.ListControls(), FakeRow("127.0.0.1:9"));
         SelectRows(*dlg.ServerList, {0});
         dlg.ServerList->SetFocus();
         PressKey(dlg, WXK_RETURN);
       },
       false, std::nullopt, true},
      {"Enter in the list with no row selected",
       [](MainDlg& dlg) {
         dlg.ServerList->SetFocus();
         PressKey(dlg, WXK_RETURN);
       },
       false, std::nullopt, false},
      // A port that is no number is refused at once, so the add's box shows
      // without any query.
      {"Enter in the address field adds the server",
       [](MainDlg& dlg) {
         dlg.AddressField->ChangeValue("127.0.0.1:abc");
         dlg.AddressField->SetFocus();
         PressKey(dlg, WXK_RETURN);
       },
       false, std::string("WinSock Error!"), false},
      {"keypad Enter", [](MainDlg& dlg) { PressKey(dlg, WXK_NUMPAD_ENTER); }, false, std::nullopt, false},
      {"Enter on the help button",
       [](MainDlg& dlg) {
         dlg.FindWindow(1049)->SetFocus();
         PressKey(dlg, WXK_RETURN);
       },
       false, std::string("Help"), false},
      {"another key", [](MainDlg& dlg) { PressKey(dlg, 'A'); }, false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.Clear();
    MainDlg dlg(OptionsFor(master));
    bool stillShown = false;
    bool serverWindowOpened = false;
    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      ServerView* view = FindTopLevel<ServerView>();
      if (view == nullptr || !view->IsModal()) return;
      serverWindowOpened = true;
      view->EndModal(wxID_CANCEL);
    });
    closer.Start(20);
    WhenModal drive(dlg, [&] {
      c.act(dlg);
      PumpUntil([&] { return !boxes.All().empty() || serverWindowOpened || !dlg.IsModal(); }, 500ms);
      PumpFor(100ms);
      stillShown = dlg.IsModal();
      if (dlg.IsModal()) dlg.EndModal(-5);
    });
    ModalGuard guard;
    const int result = dlg.ShowModal();
    closer.Stop();
    EXPECT_EQ(stillShown, !c.ends);
    EXPECT_EQ(result == -5, !c.ends);
    EXPECT_FALSE(dlg.IsShown());
    EXPECT_EQ(serverWindowOpened, c.opensServerWindow);
    if (c.boxCaption) {
      ASSERT_EQ(boxes.All().size(), 1u);
      EXPECT_EQ(boxes.All()[0].caption, *c.boxCaption);
    } else {
      EXPECT_TRUE(boxes.All().empty());
    }
  }
}

// "Get new list" is disabled while the download runs: the keyboard focus
// moves on to the list instead of staying on a disabled button.
TEST_F(MainWindowInput, FocusLeavesTheListButtonForTheList) {
  master.Always("#GETSERVERS#", FakeMasterReply().Pause(300ms).Message("#SENDINGLIST#").Message("#DONE#"));
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  dlg->GetNewListButton->SetFocus();
  ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == dlg->GetNewListButton; }, 2000ms));
  PressKey(*dlg, WXK_RETURN);
  EXPECT_FALSE(dlg->GetNewListButton->IsEnabled());
  wxWindow* focus = wxWindow::FindFocus();
  EXPECT_TRUE(focus == dlg->ServerList || (focus != nullptr && focus->GetParent() == dlg->ServerList));
  ASSERT_TRUE(PumpUntil([&] { return dlg->GetNewListButton->IsEnabled(); }, 5000ms));
}

struct SeedCase {
  const char* name;
  std::optional<std::string> version;  // nullopt: no settings at all
  std::optional<std::string> master;
  std::string expectedMaster;
};

TEST_F(MainWindow, StartUpSeedsVersionAndMasterServer) {
  const SeedCase cases[] = {
      {"first run", std::nullopt, std::nullopt, "localhost"},
      {"version 1 keeps the user's master", std::string("1"), std::string("master.example.org"),
       "master.example.org"},
      {"version 1 without a master writes nothing", std::string("1"), std::nullopt, ""},
      {"version 10", std::string("10"), std::string("master.example.org"), "localhost"},
      {"version 2", std::string("2"), std::string("master.example.org"), "localhost"},
      {"empty version", std::string(""), std::string("master.example.org"), "localhost"},
      {"version with a trailing blank", std::string("1 "), std::string("m.example.org"), "localhost"},
  };
  for (const SeedCase& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateSettings fresh{PrivateSettings::Scope::kSettingsOnly};
    fresh.Write("GamePath", "/nonexistent/launcher");
    if (c.version) fresh.Write("Version", *c.version);
    if (c.master) fresh.Write("MasterServer", *c.master);
    {
      auto dlg = Start();
      EXPECT_TRUE(initialised);
    }
    EXPECT_EQ(fresh.Read("Version"), "1");
    EXPECT_EQ(fresh.Read("MasterServer").value_or(""), c.expectedMaster);
    // Seeded once, the next start writes nothing.
    EXPECT_FALSE(SeedVersionSettings(fresh.Store()));
  }
}

// Step 10 of the start-up: the options question, asked only when no game
// path is stored, before the window shows. The answer here is No.
TEST_F(MainWindow, AsksToConfigureTheOptionsWhenNoGamePathIsStored) {
  struct Case {
    const char* name;
    std::optional<std::string> gamePath;
    bool asked;
  };
  const Case cases[] = {
      {"no game path", std::nullopt, true},
      {"empty game path", std::string(""), true},
      {"game path set", std::string("/usr/bin/steam"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateSettings fresh{PrivateSettings::Scope::kSettingsOnly};
    if (c.gamePath) fresh.Write("GamePath", *c.gamePath);
    boxes.Clear();
    bool shownWhenAsked = true;
    boxes.onBox = [&](const Boxes::Box&) { shownWhenAsked = FindTopLevel<MainDlg>() != nullptr; };
    {
      auto dlg = Start();
      EXPECT_TRUE(initialised);
    }
    boxes.onBox = nullptr;
    if (c.asked) {
      ASSERT_EQ(boxes.All().size(), 1u);
      const Boxes::Box box = boxes.All()[0];
      EXPECT_EQ(box.text, "You have not configured your options, would you like to do so now?");
      EXPECT_EQ(box.caption, "Configure Options?");
      EXPECT_EQ(box.buttons, platform::BoxButtons::YesNo);
      EXPECT_EQ(box.icon, platform::BoxIcon::Information);
      EXPECT_EQ(box.ownerKind, "main");
      EXPECT_FALSE(shownWhenAsked);
    } else {
      EXPECT_TRUE(boxes.All().empty());
    }
  }
}

// A list source chosen in the options offered on a first run holds at once,
// not from the next start.
TEST_F(MainWindow, ListSourceChosenInTheFirstRunOptionsHoldsAtOnce) {
  PrivateSettings fresh{PrivateSettings::Scope::kSettingsOnly};
  boxes.onBox = [&](const Boxes::Box& box) {
    // What the options window stores when the user picks the Steam master.
    if (box.caption == "Configure Options?") fresh.Write("ListSource", "Steam master");
  };
  auto dlg = Start();
  boxes.onBox = nullptr;
  ASSERT_TRUE(initialised);
  EXPECT_EQ(dlg->Source(), ListSource::kSteamMaster);
  EXPECT_EQ(Label(dlg->StatusLine), "Status: List: Steam master");
  EXPECT_FALSE(dlg->KeepAliveTimer().IsRunning());
}

// The program's run: exit status 0 once the user closes the window, with its
// master or without one (then after the failure box).
TEST_F(MainWindow, RunEndsWithStatusZero) {
  struct Case {
    const char* name;
    bool masterThere;
  };
  const Case cases[] = {{"window closed by the user", true}, {"no master", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.Clear();
    platform::ResumeUiCalls();
    if (!c.masterThere) master.GoAway();
    bool shown = false;
    // Closes the window once it runs, as the user would.
    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (MainDlg* window = AppMainWindow(); window != nullptr && window->IsModal()) {
        shown = true;
        window->Close();
      }
    });
    closer.Start(20);
    ModalGuard guard;
    EXPECT_EQ(RunMainWindow(OptionsFor(master)), 0);
    // Without a master the window opens all the same, after the box.
    EXPECT_TRUE(shown);
    EXPECT_EQ(AppMainWindow(), nullptr);
    EXPECT_TRUE(platform::UiCallsStopped());
    if (!c.masterThere) {
      ASSERT_EQ(boxes.All().size(), 1u);
      EXPECT_EQ(boxes.All()[0].caption, "WinSock Error!");
    }
  }
  platform::ResumeUiCalls();
}

}  // namespace
