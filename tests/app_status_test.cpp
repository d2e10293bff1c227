// The status line: its texts and colours as the keep-alive finds the master
// there, gone and back, and SetStatus / SetStatusText called from workers.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/main_dlg.h"
#include "app/status_line.h"
#include "app_test_support.h"

namespace {

using namespace app_test;

struct Shown {
  std::string text;
  StatusColour colour;
  bool operator==(const Shown& other) const { return text == other.text && colour == other.colour; }
};

std::ostream& operator<<(std::ostream& out, const Shown& shown) {
  return out << shown.text << " #" << std::hex << shown.colour << std::dec;
}

// Every state the status line passes through while events are handled.
class StatusHistory {
 public:
  explicit StatusHistory(const MainDlg& dlg) : dlg_(dlg) { Look(); }
  void Look() {
    const Shown now{Label(dlg_.StatusLine), StatusColourOf(dlg_)};
    if (states.empty() || !(states.back() == now)) states.push_back(now);
  }
  // Pumps until the line shows want (and records the way there).
  bool WaitFor(const Shown& want, std::chrono::milliseconds limit) {
    return PumpUntil(
        [&] {
          Look();
          return states.back() == want;
        },
        limit);
  }
  std::vector<Shown> states;

 private:
  const MainDlg& dlg_;
};

const Shown kGreen{"Status: Connected...", RgbColour(0, 155, 0)};
const Shown kRed{"Status: Disconnected, reconnecting...", RgbColour(155, 0, 0)};
const Shown kReconnected{"Status: Connected...", RgbColour(0, 150, 0)};

using StatusLine = MainWindowTest;

TEST_F(StatusLine, StaysGreenWhileTheMasterAnswers) {
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  StatusHistory history(*dlg);
  // One keep-alive a second, each a ping of its own.
  ASSERT_TRUE(PumpUntil([&] {
    history.Look();
    return master.Count("#PING#") >= 3;
  }, 5000ms));
  PumpFor(100ms);
  history.Look();
  EXPECT_EQ(history.states, std::vector<Shown>{kGreen});
  EXPECT_EQ(master.Accepted(), 1);  // no reconnect
}

TEST_F(StatusLine, RedWhenTheMasterGoesAwayGreenAgainWhenItComesBack) {
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  StatusHistory history(*dlg);
  ASSERT_TRUE(PumpUntilReceived(master, "#PING#", 1, 3000ms));

  master.GoAway();
  const auto gone = std::chrono::steady_clock::now();
  ASSERT_TRUE(history.WaitFor(kRed, 5000ms));
  // Within two seconds: the first ping after the close may still go out; the next cannot.
  EXPECT_LT(std::chrono::steady_clock::now() - gone, 2500ms);
  // Red stays while the reconnects are refused.
  PumpFor(1500ms);
  history.Look();
  EXPECT_EQ(history.states.back(), kRed);

  ASSERT_TRUE(master.ComeBack());
  // The reconnect's own green, then the next keep-alive's on the new connection.
  ASSERT_TRUE(history.WaitFor(kGreen, 6000ms));
  const std::vector<Shown> tail(history.states.end() - 3, history.states.end());
  EXPECT_EQ(tail, (std::vector<Shown>{kRed, kReconnected, kGreen}));
  EXPECT_EQ(master.Accepted(), 2);
  // Nothing but "#PING#" went out on the new connection: no second "#VERSION#".
  EXPECT_EQ(master.Count("#VERSION#"), 1u);
}

TEST_F(StatusLine, RedWhenPingsGoUnansweredAndAReconnectAfterTheThird) {
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  StatusHistory history(*dlg);
  master.Always("#PING#", FakeMasterReply());
  ASSERT_TRUE(history.WaitFor(kRed, 4000ms));
  const std::size_t pings = master.Count("#PING#");
  EXPECT_EQ(master.Accepted(), 1);  // one ping unanswered: no reconnect yet
  // The third unanswered ping in a row counts the master as lost.
  ASSERT_TRUE(history.WaitFor(kReconnected, 6000ms));
  // The status may show before the fake master's thread has counted the accept.
  EXPECT_TRUE(master.WaitForAccepted(2, 2000ms));
  EXPECT_EQ(master.Accepted(), 2);
  EXPECT_GE(master.Count("#PING#"), pings + 2);
  // The new connection answers again.
  master.Always("#PING#", FakeMasterReply().Message("#PONG#"));
  EXPECT_TRUE(history.WaitFor(kGreen, 4000ms));
}

// SetStatus and SetStatusText from worker threads: each returns once the
// line shows its text; only SetStatus changes the colour.
TEST_F(StatusLine, SetStatusAndSetStatusTextFromWorkers) {
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  struct Step {
    const char* name;
    bool withColour;
    std::string text;
    StatusColour colour;
    Shown expected;
  };
  const std::string longText(2000, 'x');
  const Step steps[] = {
      {"red", true, "Disconnected, reconnecting...", RgbColour(155, 0, 0), kRed},
      {"text only keeps red", false, "Connected...", 0, {"Status: Connected...", RgbColour(155, 0, 0)}},
      {"blue", true, "anything", RgbColour(0, 0, 200), {"Status: anything", RgbColour(0, 0, 200)}},
      {"a long text is cut to 1023 characters", true, longText, RgbColour(1, 2, 3),
       {"Status: " + longText.substr(0, 1015), RgbColour(1, 2, 3)}},
      {"a long text without colour", false, longText, 0, {"Status: " + longText.substr(0, 1015), RgbColour(1, 2, 3)}},
      {"an ampersand is shown", false, "a & b", 0, {"Status: a & b", RgbColour(1, 2, 3)}},
  };
  // No keep-alive may write in between.
  ASSERT_TRUE(dlg->Master()->Shutdown(std::chrono::milliseconds(3000)));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    std::atomic<bool> returned{false};
    Shown whenReturned;
    std::thread worker([&] {
      if (step.withColour) {
        SetStatus(step.text.c_str(), step.colour);
      } else {
        SetStatusText(step.text.c_str());
      }
      returned = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return returned.load(); }, 3000ms));
    worker.join();
    EXPECT_EQ((Shown{Label(dlg->StatusLine), StatusColourOf(*dlg)}), step.expected);
    EXPECT_EQ(CurrentStatusColour(), step.expected.colour);
  }
}

// The colour starts green for each run, whatever the last one left.
TEST_F(StatusLine, StartsGreen) {
  StoreStatusColour(RgbColour(155, 0, 0));
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  EXPECT_EQ((Shown{Label(dlg->StatusLine), StatusColourOf(*dlg)}), kGreen);
}

}  // namespace
