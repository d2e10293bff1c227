// The splash window of the start-up against a fake master: its look, the
// keys it ignores, the version check, the retry and the endings when no
// connection can be made.
#include <gtest/gtest.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/main_dlg.h"
#include "app/splash_dlg.h"
#include "app_test_support.h"

namespace {

using namespace app_test;

// Records the splash texts the worker writes, on its thread.
struct SplashTexts {
  std::mutex mutex;
  std::vector<std::string> texts;
  std::vector<std::chrono::steady_clock::time_point> times;

  std::function<void(const std::string&)> Hook(std::function<void(const std::string&)> also = {}) {
    return [this, also](const std::string& text) {
      {
        std::lock_guard<std::mutex> guard(mutex);
        texts.push_back(text);
        times.push_back(std::chrono::steady_clock::now());
      }
      if (also) also(text);
    };
  }
  std::vector<std::string> All() {
    std::lock_guard<std::mutex> guard(mutex);
    return texts;
  }
};

using Splash = MainWindowTest;

TEST_F(Splash, LooksAsItsTableSaysAndIgnoresTheDialogKeys) {
  // A slow version reply keeps the splash up while the test looks at it.
  master.Always("#VERSION#", FakeMasterReply().Pause(800ms).Message("1"));
  MainWindowOptions options = OptionsFor(master);
  options.timeouts.versionReply = 3000ms;

  struct Seen {
    bool found = false;
    bool ownedByMain = false;
    std::string title;
    bool captioned = true;
    wxSize clientSize;
    wxSize expectedClientSize;
    wxSize picture;
    wxRect pictureRect;
    std::string text;
    bool textRightAligned = false;
    wxColour textColour;
    wxColour background;
    bool modalAfterKeys = false;
  } seen;

  wxTimer look;
  look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    SplashDlg* splash = FindTopLevel<SplashDlg>();
    if (splash == nullptr || !splash->IsModal() || seen.found) return;
    look.Stop();
    seen.found = true;
    seen.ownedByMain = dynamic_cast<MainDlg*>(splash->GetParent()) != nullptr;
    seen.title = platform::FromWx(splash->GetTitle());
    seen.captioned = splash->HasFlag(wxCAPTION);
    seen.clientSize = splash->GetClientSize();
    seen.expectedClientSize = splash->ConvertDialogToPixels(wxSize(247, 239));
    if (auto* picture = dynamic_cast<wxStaticBitmap*>(splash->FindWindow(1051))) {
      seen.picture = picture->GetBitmap().GetSize();
      seen.pictureRect = picture->GetRect();
    }
    seen.text = Label(splash->SplashText());
    seen.textRightAligned = splash->SplashText()->HasFlag(wxALIGN_RIGHT);
    seen.textColour = splash->SplashText()->GetForegroundColour();
    seen.background = splash->GetBackgroundColour();

    // None of these closes it: the main window must not run unconnected.
    PressKey(*splash, WXK_ESCAPE);
    PressKey(*splash, WXK_RETURN);
    PressKey(*splash, WXK_NUMPAD_ENTER);
    splash->Close();
    for (int id : {wxID_OK, wxID_CANCEL}) Press(*splash, id);
    PumpFor(50ms);
    seen.modalAfterKeys = splash->IsModal();
  });
  look.Start(10);

  auto dlg = Start(options);
  look.Stop();
  EXPECT_TRUE(initialised);
  ASSERT_TRUE(seen.found);
  EXPECT_TRUE(seen.ownedByMain);
  EXPECT_EQ(seen.title, "");
  EXPECT_FALSE(seen.captioned);
  EXPECT_EQ(seen.clientSize, seen.expectedClientSize);
  EXPECT_EQ(seen.picture, wxSize(289, 332));
  EXPECT_EQ(seen.pictureRect.GetPosition(), wxPoint(0, 0));
  EXPECT_TRUE(seen.text == "Connecting..." || seen.text == "Connected, waiting for wobbin to finish eating...")
      << seen.text;
  EXPECT_TRUE(seen.textRightAligned);
  EXPECT_EQ(seen.textColour, wxColour(223, 143, 17));
  EXPECT_EQ(seen.background, *wxBLACK);
  EXPECT_TRUE(seen.modalAfterKeys);
  EXPECT_TRUE(boxes.All().empty());
  EXPECT_EQ(FindTopLevel<SplashDlg>(), nullptr);
}

TEST_F(Splash, VersionCheck) {
  struct Case {
    const char* name;
    std::optional<std::string> reply;  // nullopt: the master never answers
    bool updateBox;
    std::string label;
  };
  const Case cases[] = {
      {"this version", std::string("1"), false, "Latest version: 1"},
      {"a newer version", std::string("2"), true, "Latest version: 2"},
      {"1.0 is not 1", std::string("1.0"), true, "Latest version: 1.0"},
      {"10 is not 1", std::string("10"), true, "Latest version: 10"},
      {"a blank after the 1", std::string("1 "), true, "Latest version: 1 "},
      {"ampersands show as they are", std::string("3 & up"), true, "Latest version: 3 & up"},
      // Never shown as a version: the label keeps its text and no box comes.
      {"empty reply", std::string(""), false, "Current Version"},
      {"no reply in time", std::nullopt, false, "Current Version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMaster versionMaster;
    AnswerStartUp(versionMaster);
    if (c.reply) {
      versionMaster.Always("#VERSION#", FakeMasterReply().Message(*c.reply));
    } else {
      versionMaster.Always("#VERSION#", FakeMasterReply());
    }
    boxes.Clear();
    SplashTexts texts;
    MainWindowOptions options = OptionsFor(versionMaster);
    options.onSplashText = texts.Hook();
    std::string labelWhileBoxUp;
    MainDlg* window = nullptr;
    boxes.onBox = [&](const Boxes::Box&) { labelWhileBoxUp = Label(window->VersionLabel); };
    auto dlg = std::make_unique<MainDlg>(options);
    window = dlg.get();
    SetAppMainWindow(window);
    {
      ModalGuard guard;
      EXPECT_TRUE(dlg->Initialise());
    }
    boxes.onBox = nullptr;

    EXPECT_EQ(Label(dlg->VersionLabel), c.label);
    EXPECT_EQ(texts.All(), std::vector<std::string>{"Connected, waiting for wobbin to finish eating..."});
    // The worker's first status text, in the starting green.
    EXPECT_EQ(Label(dlg->StatusLine), "Status: Connected...");
    EXPECT_EQ(StatusColourOf(*dlg), RgbColour(0, 155, 0));
    EXPECT_EQ(versionMaster.Count("#VERSION#"), 1u);
    if (c.updateBox) {
      ASSERT_EQ(boxes.All().size(), 1u);
      const Boxes::Box box = boxes.All()[0];
      EXPECT_EQ(box.text, "A new update is available(Auto Patch feature coming soon)");
      EXPECT_EQ(box.caption, "New Update!");
      EXPECT_EQ(box.icon, platform::BoxIcon::Information);
      EXPECT_EQ(box.buttons, platform::BoxButtons::Ok);
      EXPECT_EQ(box.ownerKind, "splash");
      // The label follows once the box is closed.
      EXPECT_EQ(labelWhileBoxUp, "Current Version");
    } else {
      EXPECT_TRUE(boxes.All().empty());
    }
  }
}

// The one case with the real close delay: the splash stays two seconds after
// the version check.
TEST_F(Splash, ClosesTwoSecondsAfterTheVersionCheck) {
  SplashTexts texts;
  MainWindowOptions options = OptionsFor(master);
  options.splashCloseDelay = kSplashCloseDelay;
  options.onSplashText = texts.Hook();
  auto dlg = Start(options);
  const auto closed = std::chrono::steady_clock::now();
  ASSERT_TRUE(initialised);
  ASSERT_EQ(texts.times.size(), 1u);
  const auto stayed = std::chrono::duration_cast<std::chrono::milliseconds>(closed - texts.times[0]);
  EXPECT_GE(stayed.count(), 1950);
  EXPECT_LT(stayed.count(), 4000);
}

TEST_F(Splash, RefusedFirstConnectIsRetriedAtOnce) {
  master.GoAway();
  SplashTexts texts;
  MainWindowOptions options = OptionsFor(master);
  // The master is back by the time of the retry.
  options.onSplashText = texts.Hook([&](const std::string& text) {
    if (text == "Connection failed, retrying...") {
      EXPECT_TRUE(master.ComeBack());
    }
  });
  auto dlg = Start(options);
  EXPECT_TRUE(initialised);
  EXPECT_EQ(texts.All(), (std::vector<std::string>{"Connection failed, retrying...",
                                                   "Connected, waiting for wobbin to finish eating..."}));
  EXPECT_TRUE(boxes.All().empty());
  EXPECT_EQ(Label(dlg->VersionLabel), "Latest version: 1");
  EXPECT_EQ(master.Count("#VERSION#"), 1u);
}

// Without a master the box comes first, then the window opens all the same:
// the status line red, "Get new list" greyed for the master's list, no
// keep-alive, and the master tried again in the background.
TEST_F(Splash, NoConnectionShowsTheBoxThenOpensTheWindowWithoutAMaster) {
  struct Case {
    const char* name;
    std::string host;
    int error;
  };
  FakeMaster away;
  away.GoAway();
  const Case cases[] = {
      {"refused twice", "127.0.0.1", ECONNREFUSED},
      // A master host that does not resolve is a failed connection.
      {"host does not resolve", "nonexistent.invalid", EADDRNOTAVAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.Clear();
    SplashTexts texts;
    MainWindowOptions options = OptionsFor(away);
    options.master.host = c.host;
    options.onSplashText = texts.Hook();
    bool mainShownDuringBox = true;
    boxes.onBox = [&](const Boxes::Box&) { mainShownDuringBox = FindTopLevel<MainDlg>() != nullptr; };
    auto dlg = std::make_unique<MainDlg>(options);
    SetAppMainWindow(dlg.get());
    bool checked = false;
    {
      WhenModal opened(*dlg, [&] {
        checked = true;
        EXPECT_TRUE(dlg->IsShown());
        EXPECT_TRUE(dlg->MasterAway());
        EXPECT_EQ(Label(dlg->StatusLine), "Status: No connection to the master server");
        EXPECT_EQ(StatusColourOf(*dlg), RgbColour(155, 0, 0));
        EXPECT_FALSE(dlg->GetNewListButton->IsEnabled());
        EXPECT_FALSE(dlg->KeepAliveTimer().IsRunning());
        EXPECT_TRUE(dlg->MasterRetryTimer().IsRunning());
        dlg->EndModal(0);
      });
      ModalGuard guard;
      dlg->ShowModal();
    }
    EXPECT_TRUE(checked);
    boxes.onBox = nullptr;
    EXPECT_FALSE(mainShownDuringBox);
    EXPECT_EQ(dlg->Master()->Current(), nullptr);
    EXPECT_EQ(texts.All(), std::vector<std::string>{"Connection failed, retrying..."});
    ASSERT_EQ(boxes.All().size(), 1u);
    const Boxes::Box box = boxes.All()[0];
    EXPECT_EQ(box.text, "Connection to master server failed, Error: " + std::to_string(c.error));
    EXPECT_EQ(box.caption, "WinSock Error!");
    EXPECT_EQ(box.icon, platform::BoxIcon::Error);
    EXPECT_EQ(box.ownerKind, "splash");
    EXPECT_EQ(FindTopLevel<SplashDlg>(), nullptr);
  }
}

// A master that comes up later is found by the tries in the background: the
// line turns green, the keep-alive starts and "Get new list" comes back.
TEST_F(Splash, AMasterThatComesUpLaterIsFound) {
  master.GoAway();
  MainWindowOptions options = OptionsFor(master);
  options.masterRetryInterval = 300ms;
  auto dlg = std::make_unique<MainDlg>(options);
  SetAppMainWindow(dlg.get());
  bool checked = false;
  {
    WhenModal opened(*dlg, [&] {
      checked = true;
      EXPECT_TRUE(dlg->MasterAway());
      ASSERT_TRUE(master.ComeBack());
      EXPECT_TRUE(PumpUntil([&] { return !dlg->MasterAway(); }, 10000ms));
      EXPECT_EQ(Label(dlg->StatusLine), "Status: Connected...");
      EXPECT_NE(StatusColourOf(*dlg), RgbColour(155, 0, 0));
      EXPECT_TRUE(dlg->KeepAliveTimer().IsRunning());
      EXPECT_FALSE(dlg->MasterRetryTimer().IsRunning());
      EXPECT_TRUE(dlg->GetNewListButton->IsEnabled());
      EXPECT_TRUE(PumpUntilReceived(master, "#PING#", 1, 5000ms));
      dlg->EndModal(0);
    });
    ModalGuard guard;
    dlg->ShowModal();
  }
  EXPECT_TRUE(checked);
  ASSERT_EQ(boxes.All().size(), 1u);  // the start-up's box, once
}

}  // namespace
