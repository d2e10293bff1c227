// The log switches that let the end-to-end tests watch the tools from
// outside: tarnwick-master --log-messages and tarnwick-sim --log-requests.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.h"
#include "support/plain_client.h"
#include "support/temp_dir.h"
#include "tools/tarnwick-master/master_process.h"
#include "tools/tarnwick-sim/sim_process.h"
#include "util/unique_fd.h"

namespace {

using namespace std::chrono_literals;

// Reads back the port a socket is bound to, turned from network to host byte order, so a socket
// bound to port 0 can name the port the kernel chose in the expected log lines.
int LocalPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// Keeps only the master's per-message log lines and cuts them to start at "message from ", so any
// prefix the log puts before "tarnwick-master: " does not matter and other log lines drop out.
std::vector<std::string> MessageLines(const MasterProcess& master) {
  std::vector<std::string> lines;
  for (const std::string& line : master.Log()) {
    const std::size_t at = line.find("tarnwick-master: message from ");
    if (at != std::string::npos) lines.push_back(line.substr(at + std::string("tarnwick-master: ").size()));
  }
  return lines;
}

// Runs the same traffic twice, with and without the switch, so the second pass shows the log stays
// silent unless asked.
TEST(MasterLog, LogsEveryMessageWithItsPeerAndOnlyWhenAsked) {
  for (const bool logMessages : {true, false}) {
    SCOPED_TRACE(logMessages ? "--log-messages" : "no switch");
    TempDir work;
    MasterProcess master;
    // Port 0 lets the master take a free port, read back through master.Port().
    std::vector<std::string> args = {"--port", "0", "--db", work.File("master.db")};
    if (logMessages) args.push_back("--log-messages");
    ASSERT_TRUE(master.Start(TARNWICK_MASTER_BIN, args)) << master.Error();

    PlainClient client(master.Port());
    ASSERT_TRUE(client.Connected());
    // The peer is named by the client's own local port, which is what the master logs for this
    // connection.
    const std::string peer = "127.0.0.1:" + std::to_string(client.LocalPort());
    // A control byte, a byte over 127, and a message longer than a log line takes.
    const std::string odd = std::string("ab\x01") + "\xff" + "c";
    const std::string longText(200, 'x');
    // The length is given because the literal holds NULs: "#PING#", NUL, "#VERSION#", NUL is
    // 6+1+9+1 = 17 bytes. Five NUL-ended messages follow in one send.
    ASSERT_TRUE(client.Send(std::string("#PING#\0#VERSION#\0", 17) + odd + '\0' + longText + '\0' + "#PING#" + '\0'));
    // The replies to both pings mean all five messages have been handled.
    EXPECT_EQ(client.Receive(5s), "#PONG#");
    // "1" is the master's reply to "#VERSION#".
    EXPECT_EQ(client.Receive(5s), "1");
    EXPECT_EQ(client.Receive(5s), "#PONG#");

    // Once it has stopped, its whole log has been read.
    EXPECT_EQ(master.Stop(), 0);
    if (logMessages) {
      const std::vector<std::string> expected = {
          "message from " + peer + ": #PING#",
          "message from " + peer + ": #VERSION#",
          "message from " + peer + ": ab??c",
          "message from " + peer + ": " + std::string(80, 'x') + "...",
          "message from " + peer + ": #PING#",
      };
      EXPECT_EQ(MessageLines(master), expected);
    } else {
      EXPECT_TRUE(MessageLines(master).empty());
    }
  }
}

std::string Request(char type) { return std::string("\xff\xff\xff\xff", 4) + type + '\0'; }

TEST(SimLog, LogsEveryRequestWithTypeAndPortAndOnlyWhenAsked) {
  for (const bool logRequests : {true, false}) {
    SCOPED_TRACE(logRequests ? "--log-requests" : "no switch");
    TempDir work;
    WriteWholeFile(work.File("servers.sim"), "[server]\nname = Answers\n[server]\nname = Silent\nanswers = none\n");
    SimProcess sim;
    // The simulator's error output goes to sim.log, which is read for its request lines once it
    // has stopped.
    sim.SetErrorFile(work.File("sim.log"));
    std::vector<std::string> args = {work.File("servers.sim")};
    if (logRequests) args.push_back("--log-requests");
    ASSERT_TRUE(sim.Start(TARNWICK_SIM_BIN, args)) << sim.Error();
    ASSERT_EQ(sim.Servers().size(), 2u);
    // Ports are taken by position, the first entry for "Answers" and the second for "Silent".
    const int answers = sim.Servers()[0].port;
    const int silent = sim.Servers()[1].port;

    // One UDP socket on a loopback port chosen by the kernel sends every datagram, so every log
    // line names the same sender, me.
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in from = LoopbackAddress(0);
    ASSERT_EQ(::bind(fd.Get(), reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    const std::string me = "127.0.0.1:" + std::to_string(LocalPort(fd.Get()));
    const auto send = [&](int port, const std::string& bytes) {
      const sockaddr_in to = LoopbackAddress(port);
      ::sendto(fd.Get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    };
    send(answers, Request('T'));
    send(answers, Request('U'));
    send(answers, Request('V'));
    send(silent, Request('T'));        // logged although never answered
    send(answers, Request('\x01'));    // not a request type: logged, not answered
    send(answers, std::string("\xff\xff\xff", 3));  // too short to be a request: not logged
    send(answers, Request('T'));
    // The last request's reply means every datagram before it has been taken.
    pollfd p{fd.Get(), POLLIN, 0};
    int replies = 0;
    char reply[2048];
    while (replies < 4 && ::poll(&p, 1, 3000) > 0) {
      if (::recv(fd.Get(), reply, sizeof reply, 0) > 0) ++replies;
    }
    EXPECT_EQ(replies, 4);
    EXPECT_EQ(sim.Stop(), 0);

    // The 3-byte datagram leaves no line, so six lines are expected with the switch.
    const std::vector<std::string> logged = LinesWith(work.File("sim.log"), "request ");
    if (logRequests) {
      const std::string a = std::to_string(answers);
      const std::vector<std::string> expected = {
          "request T port " + a + " from " + me,
          "request U port " + a + " from " + me,
          "request V port " + a + " from " + me,
          "request T port " + std::to_string(silent) + " from " + me,
          "request \\x01 port " + a + " from " + me,
          "request T port " + a + " from " + me,
      };
      // One socket per server: the order holds per server, not across them.
      std::vector<std::string> answersLines;
      std::vector<std::string> expectedAnswers;
      // Lines for "Answers" are compared in order; the line for "Silent" can land anywhere among
      // them.
      for (const std::string& line : logged) {
        if (line.find(" port " + a + " ") != std::string::npos) answersLines.push_back(line);
      }
      for (const std::string& line : expected) {
        if (line.find(" port " + a + " ") != std::string::npos) expectedAnswers.push_back(line);
      }
      EXPECT_EQ(answersLines, expectedAnswers);
      // The total, together with the single "Silent" line, accounts for every logged request.
      EXPECT_EQ(logged.size(), expected.size());
      EXPECT_EQ(LinesWith(work.File("sim.log"), expected[3]).size(), 1u);
    } else {
      EXPECT_TRUE(logged.empty());
    }
  }
}

}  // namespace
