// The window texts in the language the environment asks for: German from the
// build folder's catalogue (compiled from po/de.po), English where no
// catalogue has the language. Needs no German system locale: the catalogue is
// chosen from LANGUAGE, LC_ALL, LC_MESSAGES and LANG alone.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/statbox.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/server_list_view.h"
#include "app/server_rows.h"
#include "app_test_support.h"
#include "platform/dialog_builder.h"
#include "platform/translations.h"
#include "support/english_texts.h"
#include "support/temp_dir.h"

namespace {

using namespace app_test;

struct Environment {
  const char* language;  // LANGUAGE; nullptr: unset
  const char* lang;      // LANG; nullptr: unset
};

void UseEnvironment(const Environment& env) {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(name);
  if (env.language != nullptr) ::setenv("LANGUAGE", env.language, 1);
  if (env.lang != nullptr) ::setenv("LANG", env.lang, 1);
}

struct Translations : MainWindowTest {
  void TearDown() override {
    platform::StopTranslations();
    UseEnglishTexts();
    MainWindowTest::TearDown();
  }
};

std::string LabelOf(wxWindow* window) { return window != nullptr ? window->GetLabel().utf8_string() : "(none)"; }

std::string ColumnTitle(wxListCtrl& list, int column) {
  wxListItem item;
  item.SetMask(wxLIST_MASK_TEXT);
  return list.GetColumn(column, item) ? item.GetText().utf8_string() : "(none)";
}

TEST_F(Translations, MainWindowSpeaksTheLanguageAskedForAndEnglishOtherwise) {
  const std::string built = TARNWICK_LOCALE_BUILD_DIR;
  TempDir empty;
  struct Case {
    Environment env;
    std::string folder;
    const char* loaded;
    // The "Options" button (a table text), the "Add Server" box, the list's
    // second column (a code text), a menu item and a text put together.
    const char* options;
    const char* addBox;
    const char* addressColumn;
    const char* viewInfo;
    const char* count;
  };
  const Case cases[] = {
      // The machine may lack de_DE: C.UTF-8 with LANGUAGE is enough.
      {{"de", "C.UTF-8"}, built, "de", "Optionen", "Server hinzufügen", "Adresse", "Informationen anzeigen",
       "Server gesamt: 3"},
      // A de_DE that is not generated here still finds the "de" catalogue.
      {{nullptr, "de_DE.UTF-8"}, built, "de", "Optionen", "Server hinzufügen", "Adresse", "Informationen anzeigen",
       "Server gesamt: 3"},
      // The first language that has a catalogue wins.
      {{"fr:de", nullptr}, built, "de", "Optionen", "Server hinzufügen", "Adresse", "Informationen anzeigen",
       "Server gesamt: 3"},
      // No catalogue for French, or English asked for first: the texts as written.
      {{"fr", "fr_FR.UTF-8"}, built, "", "Options", "Add Server", "Address", "View Info", "Total Servers: 3"},
      {{"en:de", "de_DE.UTF-8"}, built, "", "Options", "Add Server", "Address", "View Info", "Total Servers: 3"},
      // German asked for, but no catalogue in the folders looked in.
      {{"de", "de_DE.UTF-8"}, empty.Path(), "", "Options", "Add Server", "Address", "View Info", "Total Servers: 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("LANGUAGE=") + (c.env.language ? c.env.language : "(unset)") +
                 " LANG=" + (c.env.lang ? c.env.lang : "(unset)") + " in " + c.folder);
    UseEnvironment(c.env);
    EXPECT_EQ(platform::UseTranslations({c.folder}), c.loaded);

    auto dlg = Start();
    ASSERT_TRUE(initialised);
    EXPECT_EQ(LabelOf(dlg->FindWindow(res::mainwnd::Options)), c.options);
    std::string addBox = "(none)";
    for (wxWindow* child : dlg->GetChildren()) {
      if (auto* box = dynamic_cast<wxStaticBox*>(child)) addBox = LabelOf(box);
    }
    EXPECT_EQ(addBox, c.addBox);
    EXPECT_EQ(ColumnTitle(*dlg->ServerList, 1), c.addressColumn);
    std::unique_ptr<wxMenu> menu(platform::LoadPopupMenu(res::menu::ServerList));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->GetLabelText(platform::WxCommandId(res::cmd::ViewInfo)).utf8_string(), c.viewInfo);
    EXPECT_EQ(ServerCountText(3), c.count);
    dlg.reset();
    platform::StopTranslations();
  }
}

}  // namespace
