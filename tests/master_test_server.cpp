// The reference master server, run as its own process and spoken to from
// plain sockets and from the client's exchange code.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "master/master_exchanges.h"
#include "master/master_protocol.h"
#include "master_test_support.h"
#include "support/recording_master_sinks.h"
#include "support/temp_dir.h"
#include "tools/tarnwick-sim/sim_process.h"
#include "support/udp_fake_server.h"
#include "tools/tarnwick-master/add_request.h"
#include "tools/tarnwick-master/master_process.h"

using namespace std::chrono_literals;

namespace {

using namespace master_test;

// ---- the protocol from a plain socket ----

TEST(ReferenceMaster, AnswersVersionPingAndPacesTheListWithOk) {
  // Each case pairs the extra command-line arguments given to the master with the text it must
  // answer to "#VERSION#"; with no arguments the answer is "1".
  struct Case {
    std::vector<std::string> args;
    std::string version;
  };
  // --version with a text is the older name of --protocol-version.
  const Case cases[] = {{{}, "1"}, {{"--protocol-version", "3.1"}, "3.1"}, {{"--version", "2.5"}, "2.5"}};
  // Every case starts a master of its own, so one case's list progress cannot carry into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    RunningMaster master;
    // The records come back in seed order, each as the address and port the seed line names.
    ASSERT_TRUE(master.Start({"127.0.0.1:27015", "127.0.0.1:27016", "10.0.0.1:5"}, c.args));
    PlainClient client(master.Port());
    ASSERT_TRUE(client.Connected());

    client.SendMessage("#VERSION#");
    EXPECT_EQ(client.Receive(), c.version);
    client.SendMessage("#PING#");
    // Only the arrival of an answer is checked here, not its text.
    EXPECT_TRUE(client.Receive().has_value());

    // The first record comes with "#SENDINGLIST#"; each later one waits for "#OK#".
    client.SendMessage("#GETSERVERS#");
    EXPECT_EQ(client.Receive(), "#SENDINGLIST#");
    EXPECT_EQ(client.Receive(), Record("127.0.0.1", 27015));
    // Nothing may arrive before "#OK#": this silence is what shows the master paces the list
    // instead of sending it all at once.
    EXPECT_TRUE(client.Quiet(200ms));
    client.SendMessage("#OK#");
    EXPECT_EQ(client.Receive(), Record("127.0.0.1", 27016));
    EXPECT_TRUE(client.Quiet(200ms));
    client.SendMessage("#OK#");
    EXPECT_EQ(client.Receive(), Record("10.0.0.1", 5));
    client.SendMessage("#OK#");
    // The "#OK#" after the last record is answered with "#DONE#" and not with another record.
    EXPECT_EQ(client.Receive(), "#DONE#");
    // An "#OK#" with no list under way is not answered.
    client.SendMessage("#OK#");
    EXPECT_TRUE(client.Quiet(200ms));
    // A clean exit on SIGTERM returns status 0.
    EXPECT_EQ(master.process.Stop(SIGTERM), 0);
  }
}

// With no seed the download yields an empty list rather than no result, so "#DONE#" must follow
// "#SENDINGLIST#" directly.
TEST(ReferenceMaster, EmptyListIsSendingListThenDone) {
  RunningMaster master;
  ASSERT_TRUE(master.Start({}));
  PlainClient client(master.Port());
  EXPECT_EQ(Download(client), std::vector<std::string>{});
}

TEST(ReferenceMaster, IgnoresWhatItDoesNotKnowAndKeepsTheConnection) {
  RunningMaster master;
  ASSERT_TRUE(master.Start({"127.0.0.1:27015"}));
  PlainClient client(master.Port());
  // The messages are: an empty one, unknown or unterminated commands, text shaped like a record,
  // add messages with missing or extra parts, one of 5000 bytes, and three bytes outside ASCII.
  const std::vector<std::string> junk = {
      "", "#UNKNOWN#", "hello", "#VERSION", "(1.2.3.4)(5)", "#ADDSERVER#", "#ADDSERVER#(1.2.3.4)",
      "#ADDSERVER#1.2.3.4:27015", "#ADDSERVER#(1.2.3.4)(27015)(x)", std::string(5000, 'a'),
      std::string("\xff\xfe\x01", 3)};
  for (const std::string& message : junk) {
    ASSERT_TRUE(client.SendMessage(message));
  }
  // None of them is answered, and the version query and full download that follow show the
  // connection stayed open and the list unchanged.
  EXPECT_TRUE(client.Quiet(300ms));
  client.SendMessage("#VERSION#");
  EXPECT_EQ(client.Receive(), "1");
  EXPECT_EQ(Download(client), (std::vector<std::string>{Record("127.0.0.1", 27015)}));
  // The 5000-byte message is over the limit this log line names.
  EXPECT_TRUE(master.process.WaitForLog("dropped a message over 1023 bytes", 2s));
}

TEST(ReferenceMaster, SplitAndJoinedMessagesAreTakenApartAtTheirNul) {
  RunningMaster master;
  ASSERT_TRUE(master.Start({"127.0.0.1:27015"}));
  PlainClient client(master.Port());
  // Nine bytes of "#VERSION#", a NUL and "#PI" make 13 bytes; the pause lets the master read them
  // apart from the rest, so it must hold "#PI" until "NG#" and its NUL arrive.
  client.Send(std::string("#VERSION#\0#PI", 13));
  std::this_thread::sleep_for(50ms);
  client.Send(std::string("NG#\0", 4));
  // The replies come in the order the two messages were completed.
  EXPECT_EQ(client.Receive(), "1");
  EXPECT_TRUE(client.Receive().has_value());
}

// ---- adding servers, and keeping them ----

TEST(ReferenceMaster, AddsAnsweringServersOnceAndKeepsThemAcrossARestart) {
  UdpFakeServer answering;
  UdpFakeServer silent;
  // This fake server gives no reply, so its add must fail the master's check.
  silent.SetAllSilent();
  RunningMaster master;
  ASSERT_TRUE(master.Start({"127.0.0.1:27015"}));
  const std::string added = "127.0.0.1:" + std::to_string(answering.Port());
  {
    PlainClient client(master.Port());
    // Only the text before the first NUL of the built message is sent.
    client.SendMessage(std::string(AddServerMessage("127.0.0.1", answering.Port()).c_str()));
    // Waiting for this log line ensures the second report of the same server comes after it is
    // already listed.
    ASSERT_TRUE(master.process.WaitForLog("added " + added, 5s));
    // Reported again: checked no more and listed once.
    client.SendMessage(std::string(AddServerMessage("127.0.0.1", answering.Port()).c_str()));
    client.SendMessage(std::string(AddServerMessage("127.0.0.1", silent.Port()).c_str()));
    ASSERT_TRUE(master.process.WaitForLog("no answer to the information query", 5s));
    // Two reports of the answering server still led to a single request counted under 'T'.
    EXPECT_EQ(answering.Requests('T'), 1);
    // The silent server is absent, and the added server follows the seed.
    EXPECT_EQ(Download(client), (std::vector<std::string>{Record("127.0.0.1", 27015),
                                                          Record("127.0.0.1", answering.Port())}));
  }
  // Leaving the scope above closed the client, and the master logs the closed connection.
  EXPECT_TRUE(master.process.WaitForLog("connection 127.0.0.1:", 2s));
  EXPECT_EQ(master.process.Stop(SIGTERM), 0);
  EXPECT_TRUE(master.process.WaitForLog("stopping on SIGTERM", 1s));

  // The same database, no seed.
  MasterProcess again;
  // Only the database file is passed, so every listed server must come from what the first master
  // stored; port 0 is read back through Port().
  ASSERT_TRUE(again.Start(kMasterProgram, {"--port", "0", "--db", master.dir.File("master.db")})) << again.Error();
  PlainClient client(again.Port());
  EXPECT_EQ(Download(client), (std::vector<std::string>{Record("127.0.0.1", 27015),
                                                        Record("127.0.0.1", answering.Port())}));
  // SIGINT is expected to end the master as cleanly as SIGTERM.
  EXPECT_EQ(again.Stop(SIGINT), 0);
}

TEST(ReferenceMaster, RefusesAddsThatAreNotAServerItCanList) {
  UdpFakeServer answering;
  RunningMaster master;
  // A one-second summary period makes the summary line appear well inside the five-second wait
  // below.
  ASSERT_TRUE(master.Start({}, {"--log-summary-seconds", "1"}));
  PlainClient client(master.Port());
  const std::string port = std::to_string(answering.Port());
  const std::vector<std::string> refused = {
      "#ADDSERVER#(localhost)(" + port + ")", "#ADDSERVER#(127.0.0.1)(0)", "#ADDSERVER#(127.0.0.1)(65536)",
      "#ADDSERVER#(127.0.0.1)(-1)", "#ADDSERVER#(127.0.0.1)(x)", "#ADDSERVER#(127.0.0.01)(" + port + ")",
      "#ADDSERVER#(0.0.0.0)(" + port + ")", "#ADDSERVER#(255.255.255.255)(" + port + ")",
      "#ADDSERVER#(127.0.0.1)(" + port + ")trailing"};
  for (const std::string& message : refused) client.SendMessage(message);
  // The first in full, the rest in one summary.
  ASSERT_TRUE(master.process.WaitForLog("refused add from 127.0.0.1:", 3s));
  // The count 9 takes in every refused message, the first one logged in full included.
  ASSERT_TRUE(master.process.WaitForLog("refused 9 add messages from 127.0.0.1 in the last 1 s", 5s));
  EXPECT_EQ(Download(client), std::vector<std::string>{});
  // No request reached the fake server, so each refusal came before any check.
  EXPECT_EQ(answering.Requests('T'), 0);
}

// ---- many clients, bad clients ----

TEST(ReferenceMaster, BadInputFromOneClientWhileAnotherDownloads) {
  std::vector<std::string> seed;
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    // Server i is 10.0.1.(i+1) on port 27015+i, so any skipped or repeated record shows as a
    // mismatch.
    seed.push_back("10.0.1." + std::to_string(i + 1) + ":" + std::to_string(27015 + i));
    expected.push_back(Record("10.0.1." + std::to_string(i + 1), 27015 + i));
  }
  RunningMaster master;
  // A one-second idle timeout lets the idle client below be closed well within its five-second
  // wait.
  ASSERT_TRUE(master.Start(seed, {"--idle-timeout", "1"}));

  PlainClient downloader(master.Port());
  ASSERT_TRUE(downloader.SendMessage("#GETSERVERS#"));
  ASSERT_EQ(downloader.Receive(), "#SENDINGLIST#");
  std::vector<std::string> records;
  // Half the list is read first, so the bad client arrives while this download is under way.
  for (int i = 0; i < 20; ++i) {
    // A missing reply becomes "none" and fails the comparison instead of throwing.
    records.push_back(downloader.Receive().value_or("none"));
    downloader.SendMessage("#OK#");
  }

  {
    PlainClient bad(master.Port());
    // 200000 bytes with no NUL is far beyond the message limit.
    bad.Send(std::string(200000, 'z'));  // no NUL at all
    bad.SendMessage("#BOGUS#");
    bad.SendMessage("#ADDSERVER#(((((");
    // This partial message is left unfinished when the scope ends and the socket closes.
    bad.Send("#GETSERV");  // and gone in the middle of a message
  }
  // This client never sends anything, so only the idle timeout can close it.
  PlainClient idle(master.Port());

  for (;;) {
    const auto message = downloader.Receive();
    ASSERT_TRUE(message.has_value());
    if (*message == "#DONE#") break;
    records.push_back(*message);
    downloader.SendMessage("#OK#");
  }
  // All 40 records in seed order show the bad client did not disturb the downloader's place in the
  // list.
  EXPECT_EQ(records, expected);
  EXPECT_TRUE(idle.ClosedWithin(5s));
  EXPECT_TRUE(master.process.WaitForLog("(idle)", 2s));
  // A new connection after all this is still served.
  PlainClient later(master.Port());
  later.SendMessage("#VERSION#");
  EXPECT_EQ(later.Receive(), "1");
}

TEST(ReferenceMaster, ServesManyDownloadsAtOnce) {
  std::vector<std::string> seed;
  // Seeds with no port get 27015, which the check below relies on.
  for (int i = 0; i < 100; ++i) seed.push_back("10.0.2." + std::to_string(i + 1));
  RunningMaster master;
  ASSERT_TRUE(master.Start(seed));
  constexpr int kClients = 20;
  std::atomic<int> complete{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    // Each from an address of its own: one address may hold only a few.
    threads.emplace_back([&, from = "127.0.3." + std::to_string(i + 1)] {
      PlainClient client(master.Port(), from.c_str());
      const auto records = Download(client);
      // A download counts only if all 100 records came and the last is the last seed, so a cut-off
      // list fails.
      if (records && records->size() == 100 && records->back() == Record("10.0.2.100", 27015)) ++complete;
    });
  }
  // All threads are joined before the count is read, so every increment is seen.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(complete.load(), kClients);
}

// ---- the client's own exchanges against it ----

TEST(ReferenceMaster, TheClientsExchangesWorkAgainstIt) {
  UdpFakeServer game;
  RunningMaster master;
  // "--version 2" makes the master answer "2", which the client takes as a newer version.
  ASSERT_TRUE(master.Start({"127.0.0.1:27015"}, {"--version", "2"}));
  auto link = MasterLink::Create(MasterEndpoint{"127.0.0.1", master.Port()});
  RecordingSplash splash;
  RecordingStatus status;
  ASSERT_EQ(RunConnect(*link, splash, status), ConnectOutcome::kConnected);
  EXPECT_NE(std::find(splash.events.begin(), splash.events.end(), "label Latest version: 2"), splash.events.end());
  ASSERT_EQ(splash.boxes.size(), 1u);
  // That newer version brings up exactly one message box, with this text.
  EXPECT_EQ(splash.boxes[0].text, "A new update is available(Auto Patch feature coming soon)");

  EXPECT_EQ(RunKeepAlive(*link, status), KeepAliveOutcome::kAlive);
  ASSERT_TRUE(status.Last() && status.Last()->hasColour);
  // A live keep-alive sets the connected colour.
  EXPECT_EQ(status.Last()->colour, kConnectedColour);

  SendAddServer(*link, game.Address(), game.Port());
  // The add is confirmed by the master's log, not by the client.
  ASSERT_TRUE(master.process.WaitForLog("added 127.0.0.1:" + std::to_string(game.Port()), 5s));

  RecordingList list;
  EXPECT_EQ(RunListDownload(*link, list), DownloadOutcome::kDone);
  // The list sink sees a clear, one add per record in master order, then "count 0" and "over".
  EXPECT_EQ(list.Events(), (std::vector<std::string>{"clear", "add 127.0.0.1:27015",
                                                     "add 127.0.0.1:" + std::to_string(game.Port()), "count 0",
                                                     "over"}));
  EXPECT_TRUE(link->Shutdown(2s));
}

// ---- the checks behind the add message ----

TEST(ReferenceMasterRules, AddMessagesAreParsedStrictly) {
  // An empty optional means the message must be refused.
  struct Case {
    std::string message;
    std::optional<ServerAddress> server;
  };
  // Ports run from 1 to 65535 in plain digits with no sign, space or leading zero; the address
  // needs exactly four decimal octets of 0 to 255, with no leading zero; the prefix must match
  // exactly, and nothing may follow the port.
  const Case cases[] = {
      {"#ADDSERVER#(192.168.0.1)(27015)", ServerAddress{"192.168.0.1", 27015}},
      {"#ADDSERVER#(10.0.0.1)(1)", ServerAddress{"10.0.0.1", 1}},
      {"#ADDSERVER#(10.0.0.1)(65535)", ServerAddress{"10.0.0.1", 65535}},
      {"#ADDSERVER#(10.0.0.1)(65536)", std::nullopt},
      {"#ADDSERVER#(10.0.0.1)(0)", std::nullopt},
      {"#ADDSERVER#(10.0.0.1)(+5)", std::nullopt},
      {"#ADDSERVER#(10.0.0.1)( 5)", std::nullopt},
      {"#ADDSERVER#(10.0.0.1)(005000)", std::nullopt},
      {"#ADDSERVER#(10.0.0.256)(5)", std::nullopt},
      {"#ADDSERVER#(10.0.0)(5)", std::nullopt},
      {"#ADDSERVER#(10.0.0.1.2)(5)", std::nullopt},
      {"#ADDSERVER#(010.0.0.1)(5)", std::nullopt},
      {"#ADDSERVER#(...)(5)", std::nullopt},
      {"#ADDSERVER#(a.b.c.d)(5)", std::nullopt},
      {"#ADDSERVER#(10.0.0.1)(5)x", std::nullopt},
      {"#ADDSERVER#(10.0.0.1)", std::nullopt},
      {"#ADDSERVER# (10.0.0.1)(5)", std::nullopt},
      {"#addserver#(10.0.0.1)(5)", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_EQ(ParseAddServer(c.message, problem), c.server) << c.message;
    // A problem text is given exactly when parsing fails.
    EXPECT_EQ(problem.empty(), c.server.has_value()) << c.message;
  }
}

TEST(ReferenceMasterRules, UnreachableAddressesAreRefused) {
  struct Case {
    const char* address;
    bool local;
    bool refused;
  };
  const Case cases[] = {
      {"192.168.0.1", false, false}, {"8.8.8.8", false, false},        {"127.0.0.1", true, false},
      {"127.0.0.1", false, true},    {"0.0.0.0", true, true},          {"0.1.2.3", true, true},
      {"224.0.0.1", true, true},     {"255.255.255.255", true, true},  {"240.0.0.1", true, true},
  };
  for (const Case& c : cases) {
    // Every address parses, so any refusal comes from RefusedAddress alone.
    const auto address = ParseDottedIpv4(c.address);
    ASSERT_TRUE(address.has_value()) << c.address;
    // RefusedAddress returns a reason, empty when the address is accepted.
    EXPECT_EQ(!RefusedAddress(*address, c.local).empty(), c.refused) << c.address << " local " << c.local;
  }
}

TEST(ReferenceMasterRules, SeedLines) {
  struct Case {
    const char* line;
    std::optional<ServerAddress> server;
    bool problem;
  };
  const Case cases[] = {
      {"127.0.0.1:27016", ServerAddress{"127.0.0.1", 27016}, false},
      {"  10.0.0.1  ", ServerAddress{"10.0.0.1", 27015}, false},
      {"localhost:5", ServerAddress{"127.0.0.1", 5}, false},
      {"", std::nullopt, false},
      {"# a comment", std::nullopt, false},
      {"10.0.0.1:0", std::nullopt, true},
      {"10.0.0.1:", std::nullopt, true},
      {"nonexistent.invalid:5", std::nullopt, true},
      {"224.0.0.1:5", std::nullopt, true},
  };
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_EQ(ParseSeedLine(c.line, problem), c.server) << c.line;
    EXPECT_EQ(!problem.empty(), c.problem) << c.line;
  }
}

// What a service runs before it starts the master: the options and the store
// are checked without taking a port or changing the list.
TEST(ReferenceMasterRules, CheckSaysWhetherTheMasterCouldStart) {
  TempDir dir;
  {
    // The inner scope closes the stream, so the seed is on disk before the check reads it.
    std::ofstream seed(dir.File("seed.txt"));
    seed << "127.0.0.1:27015\n";
  }
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int status;
    std::string said;
  };
  // Status 0 means usable, 1 a store, seed or address that cannot be used, and 2 a bad option;
  // "said" is a piece of the standard-error text.
  const Case cases[] = {
      {"a new database in a new folder", {"--db", dir.File("new/master.db")}, 0, "the options and the store are usable"},
      {"with a seed", {"--db", dir.File("seeded.db"), "--seed", dir.File("seed.txt")}, 0, "usable"},
      {"a database where none can be", {"--db", "/proc/no-such/master.db"}, 1, "cannot open /proc/no-such/master.db"},
      {"a seed that is not there", {"--db", dir.File("a.db"), "--seed", dir.File("none.txt")}, 1, "cannot read"},
      {"an address that is not one", {"--db", dir.File("b.db"), "--bind", "1.2.3"}, 1, "not an IPv4 address: 1.2.3"},
      {"a bad option", {"--port", "x"}, 2, "--port needs a port from 0 to 65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args{"--check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Each check must finish within ten seconds.
    const CapturedRun run = RunCaptured(TARNWICK_MASTER_BIN, args, 10s);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  }
  // The seed is read, not loaded: the list stays empty.
  MasterProcess master;
  // No seed is given here, so any listed server would have had to come from the check run.
  ASSERT_TRUE(master.Start(TARNWICK_MASTER_BIN, {"--port", "0", "--db", dir.File("seeded.db")})) << master.Error();
  EXPECT_TRUE(master.WaitForLog(", 0 servers listed", 5s));
}

TEST(ReferenceMasterRules, LogTextFromPeersIsOneSafeLine) {
  EXPECT_EQ(LogSafe("ok text"), "ok text");
  // The eight bytes are a, newline, b, escape, "[31m"; the newline and the escape each become '?'.
  EXPECT_EQ(LogSafe(std::string("a\nb\x1b[31m", 8)), "a?b?[31m");
  // With a limit of 10, the text keeps its first 10 characters and gains "...".
  EXPECT_EQ(LogSafe(std::string(100, 'x'), 10), std::string(10, 'x') + "...");
}

}  // namespace
