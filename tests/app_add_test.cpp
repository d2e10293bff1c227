// "Add": a typed address checked against the list, verified over UDP with
// a fake game server, reported to the fake master and listed; each box and
// each duplicate case, and a report made while a download holds the master.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <wx/textctrl.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/main_dlg.h"
#include "app/server_list.h"
#include "app_test_support.h"
#include "support/udp_fake_server.h"

namespace {

using namespace app_test;

struct Setup {
  ServerDescription server;
  bool silent = false;
  bool silentAfterFirstQuery = false;
};

struct Case {
  const char* name;
  std::function<std::string(int port)> typed;
  std::function<std::vector<std::string>(int port)> listed;  // Address cells already there
  Setup setup;
  std::optional<std::string> box;
  bool reported;
  int rowsAdded;
  int queries;  // information queries the server saw
  bool noSocket = false;
};

ServerDescription Server(const std::string& map = "dm_lockdown") {
  ServerDescription d;
  d.name = "Typed Server";
  d.map = map;
  return d;
}

ServerDescription WithProtocol(int protocol) {
  ServerDescription d = Server();
  d.protocol = static_cast<std::uint8_t>(protocol);
  return d;
}

ServerDescription WithGame(const std::string& game) {
  ServerDescription d = Server();
  d.game = game;
  return d;
}

std::string At(int port) { return "127.0.0.1:" + std::to_string(port); }
std::vector<std::string> None(int) { return {}; }

// Runs fn with no file descriptor left for this process.
template <typename Fn>
void WithoutFreeDescriptors(Fn fn) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowest = ::dup(0);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  fn();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
}

using AddServer = MainWindowTest;

TEST_F(AddServer, EachOutcome) {
  const Case cases[] = {
      {"empty field", [](int) { return std::string(); }, None, {Server()}, std::nullopt, false, 0, 0},
      {"verified", At, None, {Server()}, std::nullopt, true, 1, 2},
      {"already listed with the typed port", At, [](int port) { return std::vector<std::string>{At(port)}; },
       {Server()}, std::nullopt, false, 0, 0},
      // The port left out is 27015: a row for it is the same server.
      {"already listed with the default port", [](int) { return std::string("127.0.0.1"); },
       [](int) { return std::vector<std::string>{"127.0.0.1:27015"}; }, {Server()}, std::nullopt, false, 0, 0},
      {"only another port listed", At, [](int) { return std::vector<std::string>{"127.0.0.1:27015"}; },
       {Server()}, std::nullopt, true, 1, 2},
      // Cells hold dotted addresses, so a name never finds its row.
      {"listed, typed by name", [](int port) { return "localhost:" + std::to_string(port); },
       [](int port) { return std::vector<std::string>{At(port)}; }, {Server()}, std::nullopt, true, 1, 2},
      // The key is formed from the port read, not from the typed text.
      {"blank before the port", [](int port) { return "127.0.0.1: " + std::to_string(port); },
       [](int port) { return std::vector<std::string>{At(port)}; }, {Server()}, std::nullopt, false, 0, 0},
      {"no reply", At, None, {Server(), true}, std::string("Server failed to respond"), false, 0, 1},
      {"protocol 7", At, None, {WithProtocol(7)},
       std::string("Server is not running the source engine, Protocol: 7"), false, 0, 1},
      {"a longer game", At, None, {WithGame("Half-Life 2 Deathmatch")},
       std::string("Server running invalid game, Game: Half-Life 2 Deathmatch Correct Game: Half-Life 2"), false, 0,
       1},
      {"background map: reported, not listed", At, None, {Server("background01")}, std::nullopt, true, 0, 2},
      {"second query unanswered: reported, not listed", At, None, {Server(), false, true}, std::nullopt, true, 0, 2},
      {"no socket for the query", At, None, {Server()}, std::string("Failed to create socket"), false, 0, 0, true},
      // A port outside 1-65535 is refused as one that is no number, and the
      // server on its low 16 bits is never asked.
      {"port past 65535", [](int port) { return "127.0.0.1:" + std::to_string(port + 65536); }, None, {Server()},
       std::string("Server failed to respond"), false, 0, 0},
      {"negative port", [](int) { return std::string("127.0.0.1:-5"); }, None, {Server()},
       std::string("Server failed to respond"), false, 0, 0},
      {"port that is no number", [](int) { return std::string("127.0.0.1:abc"); }, None, {Server()},
       std::string("Server failed to respond"), false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.Clear();
    FakeMaster addMaster;
    AnswerStartUp(addMaster);
    UdpFakeServer server(c.setup.server);
    server.SetAllSilent(c.setup.silent);
    std::thread silencer;
    if (c.setup.silentAfterFirstQuery) {
      // The verification is answered (a little late), the row's own query not.
      server.SetDelay(150ms);
      silencer = std::thread([&] {
        if (server.WaitForRequests('T', 1, 5000ms)) server.SetSilent('T');
      });
    }
    MainWindowOptions options = OptionsFor(addMaster);
    options.queryTimeout = 1000ms;  // the real wait: room for the late reply of one case
    auto dlg = Start(options);
    ASSERT_TRUE(initialised);
    const std::vector<std::string> listed = c.listed(server.Port());
    for (const std::string& cell : listed) AppendServerRow(dlg->ListControls(), FakeRow(cell));
    const std::string typed = c.typed(server.Port());
    dlg->AddressField->ChangeValue(platform::ToWx(typed));

    // The checks run on a worker; "Add" comes back when it is done.
    const auto addDone = [&] { return dlg->AddButton->IsEnabled(); };
    if (c.noSocket) {
      WithoutFreeDescriptors([&] {
        Press(*dlg, 1035);
        EXPECT_TRUE(PumpUntil(addDone, 5000ms));
      });
    } else {
      Press(*dlg, 1035);
      ASSERT_TRUE(PumpUntil(addDone, 5000ms));
    }
    if (silencer.joinable()) silencer.join();

    if (c.box) {
      ASSERT_EQ(boxes.All().size(), 1u);
      const Boxes::Box box = boxes.All()[0];
      EXPECT_EQ(box.text, *c.box);
      EXPECT_EQ(box.caption, "WinSock Error!");
      EXPECT_EQ(box.icon, platform::BoxIcon::Error);
      EXPECT_EQ(box.buttons, platform::BoxButtons::Ok);
      EXPECT_EQ(box.ownerKind, "main");
    } else {
      EXPECT_TRUE(boxes.All().empty());
    }
    const std::string report = "#ADDSERVER#(127.0.0.1)(" + std::to_string(server.Port()) + ")";
    if (c.reported) {
      EXPECT_TRUE(PumpUntilReceived(addMaster, report, 1, 3000ms));
    } else {
      PumpFor(300ms);
      EXPECT_EQ(dlg->Master()->QueuedAddMessages(), 0u);
    }
    std::size_t reports = 0;
    for (const std::string& message : addMaster.Messages()) reports += message.rfind("#ADDSERVER#", 0) == 0 ? 1 : 0;
    EXPECT_EQ(reports, c.reported ? 1u : 0u);

    ASSERT_EQ(dlg->ServerList->GetItemCount(), static_cast<int>(listed.size()) + c.rowsAdded);
    if (c.rowsAdded == 1) {
      const std::vector<std::string> row = RowOf(*dlg->ServerList, static_cast<long>(listed.size()));
      EXPECT_EQ(row[1], At(server.Port()));  // dotted, whatever was typed
      EXPECT_EQ(row[2], "Typed Server");
      EXPECT_EQ(Label(dlg->ServerCountLabel), "Total Servers: " + std::to_string(listed.size() + 1));
    } else {
      EXPECT_EQ(Label(dlg->ServerCountLabel), "Total Servers: 0");
    }
    EXPECT_EQ(server.Requests('T'), c.queries);
    // The field keeps what was typed.
    EXPECT_EQ(platform::FromWx(dlg->AddressField->GetValue()), typed);
  }
}

// A report made while a download holds the connection: the command returns
// at once and the message follows when the download is over.
TEST_F(AddServer, ReportWaitsForARunningDownloadButTheWindowDoesNot) {
  std::vector<std::unique_ptr<UdpFakeServer>> listed;
  std::vector<std::string> records;
  for (int i = 0; i < 5; ++i) {
    listed.push_back(std::make_unique<UdpFakeServer>(Server()));
    listed.back()->SetDelay(250ms);
    records.push_back("(127.0.0.1)(" + std::to_string(listed.back()->Port()) + ")");
  }
  master.ServeList(FakeList(records));
  ServerDescription added = Server();
  added.name = "Added While Downloading";
  UdpFakeServer typed(added);

  // Room for the slow replies even on a busy machine.
  MainWindowOptions options = OptionsFor(master);
  options.queryTimeout = 1000ms;
  auto dlg = Start(options);
  ASSERT_TRUE(initialised);
  Press(*dlg, 1010);
  ASSERT_TRUE(PumpUntil([&] { return dlg->ServerList->GetItemCount() >= 1; }, 5000ms));
  ASSERT_FALSE(dlg->GetNewListButton->IsEnabled());

  dlg->AddressField->ChangeValue(platform::ToWx(At(typed.Port())));
  const auto pressed = std::chrono::steady_clock::now();
  Press(*dlg, 1035);
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, 900ms);
  EXPECT_FALSE(dlg->GetNewListButton->IsEnabled());  // the download still runs

  const std::string report = "#ADDSERVER#(127.0.0.1)(" + std::to_string(typed.Port()) + ")";
  ASSERT_TRUE(PumpUntilReceived(master, report, 1, 8000ms));
  // Nothing lands between a record and its "#OK#": the report comes after
  // the last one.
  const std::vector<std::string> messages = master.Messages();
  std::size_t lastOk = 0;
  std::size_t reportAt = 0;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (messages[i] == "#OK#") lastOk = i;
    if (messages[i] == report) reportAt = i;
  }
  EXPECT_EQ(master.Count("#OK#"), records.size());
  EXPECT_GT(reportAt, lastOk);
  ASSERT_TRUE(PumpUntil([&] { return dlg->GetNewListButton->IsEnabled(); }, 5000ms));
  EXPECT_EQ(dlg->ServerList->GetItemCount(), static_cast<int>(records.size()) + 1);
}

TEST_F(AddServer, HelpBox) {
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  Press(*dlg, 1049);
  ASSERT_EQ(boxes.All().size(), 1u);
  const Boxes::Box box = boxes.All()[0];
  EXPECT_EQ(box.caption, "Help");
  EXPECT_EQ(box.icon, platform::BoxIcon::Information);
  EXPECT_EQ(box.buttons, platform::BoxButtons::Ok);
  EXPECT_EQ(box.ownerKind, "main");
  EXPECT_NE(box.text.find("Hostname/IP:PORT"), std::string::npos);
  EXPECT_NE(box.text.find("27015"), std::string::npos);
}

}  // namespace
