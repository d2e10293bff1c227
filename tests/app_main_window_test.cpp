// The main window built for real under the test display: its controls, its
// list columns and what its start-up does to the settings.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/main_dlg.h"
#include "app/startup_settings.h"
#include "settings/settings_store.h"
#include "support/temp_dir.h"

namespace {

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

 private:
  TempDir dir_;
};

TEST(MainWindow, ServerListColumns) {
  PrivateSettings settings;
  MainDlg dlg;
  dlg.Initialise();
  ASSERT_NE(dlg.ServerList, nullptr);
  const std::pair<const char*, int> expected[] = {
      {"Type", 60}, {"Address", 120}, {"Title", 150}, {"Players", 50}, {"Map", 80}, {"Ping", 35}};
  ASSERT_EQ(dlg.ServerList->GetColumnCount(), 6);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    wxListItem column;
    column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH | wxLIST_MASK_FORMAT);
    ASSERT_TRUE(dlg.ServerList->GetColumn(i, column));
    EXPECT_EQ(column.GetText(), expected[i].first);
    EXPECT_EQ(column.GetWidth(), expected[i].second);
    EXPECT_EQ(column.GetAlign(), wxLIST_FORMAT_LEFT);
  }
  EXPECT_EQ(dlg.ServerList->GetItemCount(), 0);
  EXPECT_TRUE(dlg.ServerList->HasFlag(wxLC_REPORT));
  EXPECT_FALSE(dlg.ServerList->HasFlag(wxLC_SINGLE_SEL));
  EXPECT_TRUE(dlg.ServerList->HasFlag(wxLC_HRULES));
  EXPECT_TRUE(dlg.ServerList->HasFlag(wxLC_VRULES));
}

enum class K { List, Label, Button, Edit, Group };

struct ControlCase {
  int id;  // -1: found by position in creation order
  K kind;
  const char* text;
  bool visible;
};

TEST(MainWindow, ThirteenControlsInCreationOrder) {
  PrivateSettings settings;
  MainDlg dlg;
  dlg.Initialise();
  const ControlCase expected[] = {
      {1000, K::List, "", true},
      {-1, K::Label, "Total Servers: 0", true},
      {1008, K::Label, "Current Version", true},
      {1009, K::Label, "Status:", true},
      {1011, K::Button, "Options", true},
      {1030, K::Button, "Refresh List", true},
      {1010, K::Button, "Get new list", true},
      {-1, K::Label, "Address:", true},
      {1033, K::Edit, "", true},
      {1035, K::Button, "Add", true},
      {1037, K::Button, "Update", false},
      {-1, K::Group, "Add Server", true},
      {1049, K::Button, "?", true},
  };
  const wxWindowList& children = dlg.GetChildren();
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
      case K::List: EXPECT_NE(dynamic_cast<wxListView*>(child), nullptr); break;
      case K::Label: EXPECT_NE(dynamic_cast<wxStaticText*>(child), nullptr); break;
      case K::Button: EXPECT_NE(dynamic_cast<wxButton*>(child), nullptr); break;
      case K::Edit: EXPECT_NE(dynamic_cast<wxTextCtrl*>(child), nullptr); break;
      case K::Group: EXPECT_NE(dynamic_cast<wxStaticBox*>(child), nullptr); break;
    }
    if (c.kind == K::Edit) {
      EXPECT_EQ(static_cast<wxTextCtrl*>(child)->GetValue(), c.text);
      EXPECT_TRUE(static_cast<wxTextCtrl*>(child)->IsEditable());
    } else if (c.kind != K::List) {
      EXPECT_EQ(child->GetLabel(), c.text);
    }
    EXPECT_EQ(child->IsShown(), c.visible);
  }

  // The bound members.
  EXPECT_EQ(dlg.ServerList, dlg.FindWindow(1000));
  EXPECT_EQ(dlg.VersionLabel, dlg.FindWindow(1008));
  EXPECT_EQ(dlg.StatusLine, dlg.FindWindow(1009));
  EXPECT_EQ(dlg.GetNewListButton, dlg.FindWindow(1010));
  ASSERT_NE(dlg.ServerCountLabel, nullptr);
  EXPECT_EQ(dlg.ServerCountLabel, children.front()->GetNextSibling());
  EXPECT_EQ(dlg.ServerCountLabel->GetLabel(), "Total Servers: 0");
  EXPECT_TRUE(dlg.VersionLabel->HasFlag(wxALIGN_RIGHT));
  EXPECT_TRUE(dlg.StatusLine->HasFlag(wxALIGN_RIGHT));
  // No OK, Cancel or default button.
  EXPECT_EQ(dlg.GetDefaultItem(), nullptr);
  EXPECT_EQ(dlg.FindWindow(wxID_OK), nullptr);
  EXPECT_EQ(dlg.FindWindow(wxID_CANCEL), nullptr);
}

TEST(MainWindow, WindowCaptionFrameIconAndHandle) {
  PrivateSettings settings;
  {
    MainDlg dlg;
    EXPECT_EQ(dlg.GetTitle(), "Tarnwick");
    EXPECT_EQ(dlg.GetParent(), nullptr);
    EXPECT_TRUE(dlg.HasFlag(wxCLOSE_BOX));
    EXPECT_FALSE(dlg.HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(dlg.HasFlag(wxMINIMIZE_BOX));
    EXPECT_FALSE(dlg.HasFlag(wxMAXIMIZE_BOX));
    EXPECT_FALSE(dlg.HasFlag(wxFRAME_NO_TASKBAR));
    EXPECT_FALSE(dlg.IsShown());
    // Built but not initialised: nothing bound, nothing published, no timer.
    EXPECT_EQ(dlg.ServerList, nullptr);
    EXPECT_EQ(MainWindowHandle.load(), nullptr);
    EXPECT_FALSE(dlg.KeepAliveTimer().IsRunning());

    dlg.Initialise();
    EXPECT_EQ(MainWindowHandle.load(), &dlg);
    EXPECT_FALSE(dlg.GetIcons().IsEmpty());
    EXPECT_TRUE(dlg.GetIcons().GetIcon(32, wxIconBundle::FALLBACK_NONE).IsOk());
    EXPECT_TRUE(dlg.KeepAliveTimer().IsRunning());
    EXPECT_EQ(dlg.KeepAliveTimer().GetId(), 3);
    EXPECT_EQ(dlg.KeepAliveTimer().GetInterval(), 1000);
    EXPECT_FALSE(dlg.KeepAliveTimer().IsOneShot());
    EXPECT_FALSE(dlg.IsShown());  // the start-up runs before the window shows
  }
  // Workers never reach a destroyed window.
  EXPECT_EQ(MainWindowHandle.load(), nullptr);
}

TEST(MainWindow, ShowingRunsTheStartUpFirst) {
  PrivateSettings settings;
  MainDlg dlg;
  bool shownInitialised = false;
  dlg.CallAfter([&] {
    shownInitialised = dlg.IsShown() && dlg.ServerList != nullptr &&
                       dlg.ServerList->GetColumnCount() == 6 && dlg.KeepAliveTimer().IsRunning();
    dlg.EndModal(7);
  });
  EXPECT_EQ(dlg.ShowModal(), 7);
  EXPECT_TRUE(shownInitialised);
  EXPECT_EQ(settings.Read("Version"), "1");
}

TEST(MainWindow, ClosingEndsTheModalRun) {
  PrivateSettings settings;
  MainDlg dlg;
  bool wasShown = false;
  dlg.CallAfter([&] {
    wasShown = dlg.IsShown();
    dlg.Close();  // the close box
  });
  dlg.ShowModal();
  EXPECT_TRUE(wasShown);
  EXPECT_FALSE(dlg.IsShown());
  EXPECT_FALSE(dlg.IsModal());
}

struct SeedCase {
  const char* name;
  std::optional<std::string> version;  // nullopt: no settings at all
  std::optional<std::string> master;
  std::string expectedMaster;
};

TEST(MainWindow, StartUpSeedsVersionAndMasterServer) {
  const SeedCase cases[] = {
      {"first run", std::nullopt, std::nullopt, "localhost"},
      {"version 1 keeps the user's master", std::string("1"), std::string("master.example.org"),
       "master.example.org"},
      {"version 1 without a master writes nothing", std::string("1"), std::nullopt, ""},
      {"version 10", std::string("10"), std::string("master.example.org"), "localhost"},
      {"version 2", std::string("2"), std::string("master.example.org"), "localhost"},
      {"empty version", std::string(""), std::string("master.example.org"), "localhost"},
      {"version with a trailing blank", std::string("1 "), std::string("m.example.org"),
       "localhost"},
  };
  for (const SeedCase& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateSettings settings;
    if (c.version) {
      ASSERT_EQ(settings.Store().WriteString("Version", c.version->c_str()), 0);
    }
    if (c.master) {
      ASSERT_EQ(settings.Store().WriteString("MasterServer", c.master->c_str()), 0);
    }
    {
      MainDlg dlg;
      dlg.Initialise();
    }
    EXPECT_EQ(settings.Read("Version"), "1");
    EXPECT_EQ(settings.Read("MasterServer").value_or(""), c.expectedMaster);
    // Seeded once, the next start writes nothing.
    EXPECT_FALSE(SeedVersionSettings(settings.Store()));
  }
}

}  // namespace
