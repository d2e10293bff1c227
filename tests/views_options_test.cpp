// The options window under the test display with a real settings file in a
// private folder: what it loads, what OK stores, what every other way out
// leaves alone, its buttons, and the start-up question.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "res/resources.h"
#include "views/options_dlg.h"
#include "views/view_windows.h"
#include "window_test_support.h"

namespace {

using namespace std::chrono_literals;
using window_test::AnsweredBoxes;
using window_test::AnsweredFileDialog;
using window_test::Press;
using window_test::PressKey;
using window_test::PrivateSettings;
using window_test::RunModal;
using window_test::SetText;
using window_test::Text;
namespace id = res::options;

// Assumes the dialog has a check box under this id; dynamic_cast gives null otherwise.
bool Checked(const wxWindow& dlg) {
  return dynamic_cast<const wxCheckBox*>(dlg.FindWindow(id::GetListOnStartup))->GetValue();
}

void SetChecked(wxWindow& dlg, bool checked) {
  dynamic_cast<wxCheckBox*>(dlg.FindWindow(id::GetListOnStartup))->SetValue(checked);
}

// Stores a full set of values, as an earlier OK would have.
void StoreEarlierValues(const PrivateSettings& settings) {
  // The strings come first because they create the settings key that the two dword writes need.
  const SettingsStore store = settings.Store();
  ASSERT_EQ(store.WriteString("GamePath", "/usr/games/steam"), 0);
  ASSERT_EQ(store.WriteString("CommandLine", "-novid"), 0);
  ASSERT_EQ(store.WriteString("MasterServer", "master.example.org"), 0);
  ASSERT_EQ(store.WriteDword("ServerViewUpdateInterval", 5000), 0);
  ASSERT_EQ(store.WriteDword("GetListOnStartup", 1), 0);
}

TEST(OptionsDlg, OpensWithTheStoredValuesAndTheFocusInTheCommandLine) {
  PrivateSettings settings;
  StoreEarlierValues(settings);
  settings.WriteSteamVdf("/opt/steam/steam.sh");  // a stored path wins over Steam's
  OptionsDlg dlg(nullptr);
  EXPECT_EQ(dlg.GetTitle(), "Options");
  // The dialog has no default button, so Enter does not press OK; EveryOtherWayOutStoresNothing
  // relies on this.
  EXPECT_EQ(dlg.GetDefaultItem(), nullptr);
  EXPECT_TRUE(dynamic_cast<wxTextCtrl*>(dlg.FindWindow(id::GamePath))->IsEditable());
  // The checks run inside RunModal, while the dialog is shown and modal, because keyboard focus
  // only moves to a control of a shown window.
  RunModal(dlg, [&] {
    EXPECT_EQ(Text(dlg, id::GamePath), "/usr/games/steam");
    EXPECT_EQ(Text(dlg, id::CommandLine), "-novid");
    EXPECT_EQ(Text(dlg, id::MasterServer), "master.example.org");
    EXPECT_EQ(Text(dlg, id::UpdateInterval), "5");
    EXPECT_TRUE(Checked(dlg));
    // The focus starts in the command line, not in the game path field that comes before it.
    EXPECT_EQ(wxWindow::FindFocus(), dlg.FindWindow(id::CommandLine));
    window_test::SaveShotIfAsked(dlg, "ui-options");
    Press(dlg, id::Cancel);
  });
}

TEST(OptionsDlg, FirstRunShowsDefaultsAndSteamsPath) {
  PrivateSettings settings;
  settings.WriteSteamVdf("/opt/steam/steam.sh");
  // The -1 shows that the store has no key yet, so the dialog below sees only Steam's settings
  // file and its own defaults.
  ASSERT_EQ(settings.Store().WriteDword("ServerViewUpdateInterval", 5000), -1);  // no key yet
  OptionsDlg dlg(nullptr);
  EXPECT_EQ(Text(dlg, id::GamePath), "/opt/steam/steam.sh");
  EXPECT_EQ(Text(dlg, id::CommandLine), "");
  // The first-run defaults are "localhost", an interval of 5 seconds, 1000 queries per second and
  // 2 retries.
  EXPECT_EQ(Text(dlg, id::MasterServer), "localhost");
  EXPECT_EQ(Text(dlg, id::UpdateInterval), "5");
  EXPECT_EQ(Text(dlg, id::QueriesPerSecond), "1000");
  EXPECT_EQ(Text(dlg, id::QueryRetries), "2");
  EXPECT_FALSE(Checked(dlg));
}

// Writes Version first so that the key exists and the dword write returns 0.
void Seed(const PrivateSettings& settings, const char* name, std::int32_t value) {
  ASSERT_EQ(settings.Store().WriteString("Version", "1"), 0);  // the key must exist
  ASSERT_EQ(settings.Store().WriteDword(name, value), 0);
}

// Where no launcher is stored the field offers the one found (Steam in the
// fake home, or its Flatpak), OK stores it, and a typed path wins.
TEST(OptionsDlg, OffersTheFoundLauncherAndTakesATypedOne) {
  struct Case {
    const char* name;
    std::function<std::string(const PrivateSettings&)> install;  // gives what the field offers
    std::string typed;                                           // "" keeps the offer
  };
  // Creates the parent folders, then a shell script with owner read, write and execute permission,
  // so the dialog's search finds a runnable file.
  const auto executable = [](const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteWholeFile(path, "#!/bin/sh\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  };
  const Case cases[] = {
      {"nothing installed", [](const PrivateSettings&) { return std::string(); }, ""},
      {"Steam in the home folder",
       [&](const PrivateSettings& s) {
         executable(s.Home() + "/.local/share/Steam/steam.sh");
         return s.Home() + "/.local/share/Steam/steam.sh";
       },
       ""},
      {"the Flatpak",
       [&](const PrivateSettings& s) {
         executable(s.Bin() + "/flatpak");
         std::filesystem::create_directories(s.Home() + "/.local/share/flatpak/app/com.valvesoftware.Steam");
         // With the flatpak executable in Bin() and the app folder under the fake home, the offer
         // is the quoted flatpak path followed by run and the app id.
         return "\"" + s.Bin() + "/flatpak\" run com.valvesoftware.Steam";
       },
       ""},
      {"typed over the offer",
       [&](const PrivateSettings& s) {
         executable(s.Home() + "/.steam/steam/steam.sh");
         return s.Home() + "/.steam/steam/steam.sh";
       },
       "/opt/my games/launcher"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateSettings settings;
    const std::string offered = c.install(settings);
    OptionsDlg dlg(nullptr);
    RunModal(dlg, [&] {
      EXPECT_EQ(Text(dlg, id::GamePath), offered);
      if (!c.typed.empty()) SetText(dlg, id::GamePath, c.typed);
      Press(dlg, id::Ok);
    });
    // OK stores the offered path even though the field was never touched, because no GamePath was
    // stored before.
    EXPECT_EQ(settings.Read("GamePath"), c.typed.empty() ? offered : c.typed);
  }
}

// The Steam URL box: off unless 1 is stored, stored only by OK and only when changed.
TEST(OptionsDlg, TheSteamUrlBoxIsStoredOnOk) {
  const auto box = [](const wxWindow& dlg) {
    return dynamic_cast<wxCheckBox*>(dlg.FindWindow(id::JoinThroughSteamUrl));
  };
  struct Case {
    const char* name;
    std::optional<std::int32_t> stored;
    bool shown;
    std::optional<bool> set;  // what the user makes it; none leaves it
    int button;
    std::optional<std::int32_t> after;
  };
  // An untouched box is written back as stored: nothing stays nothing, and 2 stays 2 even though
  // it shows unchecked. A checked box closed with Cancel stores nothing, while unchecking a stored
  // 1 and pressing OK writes 0.
  const Case cases[] = {
      {"first run, OK", std::nullopt, false, std::nullopt, id::Ok, std::nullopt},
      {"checked, OK", std::nullopt, false, true, id::Ok, 1},
      {"checked, Cancel", std::nullopt, false, true, id::Cancel, std::nullopt},
      {"1 shows checked; unchecked, OK", 1, true, false, id::Ok, 0},
      {"2 shows unchecked and stays", 2, false, std::nullopt, id::Ok, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateSettings settings;
    if (c.stored) Seed(settings, "JoinThroughSteamUrl", *c.stored);
    OptionsDlg dlg(nullptr);
    ASSERT_NE(box(dlg), nullptr);
    EXPECT_EQ(box(dlg)->GetLabel(), "Join through the Steam URL");
    RunModal(dlg, [&] {
      EXPECT_EQ(box(dlg)->GetValue(), c.shown);
      if (c.set) box(dlg)->SetValue(*c.set);
      Press(dlg, c.button);
    });
    // nullopt here means the value is absent from the file, not 0.
    EXPECT_EQ(settings.ReadDword("JoinThroughSteamUrl"), c.after);
  }
}


TEST(OptionsDlg, OkStoresEveryValue) {
  struct Case {
    const char* name;
    std::function<void(const PrivateSettings&)> seed;
    std::function<void(OptionsDlg&)> edit;
    std::string gamePath, commandLine, master;
    std::int32_t intervalMs, getList, queriesPerSecond;
    // Defaults to 2 so that only the retries cases need to name it.
    std::int32_t queryRetries = 2;
  };
  const auto nothing = [](const PrivateSettings&) {};
  const auto unchanged = [](OptionsDlg&) {};
  // On a first run, OK writes every value, even unchanged defaults. A stored rate of 0 and stored
  // retries of 9 show the defaults and store them over the old values, while retries of 4 are
  // kept. GetListOnStartup 2 is kept until the box is checked, which writes 1.
  const Case cases[] = {
      {"unchanged values are written too on a first run", nothing, unchanged, "", "", "localhost",
       5000, 0, 1000},
      {"edited values", StoreEarlierValues,
       [](OptionsDlg& d) {
         SetText(d, id::CommandLine, "-console +exec \"my cfg\"");
         SetText(d, id::MasterServer, "other.example.org");
         SetText(d, id::UpdateInterval, "12");
         SetText(d, id::QueriesPerSecond, "250");
         SetText(d, id::QueryRetries, "0");
         SetChecked(d, false);
       },
       "/usr/games/steam", "-console +exec \"my cfg\"", "other.example.org", 12000, 0, 250, 0},
      {"emptied fields", StoreEarlierValues,
       [](OptionsDlg& d) {
         SetText(d, id::CommandLine, "");
         SetText(d, id::MasterServer, "");
         SetText(d, id::UpdateInterval, "");
       },
       "/usr/games/steam", "", "", 0, 1, 1000},
      {"the largest interval and rate", nothing,
       [](OptionsDlg& d) {
         SetText(d, id::UpdateInterval, "2147483");
         SetText(d, id::QueriesPerSecond, "1000000");
         SetText(d, id::QueryRetries, "5");
         SetChecked(d, true);
       },
       "", "", "localhost", 2147483000, 1, 1000000, 5},
      // The stored interval is shown and kept, the start-up fetch off or not.
      {"start-up fetch off, 5000 ms stored",
       [](const PrivateSettings& s) {
         Seed(s, "GetListOnStartup", 0);
         Seed(s, "ServerViewUpdateInterval", 5000);
       },
       unchanged, "", "", "localhost", 5000, 0, 1000},
      {"GetListOnStartup 2 is kept", [](const PrivateSettings& s) { Seed(s, "GetListOnStartup", 2); },
       unchanged, "", "", "localhost", 5000, 2, 1000},
      {"GetListOnStartup 2, box checked", [](const PrivateSettings& s) { Seed(s, "GetListOnStartup", 2); },
       [](OptionsDlg& d) { SetChecked(d, true); }, "", "", "localhost", 5000, 1, 1000},
      {"a stored rate of 0 shows and stores the default",
       [](const PrivateSettings& s) { Seed(s, "QueriesPerSecond", 0); }, unchanged, "", "", "localhost",
       5000, 0, 1000},
      {"stored retries are shown and kept", [](const PrivateSettings& s) { Seed(s, "QueryRetries", 4); },
       unchanged, "", "", "localhost", 5000, 0, 1000, 4},
      {"stored retries out of range show and store the default",
       [](const PrivateSettings& s) { Seed(s, "QueryRetries", 9); }, unchanged, "", "", "localhost", 5000, 0,
       1000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateSettings settings;
    c.seed(settings);
    // Records any message box the dialog shows; a valid OK must show none.
    AnsweredBoxes boxes;
    OptionsDlg dlg(nullptr);
    const int result = RunModal(dlg, [&] {
      c.edit(dlg);
      Press(dlg, id::Ok);
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_FALSE(dlg.IsShown());
    // No message box was shown, so OK passed every field check on the first try.
    EXPECT_TRUE(boxes.All().empty());
    EXPECT_EQ(settings.Read("GamePath"), c.gamePath);
    EXPECT_EQ(settings.Read("CommandLine"), c.commandLine);
    EXPECT_EQ(settings.Read("MasterServer"), c.master);
    EXPECT_EQ(settings.ReadDword("ServerViewUpdateInterval"), c.intervalMs);
    EXPECT_EQ(settings.ReadDword("GetListOnStartup"), c.getList);
    EXPECT_EQ(settings.ReadDword("QueriesPerSecond"), c.queriesPerSecond);
    EXPECT_EQ(settings.ReadDword("QueryRetries"), c.queryRetries);
  }
}

// Giving a control of a shown window the focus takes the display's keyboard
// focus, one per display: such tests are in a suite that takes turns with the
// other tests using the display's input (see tarnwick_add_test).
wxChoice& ProfileChoice(const wxWindow& dlg) { return *dynamic_cast<wxChoice*>(dlg.FindWindow(id::GameProfile)); }

TEST(OptionsDlg, TheGameProfileIsChosenAndStoredOnlyWhenChanged) {
  PrivateSettings settings;
  StoreEarlierValues(settings);
  {
    OptionsDlg dlg(nullptr);
    wxChoice& choice = ProfileChoice(dlg);
    // Nine profiles in this order, with index 0 selected when nothing is stored.
    const std::vector<std::string> names = {
        "Half-Life 2 (2004 servers)", "Half-Life 2: Deathmatch", "Counter-Strike: Source",
        "Day of Defeat: Source",      "Team Fortress 2",         "Garry's Mod",
        "Left 4 Dead 2",              "Half-Life",               "Counter-Strike 1.6"};
    ASSERT_EQ(choice.GetCount(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(platform::FromWx(choice.GetString(i)), names[i]);
    // With no GameProfile stored, the first entry is selected.
    EXPECT_EQ(choice.GetSelection(), 0);
    // OK without a change adds no GameProfile to the settings.
    RunModal(dlg, [&] { Press(dlg, id::Ok); });
    // OK without a change to the choice must not add GameProfile at all.
    EXPECT_FALSE(settings.Store().ReadValue("GameProfile").has_value());
  }
  {
    OptionsDlg dlg(nullptr);
    RunModal(dlg, [&] {
      // The choice is stored by its display name, not by its index.
      ProfileChoice(dlg).SetSelection(1);
      Press(dlg, id::Ok);
    });
    EXPECT_EQ(settings.Read("GameProfile"), "Half-Life 2: Deathmatch");
  }
  {
    OptionsDlg dlg(nullptr);  // shows the stored one; Cancel keeps it
    // The stored name is matched back to its index when the dialog is built.
    EXPECT_EQ(ProfileChoice(dlg).GetSelection(), 1);
    RunModal(dlg, [&] {
      ProfileChoice(dlg).SetSelection(0);
      Press(dlg, id::Cancel);
    });
    EXPECT_EQ(settings.Read("GameProfile"), "Half-Life 2: Deathmatch");
  }
  // Inside the dialog and overlapping none of the other controls but its box.
  OptionsDlg dlg(nullptr);
  const wxRect rect = ProfileChoice(dlg).GetRect();
  EXPECT_TRUE(wxRect(dlg.GetClientSize()).Contains(rect));
  for (wxWindowList::compatibility_iterator node = dlg.GetChildren().GetFirst(); node; node = node->GetNext()) {
    wxWindow* other = node->GetData();
    // Static boxes are skipped because they enclose the controls grouped in them.
    if (other == &ProfileChoice(dlg) || dynamic_cast<wxStaticBox*>(other) != nullptr) continue;
    EXPECT_FALSE(rect.Intersects(other->GetRect())) << platform::FromWx(other->GetLabel());
  }
}

TEST(OptionsDlgInput, EveryOtherWayOutStoresNothing) {
  struct Way {
    const char* name;
    std::function<void(OptionsDlg&)> close;
  };
  // Each way ends the dialog without OK. Enter, in a text field or on the check box (numpad
  // Enter), closes like Cancel because there is no default button. Default changes only the master
  // field and stores nothing by itself.
  const Way ways[] = {
      {"Cancel", [](OptionsDlg& d) { Press(d, id::Cancel); }},
      {"Escape", [](OptionsDlg& d) { PressKey(d, WXK_ESCAPE); }},
      {"close box", [](OptionsDlg& d) { d.Close(); }},
      {"Enter in a text field",
       [](OptionsDlg& d) {
         d.FindWindow(id::MasterServer)->SetFocus();
         PressKey(d, WXK_RETURN);
       }},
      {"Enter on the check box",
       [](OptionsDlg& d) {
         d.FindWindow(id::GetListOnStartup)->SetFocus();
         PressKey(d, WXK_NUMPAD_ENTER);
       }},
      {"Default, then Cancel",
       [](OptionsDlg& d) {
         Press(d, id::Default);
         EXPECT_EQ(Text(d, id::MasterServer), "localhost");
         EXPECT_EQ(Text(d, id::CommandLine), "-changed");  // only the master field changes
         Press(d, id::Cancel);
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    PrivateSettings settings;
    StoreEarlierValues(settings);
    // The file text is taken after the seeding, so any later write shows up as a difference.
    const std::string before = settings.FileText();
    OptionsDlg dlg(nullptr);
    RunModal(dlg, [&] {
      SetText(dlg, id::CommandLine, "-changed");
      SetText(dlg, id::MasterServer, "changed.example.org");
      SetText(dlg, id::UpdateInterval, "77");
      SetChecked(dlg, false);
      way.close(dlg);
      // A way out that did not close the window fails the test.
      if (dlg.IsModal()) {
        ADD_FAILURE() << "still open";
        // Ends the modal loop by hand so that RunModal returns and the loop goes on to the next
        // way.
        dlg.EndModal(-1);
      }
    });
    EXPECT_EQ(settings.FileText(), before);
    // Checks one value by name in addition to the whole file.
    EXPECT_EQ(settings.Read("MasterServer"), "master.example.org");
  }
}

// The refusal puts the focus back into the field (see above).
TEST(OptionsDlgInput, AFieldThatCannotBeStoredIsRefusedWithAMessage) {
  struct Case {
    const char* name;
    int field;
    std::string bad;
    std::string good;
    std::string text;
  };
  // Each bad value is followed by a good one that must be accepted. A command line of 1023 c's is
  // taken but 1024 is refused. "0" and "5" are accepted in the fields whose empty text is refused.
  const Case cases[] = {
      {"interval", id::UpdateInterval, "2147484", "30", kIntervalTooLargeText},
      {"command line", id::CommandLine, std::string(1024, 'c'), std::string(1023, 'c'),
       "Command Line is too long: it may hold at most 1023 bytes."},
      {"master server", id::MasterServer, std::string(2000, 'm'), "m.example.org",
       "Master Server is too long: it may hold at most 1023 bytes."},
      {"queries per second", id::QueriesPerSecond, "1000001", "0", kQueriesPerSecondText},
      {"queries per second, empty", id::QueriesPerSecond, "", "5", kQueriesPerSecondText},
      {"retries per server", id::QueryRetries, "6", "0", "Retries per server must be a whole number from 0 to 5."},
      {"retries per server, empty", id::QueryRetries, "", "5", kQueryRetriesText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateSettings settings;
    StoreEarlierValues(settings);
    const std::string before = settings.FileText();
    AnsweredBoxes boxes;
    OptionsDlg dlg(nullptr);
    const int result = RunModal(dlg, [&] {
      SetText(dlg, c.field, c.bad);
      Press(dlg, id::Ok);
      // After the refused OK the dialog stays modal and shows one warning box, captioned Options
      // and owned by the dialog, and the file is unchanged.
      EXPECT_TRUE(dlg.IsModal());
      ASSERT_EQ(boxes.All().size(), 1u);
      EXPECT_EQ(boxes.All()[0].text, c.text);
      EXPECT_EQ(boxes.All()[0].caption, "Options");
      EXPECT_EQ(boxes.All()[0].owner, &dlg);
      EXPECT_EQ(boxes.All()[0].icon, platform::BoxIcon::Warning);
      EXPECT_EQ(settings.FileText(), before);
      // The focus moves to the refused field so the user can correct it at once.
      EXPECT_EQ(wxWindow::FindFocus(), dlg.FindWindow(c.field));

      SetText(dlg, c.field, c.good);
      Press(dlg, id::Ok);
    });
    EXPECT_EQ(result, wxID_OK);
    // The second OK stores, so the file now differs from the seeded text.
    EXPECT_NE(settings.FileText(), before);
  }
}

// The retries field sits under the queries per second, beside the start-up check box.
TEST(OptionsDlg, TheQueriesPerSecondAndRetriesFieldsSitBesideTheStartUpCheckBox) {
  PrivateSettings settings;
  OptionsDlg dlg(nullptr);
  for (const int fieldId : {id::QueriesPerSecond, id::QueryRetries}) {
    SCOPED_TRACE(fieldId);
    wxWindow* field = dlg.FindWindow(fieldId);
    ASSERT_NE(field, nullptr);
    // Both fields filter keys through a wxTextValidator set to digits only.
    const auto* validator = dynamic_cast<wxTextValidator*>(field->GetValidator());
    ASSERT_NE(validator, nullptr);
    EXPECT_TRUE(validator->HasFlag(wxFILTER_DIGITS));
    // Inside the dialog, overlapping none of the other controls.
    const wxRect rect = field->GetRect();
    EXPECT_TRUE(wxRect(dlg.GetClientSize()).Contains(rect));
    for (wxWindowList::compatibility_iterator node = dlg.GetChildren().GetFirst(); node;
         node = node->GetNext()) {
      wxWindow* other = node->GetData();
      if (other == field || dynamic_cast<wxStaticBox*>(other) != nullptr) continue;
      EXPECT_FALSE(rect.Intersects(other->GetRect())) << platform::FromWx(other->GetLabel());
    }
  }
  const wxRect rate = dlg.FindWindow(id::QueriesPerSecond)->GetRect();
  const wxRect retries = dlg.FindWindow(id::QueryRetries)->GetRect();
  // The retries field lines up with the rate field on the left and starts below its bottom edge.
  EXPECT_EQ(retries.x, rate.x);
  EXPECT_GT(retries.y, rate.GetBottom());
  // The field after the rate in the tab order.
  const wxWindowList& children = dlg.GetChildren();
  const auto at = [&](int fieldId) { return children.IndexOf(dlg.FindWindow(fieldId)); };
  // The children list gives the tab order; the one child between the two fields is the label.
  EXPECT_EQ(at(id::QueryRetries), at(id::QueriesPerSecond) + 2);  // a label between
}

TEST(OptionsDlg, TheIntervalFieldTakesDigitsOnly) {
  PrivateSettings settings;
  OptionsDlg dlg(nullptr);
  wxWindow* field = dlg.FindWindow(id::UpdateInterval);
  const auto* validator = dynamic_cast<wxTextValidator*>(field->GetValidator());
  ASSERT_NE(validator, nullptr);
  EXPECT_TRUE(validator->HasFlag(wxFILTER_DIGITS));
  struct Key {
    int code;
    bool taken;
  };
  // '-' is refused, so a negative interval cannot be typed here, even though IntervalFieldToMs
  // accepts "-5".
  for (const Key key : {Key{'7', true}, Key{'0', true}, Key{'a', false}, Key{'-', false},
                        Key{'.', false}, Key{' ', false}}) {
    SCOPED_TRACE(static_cast<char>(key.code));
    wxKeyEvent typed(wxEVT_CHAR);
    typed.m_keyCode = key.code;
    typed.m_uniChar = static_cast<wxChar>(key.code);
    typed.SetEventObject(field);
    // The char event goes through the field's own handler, so the validator sees it as if it had
    // been typed.
    field->GetEventHandler()->ProcessEvent(typed);
    // A refused key is eaten; a digit goes on to the field.
    EXPECT_EQ(typed.GetSkipped(), key.taken);
  }
}

TEST(OptionsDlg, HelpBox) {
  PrivateSettings settings;
  AnsweredBoxes boxes;
  OptionsDlg dlg(nullptr);
  // The help button shows its box even while the dialog is not shown or modal.
  Press(dlg, id::IntervalHelp);
  ASSERT_EQ(boxes.All().size(), 1u);
  EXPECT_EQ(boxes.All()[0].text,
            "Server View Update Interval(Seconds)\n\nThis feature updates the players, ping, map "
            "etc.. of the server you are viewing");
  EXPECT_EQ(boxes.All()[0].caption, "Information");
  EXPECT_EQ(boxes.All()[0].icon, platform::BoxIcon::Information);
  EXPECT_EQ(boxes.All()[0].buttons, platform::BoxButtons::Ok);
  EXPECT_EQ(boxes.All()[0].owner, &dlg);
}

TEST(OptionsDlg, BrowsePutsTheChosenFileIntoTheField) {
  struct Case {
    const char* name;
    std::optional<std::string> choice;
    std::string field;
  };
  // At 1101 bytes this path exceeds the 1023 bytes the settings can hold, so the field keeps its
  // stored text.
  const std::string tooLong = "/" + std::string(1100, 'x');
  const Case cases[] = {
      {"a launcher", std::string("/usr/games/steam"), "/usr/games/steam"},
      {"a Windows program", std::string("/opt/Steam/Steam.exe"), "/opt/Steam/Steam.exe"},
      {"cancelled", std::nullopt, "/stored/steam"},
      {"a path the settings cannot hold", tooLong, "/stored/steam"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateSettings settings;
    ASSERT_EQ(settings.Store().WriteString("GamePath", "/stored/steam"), 0);
    const std::string before = settings.FileText();
    AnsweredFileDialog files(c.choice);
    OptionsDlg dlg(nullptr);
    Press(dlg, id::Browse);
    ASSERT_EQ(files.seen.size(), 1u);
    EXPECT_EQ(files.seen[0].owner, &dlg);
    EXPECT_EQ(files.seen[0].title, "Select file");
    EXPECT_EQ(files.seen[0].filter, "All files (*)|*|Executable (*.exe)|*.exe||");
    // The dialog is asked to start in the folder "C:\\" whatever the platform.
    EXPECT_EQ(files.seen[0].startFolder, "C:\\");
    EXPECT_EQ(Text(dlg, id::GamePath), c.field);
    EXPECT_EQ(settings.FileText(), before);  // nothing stored by browsing
  }
}

TEST(StartUp, OffersTheOptionsWhenNoGamePathIsStored) {
  struct Case {
    const char* name;
    std::optional<std::string> gamePath;
    platform::BoxResult answer;
    bool asked;
    bool optionsShown;
  };
  const Case cases[] = {
      {"first run, Yes", std::nullopt, platform::BoxResult::Yes, true, true},
      {"first run, No", std::nullopt, platform::BoxResult::No, true, false},
      {"empty path, Yes", std::string(""), platform::BoxResult::Yes, true, true},
      {"a path", std::string("/usr/games/steam"), platform::BoxResult::Yes, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateSettings settings;
    if (c.gamePath) {
      ASSERT_EQ(settings.Store().WriteString("GamePath", c.gamePath->c_str()), 0);
    }
    wxDialog owner(nullptr, wxID_ANY, "main window, not shown yet");
    bool optionsShown = false;
    // Runs when the question box is asked. The options window opens only after the box returns, so
    // the check is queued with CallAfter to run once that window's modal loop pumps events.
    AnsweredBoxes boxes([&](const platform::MessageBoxRequest&) {
      // On Yes the options window opens next; look at it and cancel it.
      wxTheApp->CallAfter([&] {
        if (OptionsDlg* options = window_test::FindTopLevel<OptionsDlg>()) {
          optionsShown = true;
          EXPECT_EQ(options->GetParent(), &owner);
          EXPECT_TRUE(options->IsModal());
          // Cancels the options window so that OfferOptionsIfUnconfigured can return.
          options->EndModal(wxID_CANCEL);
        }
      });
      return c.answer;
    });
    window_test::ModalGuard guard(window_test::kViewModalLimit);
    // The return value tells whether the question was asked, which happens only for a missing or
    // empty game path.
    EXPECT_EQ(OfferOptionsIfUnconfigured(&owner), c.asked);
    window_test::PumpFor(50ms);  // a queued look that found nothing runs here
    ASSERT_EQ(boxes.All().size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(boxes.All()[0].text,
                "You have not configured your options, would you like to do so now?");
      EXPECT_EQ(boxes.All()[0].caption, "Configure Options?");
      EXPECT_EQ(boxes.All()[0].icon, platform::BoxIcon::Information);
      EXPECT_EQ(boxes.All()[0].buttons, platform::BoxButtons::YesNo);
      EXPECT_EQ(boxes.All()[0].owner, &owner);
    }
    EXPECT_EQ(optionsShown, c.optionsShown);
    // Neither the question nor the options window shows the owner.
    EXPECT_FALSE(owner.IsShown());
  }
}

TEST(StartUp, ShowOptionsWindowRunsTheWindowAndOkStores) {
  PrivateSettings settings;
  wxDialog owner(nullptr, wxID_ANY, "owner");
  window_test::ModalGuard guard(window_test::kViewModalLimit);
  // Queued before ShowOptionsWindow, this runs inside the options window's modal loop, types a
  // command line and presses OK.
  owner.CallAfter([&] {
    OptionsDlg* options = window_test::FindTopLevel<OptionsDlg>();
    ASSERT_NE(options, nullptr);
    SetText(*options, id::CommandLine, "-windowed");
    Press(*options, id::Ok);
  });
  ShowOptionsWindow(&owner);
  EXPECT_EQ(settings.Read("CommandLine"), "-windowed");
  // A first-run OK with the box unchecked writes GetListOnStartup as 0.
  EXPECT_EQ(settings.ReadDword("GetListOnStartup"), 0);
}

}  // namespace
