// The exchanges of the client with a fake master on loopback.
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "master/master_exchanges.h"
#include "master/master_protocol.h"
#include "query/server_query.h"
#include "support/fake_master.h"
#include "support/recording_master_sinks.h"
#include "support/udp_fake_server.h"

using namespace std::chrono_literals;

namespace {

// Short waits, so that the cases that wait for nothing end soon.
MasterTimeouts FastTimeouts() {
  // The reply and receive waits are what the cases with a silent master sit through, so each such
  // wait costs about 300ms. The connect wait is larger, and a cut-off send gives up after 500ms
  // unless a case lowers it.
  MasterTimeouts timeouts;
  timeouts.connect = 2000ms;
  timeouts.versionReply = 300ms;
  timeouts.listReceive = 300ms;
  timeouts.keepAliveReply = 300ms;
  timeouts.send = 500ms;
  return timeouts;
}

using Events = std::vector<std::string>;

// A link whose current connection is a fresh one to master, made as a
// reconnect makes it (no message sent).
std::shared_ptr<MasterLink> ConnectedLink(const FakeMaster& master, MasterTimeouts timeouts = FastTimeouts()) {
  // The connection is opened through RunReconnect rather than RunConnect, so no "#VERSION#" is
  // sent. The fake master's raw bytes, message list and counts then hold only what the case itself
  // causes.
  auto link = MasterLink::Create(master.Endpoint(), timeouts);
  RecordingStatus status;
  // EXPECT rather than ASSERT here: gtest's ASSERT macros return from the enclosing function,
  // which only compiles in functions returning void.
  EXPECT_EQ(RunReconnect(*link, status), ReconnectOutcome::kReplaced);
  // Waiting for the accept means master.Accepted() is already 1 when a case reads it, as the
  // keep-alive worker cases do before their first tick.
  EXPECT_TRUE(master.WaitForAccepted(1, 2s));
  return link;
}

// Polls done every 10ms and returns true as soon as it holds. It returns false only after the
// deadline has passed with done still false. done is checked before the deadline, so it runs at
// least once even with a zero limit.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// ---- connect and version ----

TEST(MasterConnect, VersionReplyDecidesTheUpdateBoxAndFillsTheLabel) {
  struct Case {
    const char* version;
    bool updateBox;
  };
  // The expected results read the version as text. Only "1" leaves the update box out; "10", "1.0"
  // and "1 " each show it, so neither a number nor trimmed text decides it.
  const Case cases[] = {{"1", false}, {"2", true}, {"10", true}, {"1.0", true}, {"1 ", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // A fresh master for each case, so the raw bytes and counts checked below belong to that case
    // alone.
    FakeMaster master;
    master.Always("#VERSION#", FakeMasterReply().Message(c.version));
    auto link = MasterLink::Create(master.Endpoint(), FastTimeouts());
    RecordingSplash splash;
    RecordingStatus status;

    EXPECT_EQ(RunConnect(*link, splash, status), ConnectOutcome::kConnected);

    // Order the splash must see: the connected text, then the box if any, then the label, then the
    // timer is closed.
    Events expected = {"text Connected, waiting for wobbin to finish eating..."};
    if (c.updateBox) expected.push_back("box A new update is available(Auto Patch feature coming soon)");
    expected.push_back(std::string("label Latest version: ") + c.version);
    expected.push_back("close timer");
    EXPECT_EQ(splash.events, expected);
    if (c.updateBox) {
      EXPECT_EQ(splash.boxes.at(0), (MasterBox{"A new update is available(Auto Patch feature coming soon)",
                                               "New Update!", BoxIcon::kInformation}));
    }
    // A successful connect writes exactly one status entry, and unlike the keep-alive entries it
    // carries no colour.
    const auto entries = status.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "Connected...");
    EXPECT_FALSE(entries[0].hasColour);
    EXPECT_NE(link->Current(), nullptr);
    // The whole request on the wire is "#VERSION#" and one NUL: nine characters plus the
    // terminator make the 10 bytes.
    EXPECT_EQ(master.RawBytes(), std::string("#VERSION#\0", 10));
  }
}

TEST(MasterConnect, VersionThatNeverArrivesIsNotShownAsAVersion) {
  struct Case {
    const char* name;
    FakeMasterReply reply;
  };
  // Silence, a closed connection and an empty message each leave out both the box and the label.
  // The connect itself still counts as done.
  const Case cases[] = {
      {"silent", FakeMasterReply()},
      {"closed", FakeMasterReply().Close()},
      {"empty", FakeMasterReply().Message("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMaster master;
    master.Always("#VERSION#", c.reply);
    auto link = MasterLink::Create(master.Endpoint(), FastTimeouts());
    RecordingSplash splash;
    RecordingStatus status;
    EXPECT_EQ(RunConnect(*link, splash, status), ConnectOutcome::kConnected);
    EXPECT_EQ(splash.events, (Events{"text Connected, waiting for wobbin to finish eating...", "close timer"}));
    EXPECT_NE(link->Current(), nullptr);
  }
}

// 5000 bytes with no NUL, so the version reply never ends while RunConnect waits for it.
TEST(MasterConnect, VersionReplyWithoutItsEndDoesNotSpoilTheFirstDownload) {
  FakeMaster master;
  master.Always("#VERSION#", FakeMasterReply().Bytes(std::string(5000, 'v')));
  master.ServeList({{"(10.0.0.1)(1)"}});
  auto link = MasterLink::Create(master.Endpoint(), FastTimeouts());
  RecordingSplash splash;
  RecordingStatus status;
  EXPECT_EQ(RunConnect(*link, splash, status), ConnectOutcome::kConnected);
  EXPECT_EQ(splash.events, (Events{"text Connected, waiting for wobbin to finish eating...", "close timer"}));

  RecordingList list;
  // The download still gets kDone and its one record, so none of the unended version bytes are
  // read as the start of the list reply.
  EXPECT_EQ(RunListDownload(*link, list), DownloadOutcome::kDone);
  EXPECT_EQ(list.Events(), (Events{"clear", "add 10.0.0.1:1", "count 0", "over"}));
}

TEST(MasterConnect, RetriesOnceAtOnceAfterARefusedConnect) {
  FakeMaster master;
  master.Always("#VERSION#", FakeMasterReply().Message("1"));
  master.GoAway();
  // GoAway makes the first connect fail; the onText hook below brings the master back before the
  // second try.
  auto link = MasterLink::Create(master.Endpoint(), FastTimeouts());
  RecordingSplash splash;
  // The master is back by the time of the retry.
  splash.onText = [&](const std::string& text) {
    if (text == kSplashRetryingText) {
      // An ASSERT inside the lambda returns from the lambda only; gtest still records the failure
      // against the test.
      ASSERT_TRUE(master.ComeBack());
    }
  };
  RecordingStatus status;
  EXPECT_EQ(RunConnect(*link, splash, status), ConnectOutcome::kConnected);
  EXPECT_EQ(splash.events, (Events{"text Connection failed, retrying...",
                                   "text Connected, waiting for wobbin to finish eating...",
                                   "label Latest version: 1", "close timer"}));
  // One version request in all: the refused attempt sent nothing, and the retry sent it once.
  EXPECT_EQ(master.Count("#VERSION#"), 1u);
}

TEST(MasterConnect, TwoFailedConnectsShowTheErrorAndEndTheProgram) {
  struct Case {
    const char* name;
    std::string host;
    int error;
  };
  // Connecting to the port of a master that went away is the refused case. The same port is reused
  // with a name that cannot resolve, so only the address differs between the cases.
  FakeMaster away;
  away.GoAway();
  const Case cases[] = {
      {"refused", "127.0.0.1", ECONNREFUSED},
      // A name that does not resolve fails the connect as an unusable address would.
      {"unresolved", "nonexistent.invalid", EADDRNOTAVAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto link = MasterLink::Create(MasterEndpoint{c.host, away.Port()}, FastTimeouts());
    RecordingSplash splash;
    RecordingStatus status;
    // Two failures end the program: the splash shows the retry text and then the error box with
    // the errno value, never the connected text.
    EXPECT_EQ(RunConnect(*link, splash, status), ConnectOutcome::kExitProgram);
    EXPECT_EQ(splash.events, (Events{"text Connection failed, retrying...",
                                     "box Connection to master server failed, Error: " + std::to_string(c.error)}));
    EXPECT_EQ(splash.boxes.at(0).caption, "WinSock Error!");
    EXPECT_EQ(splash.boxes.at(0).icon, BoxIcon::kError);
    // A failed connect writes nothing to the status line and leaves the link with no current
    // connection.
    EXPECT_TRUE(status.Entries().empty());
    EXPECT_EQ(link->Current(), nullptr);
  }
}

TEST(MasterConnect, NoSocketShowsItsBoxAndEndsTheProgram) {
  // Nothing listens there; no connect is ever tried.
  auto link = MasterLink::Create(MasterEndpoint{"127.0.0.1", 1}, FastTimeouts());
  RecordingSplash splash;
  RecordingStatus status;
  // One run while descriptors are still free: the sanitizers' type check
  // needs one for its first look at a type.
  ASSERT_EQ(RunConnect(*link, splash, status), ConnectOutcome::kExitProgram);
  splash.events.clear();
  splash.boxes.clear();

  // Leave this process no free descriptor while the exchange makes its socket.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // dup returns the lowest free descriptor number; it is closed at once, so that number is free
  // again.
  const int lowest = ::dup(0);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  rlimit tight = saved;
  // A soft limit equal to that number puts it and every higher number out of range. For example,
  // with descriptors 0 to 4 open, lowest is 5 and a limit of 5 allows only 0 to 4, so the socket
  // call has no number left to take.
  tight.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const ConnectOutcome outcome = RunConnect(*link, splash, status);
  // The limit is put back straight after the one call and before any check, so a failed check
  // below returns from the test with descriptors already available again.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

  EXPECT_EQ(outcome, ConnectOutcome::kExitProgram);
  // Only the socket box is shown: no retry text, so a failed socket is not retried as a failed
  // connect is.
  EXPECT_EQ(splash.events, (Events{"box Could not create socket!"}));
  ASSERT_EQ(splash.boxes.size(), 1u);
  EXPECT_EQ(splash.boxes[0], (MasterBox{"Could not create socket!", "WinSock Error", BoxIcon::kError}));
  EXPECT_TRUE(status.Entries().empty());
  EXPECT_EQ(link->Current(), nullptr);
}

TEST(MasterConnect, FailedVersionSendEndsTheProgramWithoutABox) {
  FakeMaster master;
  auto link = MasterLink::Create(master.Endpoint(), FastTimeouts());
  RecordingSplash splash;
  // Connected: the master resets the connection before "#VERSION#" goes out.
  splash.onText = [&](const std::string& text) {
    if (text == kSplashConnectedText) {
      // Waiting for the accept makes sure the reset goes to the link's connection and not to one
      // not yet accepted.
      ASSERT_TRUE(master.WaitForAccepted(1, 2s));
      master.ResetClients();
      // The pause lets the reset reach the link's socket before "#VERSION#" is sent, so the send
      // meets a reset connection.
      std::this_thread::sleep_for(100ms);
    }
  };
  RecordingStatus status;
  EXPECT_EQ(RunConnect(*link, splash, status), ConnectOutcome::kExitProgram);
  // Only the connected text: a failed version send shows no box and no label, and the link drops
  // its connection.
  EXPECT_EQ(splash.events, (Events{"text Connected, waiting for wobbin to finish eating..."}));
  EXPECT_EQ(link->Current(), nullptr);
}

// ---- keep-alive ----

TEST(MasterKeepAlive, ReplyOutcomesAndColours) {
  struct Case {
    const char* name;
    FakeMasterReply reply;
    KeepAliveOutcome outcome;
    const char* text;
    StatusColour colour;
  };
  // The expected outcomes show that the reply's content is not compared with "#PONG#": a reply
  // that starts with a NUL counts as alive. So does one split by a 50ms pause, which ends well
  // within the 300ms reply wait.
  const Case cases[] = {
      {"reply", FakeMasterReply().Message("#PONG#"), KeepAliveOutcome::kAlive, "Connected...", 0x00009B00},
      {"reply starting with a NUL", FakeMasterReply().Bytes(std::string("\0PONG\0", 6)), KeepAliveOutcome::kAlive,
       "Connected...", 0x00009B00},
      {"reply split over segments", FakeMasterReply().Bytes("#PO").Pause(50ms).Bytes(std::string("NG#\0", 4)),
       KeepAliveOutcome::kAlive, "Connected...", 0x00009B00},
      {"master closes", FakeMasterReply().Close(), KeepAliveOutcome::kLost, "Disconnected, reconnecting...",
       0x0000009B},
      {"master resets", FakeMasterReply().Reset(), KeepAliveOutcome::kLost, "Disconnected, reconnecting...",
       0x0000009B},
      {"no reply", FakeMasterReply(), KeepAliveOutcome::kNoReply, "Disconnected, reconnecting...", 0x0000009B},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMaster master;
    master.Always("#PING#", c.reply);
    // Opened without a version exchange, so the raw bytes below hold the ping alone.
    auto link = ConnectedLink(master);
    RecordingStatus status;
    EXPECT_EQ(RunKeepAlive(*link, status), c.outcome);
    const auto entries = status.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, c.text);
    EXPECT_TRUE(entries[0].hasColour);
    EXPECT_EQ(entries[0].colour, c.colour);
    // Seven bytes: the six characters of "#PING#" and the NUL after them.
    EXPECT_EQ(master.RawBytes(), std::string("#PING#\0", 7));
  }
}

TEST(MasterKeepAlive, ClosedMasterIsLostAtOnce) {
  FakeMaster master;
  auto link = ConnectedLink(master);
  // The entry checked below has the disconnected text and colour, not a healthy reply.
  master.CloseClients();  // its FIN is at the link's socket on return
  RecordingStatus status;
  EXPECT_EQ(RunKeepAlive(*link, status), KeepAliveOutcome::kLost);
  const auto entries = status.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "Disconnected, reconnecting...");
  EXPECT_EQ(entries[0].colour, kDisconnectedColour);
}

TEST(MasterKeepAlive, ThreeMissedRepliesInARowAreALostMaster) {
  struct Case {
    const char* name;
    std::vector<bool> answered;  // per ping, in order
    std::vector<KeepAliveOutcome> outcomes;
  };
  using K = KeepAliveOutcome;
  // The second case shows the count of misses is consecutive: the reply on the third ping resets
  // it, so the two misses after it stay kNoReply instead of reaching kLost.
  const Case cases[] = {
      {"three in a row", {false, false, false}, {K::kNoReply, K::kNoReply, K::kLost}},
      {"a reply starts the count again", {false, false, true, false, false}, {K::kNoReply, K::kNoReply, K::kAlive,
                                                                             K::kNoReply, K::kNoReply}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMaster master;
    for (const bool answered : c.answered) {
      // Registered once per ping and in order, so the n-th ping gets the n-th reply, or silence
      // where answered is false.
      master.Once("#PING#", answered ? FakeMasterReply().Message("#PONG#") : FakeMasterReply());
    }
    auto link = ConnectedLink(master);
    RecordingStatus status;
    std::vector<KeepAliveOutcome> outcomes;
    // One RunKeepAlive for each planned ping, all on the same link and status.
    for (std::size_t tick = 0; tick < c.answered.size(); ++tick) outcomes.push_back(RunKeepAlive(*link, status));
    EXPECT_EQ(outcomes, c.outcomes);
    EXPECT_EQ(master.Accepted(), 1);  // RunKeepAlive itself never reconnects
  }
}

TEST(MasterKeepAlive, ANewConnectionStartsTheCountOfMissedRepliesAgain) {
  FakeMaster master;
  master.Always("#PING#", FakeMasterReply());
  auto link = ConnectedLink(master);
  RecordingStatus status;
  EXPECT_EQ(RunKeepAlive(*link, status), KeepAliveOutcome::kNoReply);
  EXPECT_EQ(RunKeepAlive(*link, status), KeepAliveOutcome::kNoReply);
  // The reconnect resets the count: the third miss overall is only the first on the new
  // connection, so it gives kNoReply rather than kLost.
  EXPECT_EQ(RunReconnect(*link, status), ReconnectOutcome::kReplaced);
  EXPECT_EQ(RunKeepAlive(*link, status), KeepAliveOutcome::kNoReply);
}

TEST(MasterKeepAlive, WorkerReconnectsToAMasterThatIsLost) {
  struct Case {
    const char* name;
    FakeMasterReply reply;  // to every "#PING#" on the first connection
    // A close or a reset is lost on the first tick, so one red line. Silence needs three missed
    // replies before the reconnect.
    std::size_t reds;       // red status lines before the reconnect
  };
  const Case cases[] = {
      {"end of stream", FakeMasterReply().Close(), 1},
      {"receive error", FakeMasterReply().Reset(), 1},
      {"silent", FakeMasterReply(), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMaster master;
    master.Always("#PING#", c.reply);
    auto link = ConnectedLink(master);
    // Held in a shared_ptr because the worker takes one. The entries are read while the worker may
    // still be writing, always through Entries().
    auto status = std::make_shared<RecordingStatus>();
    // One tick of the keep-alive timer at a time, each waited for.
    for (std::size_t tick = 1; tick <= c.reds; ++tick) {
      SCOPED_TRACE(tick);
      // Still one accepted connection before each tick: no earlier tick has reconnected yet.
      EXPECT_EQ(master.Accepted(), 1);
      ASSERT_TRUE(StartKeepAliveWorker(link, status));
      // Waits for this tick's status line, so the next worker starts only after this one has
      // reported.
      ASSERT_TRUE(WaitUntil([&] { return status->Entries().size() >= tick; }, 5s));
      if (tick < c.reds) std::this_thread::sleep_for(100ms);  // time for a reconnect that must not come
    }
    // The last red tick started a reconnect.
    EXPECT_TRUE(WaitUntil([&] { return status->Entries().size() == c.reds + 1; }, 5s));
    // Shutdown waits up to 5s for the workers; it must return true, so the reconnect worker has
    // finished.
    EXPECT_TRUE(link->Shutdown(5s));
    EXPECT_TRUE(master.WaitForAccepted(2, 2s));
    EXPECT_EQ(master.Accepted(), 2);
    const std::vector<StatusEntry> entries = status->Entries();
    ASSERT_EQ(entries.size(), c.reds + 1);
    // Each red line has the disconnected colour; the line the reconnect adds says "Connected..."
    // in the reconnected colour.
    for (std::size_t i = 0; i < c.reds; ++i) EXPECT_EQ(entries[i].colour, kDisconnectedColour);
    EXPECT_EQ(entries.back().text, "Connected...");
    EXPECT_EQ(entries.back().colour, kReconnectedColour);
  }
}

TEST(MasterKeepAlive, SkipsItsTickWhileAnotherExchangeRuns) {
  FakeMaster master;
  master.Always("#PING#", FakeMasterReply().Message("#PONG#"));
  auto link = ConnectedLink(master);
  RecordingStatus status;
  {
    // Holding the Exchange marks the link busy. The braces end its life, which is what lets the
    // keep-alive after the block run.
    MasterLink::Exchange busy = link->BeginExchange();
    EXPECT_EQ(RunKeepAlive(*link, status), KeepAliveOutcome::kSkipped);
  }
  EXPECT_TRUE(status.Entries().empty());
  // A skipped tick sends no ping and writes no status line.
  EXPECT_EQ(master.Count("#PING#"), 0u);
  EXPECT_EQ(RunKeepAlive(*link, status), KeepAliveOutcome::kAlive);
}

TEST(MasterKeepAlive, WaitsNoLongerThanTheReceiveTimeOutOfADownload) {
  FakeMaster master;
  master.ServeList({});
  MasterTimeouts timeouts = FastTimeouts();
  // The reply wait is raised to 20s, so a wait near 300ms can only come from the list receive
  // time-out.
  timeouts.keepAliveReply = 20s;
  auto link = ConnectedLink(master, timeouts);
  RecordingList list;
  EXPECT_EQ(RunListDownload(*link, list), DownloadOutcome::kDone);

  RecordingStatus status;
  const auto start = std::chrono::steady_clock::now();
  // No "#PING#" reply is registered, so this ping gets silence and the elapsed time measures how
  // long the keep-alive waits.
  EXPECT_EQ(RunKeepAlive(*link, status), KeepAliveOutcome::kNoReply);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, timeouts.listReceive);
  EXPECT_LT(waited, 5s);
}

TEST(MasterKeepAlive, LateReplyIsNotTakenForTheNextExchangesAnswer) {
  FakeMaster master;
  // The reply comes 500ms after the ping, later than the 300ms reply wait, so the keep-alive has
  // already given up.
  master.Once("#PING#", FakeMasterReply().Pause(500ms).Message("#PONG#"));
  master.ServeList({{"(127.0.0.1)(27015)"}});
  auto link = ConnectedLink(master);
  RecordingStatus status;
  EXPECT_EQ(RunKeepAlive(*link, status), KeepAliveOutcome::kNoReply);
  // The late reply is sent, so on loopback it waits at the link's socket.
  ASSERT_TRUE(master.WaitForSent(WireMessage("#PONG#"), 1, 2s));

  RecordingList list;
  EXPECT_EQ(RunListDownload(*link, list), DownloadOutcome::kDone);
  // The download still sees "#SENDINGLIST#" first and its one record. The late "#PONG#" waiting at
  // the socket is not read as the list reply.
  EXPECT_EQ(list.Events(), (Events{"clear", "add 127.0.0.1:27015", "count 0", "over"}));
}

// ---- reconnect ----

TEST(MasterReconnect, MasterGoesAwayAndComesBack) {
  FakeMaster master;
  master.Always("#PING#", FakeMasterReply().Message("#PONG#"));
  auto link = ConnectedLink(master);
  // Kept to compare the connection itself before and after each reconnect attempt.
  const auto first = link->Current();

  master.GoAway();
  RecordingStatus status;
  KeepAliveOutcome outcome = KeepAliveOutcome::kAlive;
  // Up to five ticks, 50ms apart, stopping at the first kLost.
  for (int tick = 0; tick < 5 && outcome != KeepAliveOutcome::kLost; ++tick) {
    std::this_thread::sleep_for(50ms);
    outcome = RunKeepAlive(*link, status);
  }
  ASSERT_EQ(outcome, KeepAliveOutcome::kLost);
  EXPECT_EQ(status.Last()->colour, kDisconnectedColour);

  // While it is away a reconnect changes nothing and shows nothing.
  const std::size_t shown = status.Entries().size();
  // With the master away, the failed reconnect keeps the old connection and adds no status line.
  EXPECT_EQ(RunReconnect(*link, status), ReconnectOutcome::kFailed);
  EXPECT_EQ(link->Current(), first);
  EXPECT_EQ(status.Entries().size(), shown);

  ASSERT_TRUE(master.ComeBack());
  EXPECT_EQ(RunReconnect(*link, status), ReconnectOutcome::kReplaced);
  EXPECT_NE(link->Current(), first);
  EXPECT_EQ(status.Last()->text, "Connected...");
  // The reconnect's line and the next keep-alive's line have different colours, RgbColour(0, 150,
  // 0) and RgbColour(0, 155, 0), so the two can be told apart.
  EXPECT_EQ(status.Last()->colour, RgbColour(0, 150, 0));

  EXPECT_EQ(RunKeepAlive(*link, status), KeepAliveOutcome::kAlive);
  EXPECT_EQ(status.Last()->colour, RgbColour(0, 155, 0));
  // Nothing but the ping went over the new connection: no "#VERSION#" again.
  EXPECT_EQ(master.Messages(), (Events{"#PING#"}));
}

TEST(MasterReconnect, OneAttemptAtATimeAndTheReplacedSocketIsClosed) {
  FakeMaster master;
  auto link = ConnectedLink(master);
  RecordingStatus status;
  // Holding the reconnect slot by hand makes RunReconnect see an attempt already running.
  ASSERT_TRUE(link->BeginReconnect());
  EXPECT_EQ(RunReconnect(*link, status), ReconnectOutcome::kAlreadyRunning);
  link->EndReconnect();

  EXPECT_EQ(RunReconnect(*link, status), ReconnectOutcome::kReplaced);
  ASSERT_TRUE(master.WaitForAccepted(2, 2s));
  // Two accepts but one open connection: the reconnect closed the socket it replaced. The close
  // reaches the master asynchronously, hence the wait.
  EXPECT_TRUE(WaitUntil([&] { return master.OpenConnections() == 1; }, 2s));
}

TEST(MasterReconnect, WorkersReconnectOnTheirOwnOnceTheMasterIsBack) {
  FakeMaster master;
  master.Always("#PING#", FakeMasterReply().Message("#PONG#"));
  auto link = ConnectedLink(master);
  auto status = std::make_shared<RecordingStatus>();
  master.GoAway();
  std::atomic<bool> back{false};
  // Brings the master back after 300ms while the loop below keeps starting workers.
  std::thread comeBack([&] {
    std::this_thread::sleep_for(300ms);
    back = master.ComeBack();
  });
  // Ticks of the keep-alive timer, faster than the program's.
  const bool reconnected = WaitUntil(
      [&] {
        // The start result is not checked: the loop needs only the status line to reach the
        // reconnected colour.
        StartKeepAliveWorker(link, status);
        std::this_thread::sleep_for(40ms);
        const auto last = status->Last();
        return last && last->colour == kReconnectedColour;
      },
      5s);
  // Joined before back is read, so the thread's result is final.
  comeBack.join();
  EXPECT_TRUE(back);
  EXPECT_TRUE(reconnected);
  EXPECT_TRUE(link->Shutdown(5s));
  // After Shutdown no worker can start.
  EXPECT_FALSE(StartKeepAliveWorker(link, status));
}

// ---- list download ----

TEST(MasterDownload, ThreeRecordsWithOneSilentServer) {
  UdpFakeServer first, silent, third;
  // This server never answers a query, so it is handed on as a row candidate but gives no row.
  silent.SetAllSilent();
  FakeMaster master;
  const auto record = [](const UdpFakeServer& server) { return ServerRecordText("127.0.0.1", server.Port()); };
  master.ServeList({{record(first), record(silent), record(third)}});
  auto link = ConnectedLink(master);
  RecordingList list;
  // Makes the recording list query each server it is handed, so the row count depends on which
  // servers answer.
  list.queryServers = true;

  EXPECT_EQ(RunListDownload(*link, list), DownloadOutcome::kDone);

  // Two rows and "count 2", though all three records are added and each gets its "#OK#".
  EXPECT_EQ(list.Rows(), 2);
  EXPECT_EQ(master.Count("#OK#"), 3u);
  const std::string p1 = std::to_string(first.Port()), p2 = std::to_string(silent.Port()),
                    p3 = std::to_string(third.Port());
  EXPECT_EQ(list.Events(), (Events{"clear", "add 127.0.0.1:" + p1, "add 127.0.0.1:" + p2, "add 127.0.0.1:" + p3,
                                   "count 2", "over"}));
  EXPECT_EQ(master.Messages(), (Events{"#GETSERVERS#", "#OK#", "#OK#", "#OK#"}));
}

TEST(MasterDownload, RecordsArriveHoweverTheSegmentsFall) {
  struct Case {
    const char* name;
    FakeMasterReply reply;
  };
  // The joined and split cases build the token and record with Wire. The third case writes the
  // same bytes by hand, with a NUL after the token and after the record, and splits it inside both
  // the token and the address.
  const std::string sending = Wire("#SENDINGLIST#");
  const std::string record = Wire("(10.0.0.1)(27015)");
  const Case cases[] = {
      {"joined in one segment", FakeMasterReply().Bytes(sending + record)},
      {"token and record split apart", FakeMasterReply().Bytes(sending).Pause(50ms).Bytes(record)},
      {"cut inside both", FakeMasterReply()
                              .Bytes("#SENDING")
                              .Pause(50ms)
                              .Bytes(std::string("LIST#\0(10.0", 11))
                              .Pause(50ms)
                              .Bytes(".0.1)(27015)")
                              .Pause(50ms)
                              .Bytes(std::string("\0", 1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMaster master;
    master.Always("#GETSERVERS#", c.reply);
    // The first "#OK#" is answered with "#DONE#", so each case ends after its single record.
    master.Always("#OK#", FakeMasterReply().Message("#DONE#"));
    auto link = ConnectedLink(master);
    RecordingList list;
    EXPECT_EQ(RunListDownload(*link, list), DownloadOutcome::kDone);
    EXPECT_EQ(list.Events(), (Events{"clear", "add 10.0.0.1:27015", "count 0", "over"}));
  }
}

TEST(MasterDownload, EmptyListClearsAndCountsZero) {
  FakeMaster master;
  master.ServeList({});
  auto link = ConnectedLink(master);
  RecordingList list;
  EXPECT_EQ(RunListDownload(*link, list), DownloadOutcome::kDone);
  EXPECT_EQ(list.Events(), (Events{"clear", "count 0", "over"}));
  // With no records, nothing follows the request: 13 bytes, the twelve of "#GETSERVERS#" and a
  // NUL, and no "#OK#".
  EXPECT_EQ(master.RawBytes(), std::string("#GETSERVERS#\0", 13));
}

TEST(MasterDownload, FirstReplyOtherThanSendingListLeavesTheList) {
  struct Case {
    const char* name;
    FakeMasterReply reply;
  };
  // The first reply must be the whole "#SENDINGLIST#" message. A missing closing "#", text after
  // it, "#DONE#", silence and a closed connection each end the download.
  const Case cases[] = {
      {"no closing #", FakeMasterReply().Message("#SENDINGLIST")},
      {"text goes on", FakeMasterReply().Message("#SENDINGLIST#(1.2.3.4)(5)")},
      {"done", FakeMasterReply().Message("#DONE#")},
      {"silent", FakeMasterReply()},
      {"closed", FakeMasterReply().Close()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMaster master;
    master.Always("#GETSERVERS#", c.reply);
    auto link = ConnectedLink(master);
    RecordingList list;
    EXPECT_EQ(RunListDownload(*link, list), DownloadOutcome::kNotSendingList);
    // The button still comes back.
    EXPECT_EQ(list.Events(), (Events{"over"}));
    EXPECT_EQ(master.Count("#OK#"), 0u);
  }
}

TEST(MasterDownload, MasterThatClosesAfterTwoRecords) {
  FakeMaster master;
  FakeList served({"(10.0.0.1)(1)", "(10.0.0.2)(2)", "(10.0.0.3)(3)"});
  // The master closes the connection after two records, before the third is sent.
  served.closeBefore = 2;
  master.ServeList(served);
  auto link = ConnectedLink(master);
  RecordingList list;
  // kEnded and two "#OK#": each record received was answered before the close was seen.
  EXPECT_EQ(RunListDownload(*link, list), DownloadOutcome::kEnded);
  // No final count: the count text keeps what the rows wrote.
  EXPECT_EQ(list.Events(), (Events{"clear", "add 10.0.0.1:1", "add 10.0.0.2:2", "over"}));
  EXPECT_EQ(master.Count("#OK#"), 2u);
}

TEST(MasterDownload, MasterThatGoesQuietEndsTheDownloadAfterTheTimeOut) {
  FakeMaster master;
  // After the one record the master is silent, since nothing answers "#OK#". The download waits
  // out listReceive and then ends.
  master.Always("#GETSERVERS#", FakeMasterReply().Message("#SENDINGLIST#").Message("(10.0.0.1)(1)"));
  auto link = ConnectedLink(master);
  RecordingList list;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunListDownload(*link, list), DownloadOutcome::kEnded);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, FastTimeouts().listReceive);
  EXPECT_LT(waited, 5s);
  // An ended download sends no "count" event, unlike a finished one.
  EXPECT_EQ(list.Events(), (Events{"clear", "add 10.0.0.1:1", "over"}));
}

TEST(MasterDownload, RecordsWithoutFieldsAreHandedOnAndAnswered) {
  FakeMaster master;
  master.ServeList({{"garbage", "", "(10.0.0.1)(x)"}});
  auto link = ConnectedLink(master);
  RecordingList list;
  EXPECT_EQ(RunListDownload(*link, list), DownloadOutcome::kDone);
  // "garbage" and "" both name ":0": handed on once, answered twice.
  EXPECT_EQ(list.Events(), (Events{"clear", "add :0", "add 10.0.0.1:0", "count 0", "over"}));
  // Every record gets its "#OK#", even one with no fields or a port that is not a number. The port
  // "x" is handed on as 0.
  EXPECT_EQ(master.Count("#OK#"), 3u);
}

TEST(MasterDownload, EachServerIsHandedOnOnceAndEveryRecordAnswered) {
  FakeMaster master;
  master.ServeList({{"(10.0.0.1)(27015)", "(10.0.0.2)(27015)", "(10.0.0.1)(27015)", "(10.0.0.1)(27016)",
                     "(10.0.0.2)(27015)", "(10.0.0.1)(027015)"}});
  auto link = ConnectedLink(master);
  RecordingList list;
  EXPECT_EQ(RunListDownload(*link, list), DownloadOutcome::kDone);
  EXPECT_EQ(list.Events(), (Events{"clear", "add 10.0.0.1:27015", "add 10.0.0.2:27015", "add 10.0.0.1:27016",
                                   "count 0", "over"}));
  EXPECT_EQ(master.Count("#OK#"), 6u);
}

// A master that never ends its list is cut off after the record limit.
TEST(MasterDownload, StopsAtTheRecordLimit) {
  constexpr std::size_t kLimit = 5;
  struct Case {
    const char* name;
    std::size_t records;
    bool repeated;  // every record names the same server
    DownloadOutcome outcome;
    std::size_t added;
    bool limit;
  };
  // Exactly five records finish normally. A sixth is cut off with one "limit" event, and fifty
  // records naming one server are cut off after one add, because repeats count too.
  const Case cases[] = {
      {"exactly the limit", kLimit, false, DownloadOutcome::kDone, kLimit, false},
      {"one past the limit", kLimit + 1, false, DownloadOutcome::kEnded, kLimit, true},
      // Repeats count against the limit too, though handed on once.
      {"one server again and again", 50, true, DownloadOutcome::kEnded, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> records;
    for (std::size_t i = 0; i < c.records; ++i) {
      // Repeated cases use port 1 every time; the others use ports 1 to records.
      records.push_back("(10.0.0.1)(" + std::to_string(c.repeated ? 1 : 1 + i) + ")");
    }
    FakeMaster master;
    master.ServeList(FakeList(records));
    auto link = ConnectedLink(master);
    RecordingList list;
    EXPECT_EQ(RunListDownload(*link, list, kLimit), c.outcome);
    const Events events = list.Events();
    const auto count = [&](const std::string& prefix) {
      return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](const std::string& e) {
        // rfind with position 0 can only match at the start, so this is a starts-with test.
        return e.rfind(prefix, 0) == 0;
      }));
    };
    EXPECT_EQ(count("add "), c.added);
    EXPECT_EQ(count("limit"), c.limit ? 1u : 0u);
    // The button is restored even when the limit cuts the download off.
    EXPECT_EQ(events.back(), "over");
    // Only records within the limit are answered. For example, with 6 or 50 records and a limit of
    // 5, the master sees exactly 5 "#OK#".
    EXPECT_EQ(master.Count("#OK#"), std::min(c.records, kLimit));
  }
}

TEST(MasterDownload, FailedSendShowsTheBoxThenEndsAtTheFirstReceive) {
  FakeMaster master;
  auto link = ConnectedLink(master);
  // Shuts down the connection object, not the link, so the link keeps a current connection whose
  // sends fail.
  link->Current()->Shutdown();  // every send on it now fails with EPIPE
  RecordingList list;
  EXPECT_EQ(RunListDownload(*link, list), DownloadOutcome::kNotSendingList);
  // Only the send box and "over": the failed request leads to kNotSendingList, with no "clear" and
  // no count.
  EXPECT_EQ(list.Events(), (Events{"box Error sending data, Error: " + std::to_string(EPIPE), "over"}));
}

// ---- stale bytes ----

TEST(MasterStale, MasterThatFloodsIsCutOffAndTheExchangeFails) {
  struct Case {
    const char* name;
    std::function<void(MasterLink&)> run;  // runs the exchange and checks that it failed
  };
  const Case cases[] = {
      {"keep-alive",
       [](MasterLink& link) {
         RecordingStatus status;
         EXPECT_EQ(RunKeepAlive(link, status), KeepAliveOutcome::kLost);
         EXPECT_EQ(status.Last()->colour, kDisconnectedColour);
       }},
      {"download",
       [](MasterLink& link) {
         RecordingList list;
         EXPECT_EQ(RunListDownload(link, list), DownloadOutcome::kNotSendingList);
         // The socket's own error (a broken pipe, or a reset by the flood that still came).
         const Events events = list.Events();
         ASSERT_EQ(events.size(), 2u);
         EXPECT_EQ(events[0].rfind("box Error sending data, Error: ", 0), 0u) << events[0];
         EXPECT_EQ(events[1], "over");
         // The keep-alive after it finds the connection lost, which starts the reconnect.
         RecordingStatus status;
         EXPECT_EQ(RunKeepAlive(link, status), KeepAliveOutcome::kLost);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMaster master;
    master.Always("#PING#", FakeMasterReply().Message("#PONG#"));
    master.ServeList({});
    auto link = ConnectedLink(master);
    const int fd = link->Current()->Fd();
    // A 4 MiB receive buffer lets the unread junk grow past kMaxStaleBytes, which the flooded wait
    // below needs before the exchange starts.
    const int room = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    // Bytes nobody asked for, without end.
    std::atomic<bool> stop{false};
    std::thread flood([&] {
      const FakeMasterReply junk = FakeMasterReply().Bytes(std::string(16 * 1024, 'x'));
      while (!stop) master.SendToClients(junk);
    });
    const bool flooded = WaitUntil(
        [&] {
          int waiting = 0;
          // FIONREAD gives the number of bytes waiting unread at the link's socket.
          return ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > static_cast<int>(kMaxStaleBytes);
        },
        5s);
    // Runs the exchange on its own thread so wait_for can see whether it ends within 5s while the
    // flood goes on.
    auto exchange = std::async(std::launch::async, [&] { c.run(*link); });
    const bool ended = exchange.wait_for(5s) == std::future_status::ready;
    // Stops the flood loop before waiting on the exchange and reconnecting.
    stop = true;
    // The reconnect closes the old socket, which ends the flood's last write.
    RecordingStatus status;
    // Waits for the exchange to finish before the reconnect replaces its connection.
    exchange.get();
    EXPECT_EQ(RunReconnect(*link, status), ReconnectOutcome::kReplaced);
    flood.join();
    EXPECT_TRUE(flooded);
    EXPECT_TRUE(ended);
  }
}

// ---- one exchange at a time, and the add message ----

TEST(MasterAddServer, SendsTheExactBytesAtOnceWhenTheConnectionIsFree) {
  FakeMaster master;
  auto link = ConnectedLink(master);
  SendAddServer(*link, "192.168.0.1", 27015);
  ASSERT_TRUE(master.WaitForMessages(1, 2s));
  EXPECT_EQ(master.RawBytes(), std::string("#ADDSERVER#(192.168.0.1)(27015)\0", 32));
  // With the connection free, the message is sent straight away and nothing stays queued.
  EXPECT_EQ(link->QueuedAddMessages(), 0u);
}

TEST(MasterAddServer, WaitsForADownloadAndNeverLandsBetweenARecordAndItsOk) {
  FakeMaster master;
  master.Always("#PING#", FakeMasterReply().Message("#PONG#"));
  master.ServeList({{"(10.0.0.1)(1)", "(10.0.0.2)(2)"}});
  auto link = ConnectedLink(master);
  RecordingList list;
  RecordingStatus status;
  std::vector<KeepAliveOutcome> duringDownload;
  std::vector<std::size_t> queuedAfterAdd;
  // Runs once for each record, inside the download, before that record's "#OK#" is sent.
  list.onRecord = [&](int) {
    duringDownload.push_back(RunKeepAlive(*link, status));
    // Queued for after the download, not sent nor waited for here.
    SendAddServer(*link, "10.0.0.9", 27015);
    queuedAfterAdd.push_back(link->QueuedAddMessages());
  };
  EXPECT_EQ(RunListDownload(*link, list), DownloadOutcome::kDone);
  // Both keep-alives during the download are skipped, so no ping appears in the master's messages.
  EXPECT_EQ(duringDownload, (std::vector<KeepAliveOutcome>{KeepAliveOutcome::kSkipped, KeepAliveOutcome::kSkipped}));
  EXPECT_EQ(queuedAfterAdd, (std::vector<std::size_t>{1, 2}));
  ASSERT_TRUE(master.WaitForMessages(5, 2s));
  // Both queued messages go out after the last "#OK#", in the order they were queued.
  EXPECT_EQ(master.Messages(), (Events{"#GETSERVERS#", "#OK#", "#OK#", "#ADDSERVER#(10.0.0.9)(27015)",
                                       "#ADDSERVER#(10.0.0.9)(27015)"}));
  EXPECT_EQ(link->QueuedAddMessages(), 0u);
}

TEST(MasterAddServer, MessageThatCannotBeSentGoesOutAfterTheReconnect) {
  FakeMaster master;
  master.Always("#PING#", FakeMasterReply().Message("#PONG#"));
  auto link = ConnectedLink(master);
  // Sends on this connection now fail, so the add message below cannot go out.
  link->Current()->Shutdown();
  SendAddServer(*link, "192.168.0.1", 27015);
  EXPECT_EQ(link->QueuedAddMessages(), 1u);
  RecordingStatus status;
  EXPECT_EQ(RunKeepAlive(*link, status), KeepAliveOutcome::kLost);
  EXPECT_EQ(RunReconnect(*link, status), ReconnectOutcome::kReplaced);
  // The test expects the queued message to arrive after this ping on the new connection, not
  // during the reconnect.
  EXPECT_EQ(RunKeepAlive(*link, status), KeepAliveOutcome::kAlive);
  ASSERT_TRUE(master.WaitForMessages(2, 2s));
  EXPECT_EQ(master.Messages(), (Events{"#PING#", "#ADDSERVER#(192.168.0.1)(27015)"}));
  EXPECT_EQ(link->QueuedAddMessages(), 0u);
}

TEST(MasterAddServer, MessageCutOffPartWayGoesOutWholeOnTheNewConnectionOnly) {
  FakeMaster master;
  master.Always("#PING#", FakeMasterReply().Message("#PONG#"));
  MasterTimeouts timeouts = FastTimeouts();
  timeouts.send = 300ms;
  auto link = ConnectedLink(master, timeouts);
  const int small = 16 * 1024;
  ::setsockopt(link->Current()->Fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  // Far more than the sockets hold while the master reads nothing: the send
  // stops part-way when its time is up.
  const std::string address(1 << 20, '7');
  // SendAddServer returns only after its send has stopped part-way, so reading can resume straight
  // after it.
  master.HoldReading(true);
  SendAddServer(*link, address.c_str(), 27015);
  master.HoldReading(false);
  // The cut-off message stays queued to go out whole, not resumed from where it stopped.
  EXPECT_EQ(link->QueuedAddMessages(), 1u);

  RecordingStatus status;
  // After a partial message the old connection is reported lost.
  EXPECT_EQ(RunKeepAlive(*link, status), KeepAliveOutcome::kLost);
  EXPECT_EQ(RunReconnect(*link, status), ReconnectOutcome::kReplaced);
  EXPECT_EQ(RunKeepAlive(*link, status), KeepAliveOutcome::kAlive);
  const std::string whole = "#ADDSERVER#(" + address + ")(27015)";
  ASSERT_TRUE(master.WaitForCount(whole, 1, 5s));
  EXPECT_EQ(link->QueuedAddMessages(), 0u);
  // Every message the master read is whole: the cut start never ran into a later message.
  for (const std::string& message : master.Messages()) {
    EXPECT_TRUE(message == "#PING#" || message == whole)
        << message.size() << " bytes: " << message.substr(0, 20) << "..." << message.substr(message.size() - 20);
  }
  EXPECT_EQ(master.Count(whole), 1u);
  // The whole message went out over the second connection only.
  EXPECT_EQ(master.Accepted(), 2);
}

TEST(MasterAddServer, FullQueueSaysSoInTheStatusLine) {
  FakeMaster master;
  master.Always("#PING#", FakeMasterReply().Message("#PONG#"));
  auto link = ConnectedLink(master);
  auto status = std::make_shared<RecordingStatus>();
  // With a status sink set, the link reports each add message it refuses.
  link->SetStatusSink(status);
  link->Current()->Shutdown();  // sends fail: the messages wait in the queue
  const std::size_t reports = 100;
  for (std::size_t port = 1; port <= reports; ++port) SendAddServer(*link, "10.0.0.1", static_cast<int>(port));
  const std::size_t queued = link->QueuedAddMessages();
  ASSERT_GT(queued, 0u);
  // Strictly between 0 and 100: the queue has a bound, and sending 100 messages goes past it.
  ASSERT_LT(queued, reports);
  const auto entries = status->Entries();
  // One uncoloured line for each refused message, and none for the ones queued.
  ASSERT_EQ(entries.size(), reports - queued);
  for (const StatusEntry& entry : entries) {
    EXPECT_EQ(entry.text, "Too many servers waiting to be reported; this one was not sent");
    EXPECT_FALSE(entry.hasColour);
  }

  // The queued ones reach the master after the reconnect, in order; the refused ones never.
  RecordingStatus keepAlive;
  EXPECT_EQ(RunKeepAlive(*link, keepAlive), KeepAliveOutcome::kLost);
  EXPECT_EQ(RunReconnect(*link, keepAlive), ReconnectOutcome::kReplaced);
  EXPECT_EQ(RunKeepAlive(*link, keepAlive), KeepAliveOutcome::kAlive);
  ASSERT_TRUE(master.WaitForMessages(1 + queued, 5s));
  Events expected{"#PING#"};
  for (std::size_t port = 1; port <= queued; ++port) {
    // The ports that were kept are 1 to queued, the earliest messages; the later ones were
    // refused.
    expected.push_back("#ADDSERVER#(10.0.0.1)(" + std::to_string(port) + ")");
  }
  // A second ping behind them: whatever else was sent arrived before it.
  EXPECT_EQ(RunKeepAlive(*link, keepAlive), KeepAliveOutcome::kAlive);
  // Counting two pings waits until the second has arrived, so every queued message sent before it
  // is in Messages().
  ASSERT_TRUE(master.WaitForCount("#PING#", 2, 5s));
  expected.push_back("#PING#");
  EXPECT_EQ(master.Messages(), expected);
}

// ---- workers ----

TEST(MasterWorkers, ShutdownEndsADownloadThatWaitsOnAQuietMaster) {
  FakeMaster master;
  // The master sends the token and then nothing, so the download waits for its first record.
  master.Always("#GETSERVERS#", FakeMasterReply().Message("#SENDINGLIST#"));
  MasterTimeouts timeouts = FastTimeouts();
  // A 60s receive wait, so ending within 5s can only come from Shutdown.
  timeouts.listReceive = 60s;
  auto link = ConnectedLink(master, timeouts);
  auto list = std::make_shared<RecordingList>();
  ASSERT_TRUE(StartListDownloadWorker(link, list));
  // "clear" alone shows the worker has read the token and is now waiting for a record.
  ASSERT_TRUE(WaitUntil([&] { return list->Events() == Events{"clear"}; }, 2s));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(link->Shutdown(5s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // A download ended by Shutdown restores the button but sends no count.
  EXPECT_EQ(list->Events(), (Events{"clear", "over"}));
}

TEST(MasterWorkers, ConnectWorkerReportsItsOutcome) {
  FakeMaster master;
  master.Always("#VERSION#", FakeMasterReply().Message("1"));
  auto link = MasterLink::Create(master.Endpoint(), FastTimeouts());
  auto splash = std::make_shared<RecordingSplash>();
  auto status = std::make_shared<RecordingStatus>();
  std::promise<ConnectOutcome> outcome;
  // The callback sets the promise from the worker thread, and the test waits on its future.
  ASSERT_TRUE(StartConnectWorker(link, splash, status, [&](ConnectOutcome o) { outcome.set_value(o); }));
  auto future = outcome.get_future();
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(future.get(), ConnectOutcome::kConnected);
  EXPECT_TRUE(link->Shutdown(5s));
  // Shutdown keeps the connection the worker made; the link still has a current one.
  EXPECT_NE(link->Current(), nullptr);
}

}  // namespace
