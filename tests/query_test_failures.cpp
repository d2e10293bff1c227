// The ways a query fails without any reply, one table over the info, player
// and rules queries: a silent server, datagrams from other senders, and a
// request that cannot be sent.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "query/reply_encode.h"
#include "query/reply_parse.h"
#include "query/server_query.h"
#include "support/recording_query_sink.h"
#include "support/udp_fake_server.h"
#include "support/untouched_server_info.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What one query call left behind.
struct Outcome {
  int code = 0;
  bool untouched = false;             // the caller's output is as it was before
  std::vector<std::string> messages;  // what the rules query showed
  std::vector<std::string> read;      // names or rules read on success
};

using QueryRun = std::function<Outcome(const char* address, int port, std::chrono::milliseconds timeout)>;

struct Query {
  const char* name;
  char request;  // the request type the fake server answers or not
  QueryRun run;
};

using Buffer = std::array<unsigned char, kPlayerBufferSize>;

Buffer FilledBuffer() {
  Buffer buffer;
  buffer.fill(0x5C);
  return buffer;
}

// The rules query appends, so a rule already in the list must stay alone.
const RuleList kEarlierRules = {{"kept", "1"}};

Outcome RunInfo(const char* address, int port, std::chrono::milliseconds timeout) {
  ServerInfo info = UntouchedInfo();
  Outcome out;
  out.code = QueryServerInfo(address, port, info, timeout);
  out.untouched = IsUntouched(info);
  if (out.code == 0) out.read = {info.name};
  return out;
}

Outcome RunPlayers(const char* address, int port, std::chrono::milliseconds timeout) {
  Buffer buffer = FilledBuffer();
  std::size_t copied = 99;
  Outcome out;
  out.code = QueryPlayerReply(address, port, buffer.data(), buffer.size(), timeout, &copied);
  out.untouched = buffer == FilledBuffer() && copied == 0;
  if (out.code == 0) {
    for (const PlayerInfo& p : PlayersInReply(buffer.data(), copied)) out.read.push_back(p.name);
  }
  return out;
}

// The form that always gives 0: a failure shows only as the untouched buffer.
Outcome RunPlayersAlwaysZero(const char* address, int port, std::chrono::milliseconds timeout) {
  Buffer buffer = FilledBuffer();
  Outcome out;
  out.code = QueryPlayers(address, port, buffer.data(), buffer.size(), timeout);
  out.untouched = buffer == FilledBuffer();
  return out;
}

Outcome RunRules(const char* address, int port, std::chrono::milliseconds timeout) {
  RuleList rules = kEarlierRules;
  RecordingQuerySink sink;
  Outcome out;
  out.code = QueryRules(address, port, rules, sink, timeout);
  out.untouched = rules == kEarlierRules;
  out.messages = sink.messages;
  if (out.code == 0) {
    for (std::size_t i = kEarlierRules.size(); i < rules.size(); ++i) {
      out.read.push_back(rules[i].key + "=" + rules[i].value);
    }
  }
  return out;
}

const std::vector<Query>& Queries() {
  static const std::vector<Query> queries = {
      {"info", 'T', RunInfo},
      {"players", 'U', RunPlayers},
      {"rules", 'V', RunRules},
  };
  return queries;
}

// The real server's reply and a stranger's differ in what each query reads.
ServerDescription Described(const std::string& who) {
  ServerDescription d;
  d.name = who;
  d.players = {{1, who, 1, 1.0f}};
  d.rules = {{"who", who}};
  return d;
}

Bytes ReplyTo(char request, const ServerDescription& d) {
  if (request == 'T') return EncodeInfoReply(d);
  if (request == 'U') return EncodePlayerReply(d);
  return EncodeRulesReply(d);
}

std::vector<std::string> ReadOf(char request, const std::string& who) {
  if (request == 'V') return {"who=" + who};
  return {who};
}

TEST(QueryFailures, SilentServerGivesMinusThreeAfterOneSecondAndTouchesNothing) {
  for (const Query& q : Queries()) {
    SCOPED_TRACE(q.name);
    UdpFakeServer server(Described("never seen"));
    server.SetSilent(q.request);
    // Something from a stranger meanwhile must not count either.
    server.SetStrangerReply(q.request, ReplyTo(q.request, Described("stranger")));
    const auto start = Clock::now();
    const Outcome out = q.run(server.Address(), server.Port(), kQueryTimeout);
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(out.code, -3);
    EXPECT_TRUE(out.untouched);
    EXPECT_TRUE(out.messages.empty());
    EXPECT_GE(elapsed, 990ms);
    EXPECT_LT(elapsed, 3s);
    EXPECT_EQ(server.Requests(q.request), 1);
  }
}

TEST(QueryFailures, DatagramsFromOtherSendersNeitherCountNorEndTheWait) {
  const std::vector<std::pair<const char*, UdpFakeServer::Stranger>> senders = {
      {"other port", UdpFakeServer::Stranger::kOtherPort},
      {"other address", UdpFakeServer::Stranger::kOtherAddress},
  };
  for (const Query& q : Queries()) {
    const Bytes strayReply = ReplyTo(q.request, Described("stranger"));
    for (const auto& [label, from] : senders) {
      SCOPED_TRACE(std::string(q.name) + ", " + label);
      UdpFakeServer server(Described("real"));
      server.SetStrangerReply(q.request, strayReply, from);
      // The stray datagram arrives first.
      server.SetDelay(20ms);
      const Outcome answered = q.run(server.Address(), server.Port(), kQueryTimeout);
      EXPECT_EQ(answered.code, 0);
      EXPECT_EQ(answered.read, ReadOf(q.request, "real"));
      EXPECT_TRUE(answered.messages.empty());

      server.SetSilent(q.request);
      const auto start = Clock::now();
      const Outcome silent = q.run(server.Address(), server.Port(), 400ms);
      EXPECT_EQ(silent.code, -3);
      EXPECT_GE(Clock::now() - start, 390ms);
      EXPECT_TRUE(silent.untouched);
      EXPECT_TRUE(silent.messages.empty());
    }
  }
}

TEST(QueryFailures, RequestThatCannotBeSentTouchesNothing) {
  struct Row {
    const char* query;
    QueryRun run;
    int code;
    std::vector<std::string> messages;
  };
  const std::vector<Row> rows = {
      {"info", RunInfo, -2, {}},
      {"players", RunPlayers, -2, {}},
      {"players, always-0 form", RunPlayersAlwaysZero, 0, {}},
      {"rules", RunRules, -2, {"-2"}},
  };
  const std::vector<std::pair<const char*, int>> targets = {
      {"127.0.0.1", 0},      // no datagram goes to port 0
      {"127.0.0.1", 65536},  // whose low 16 bits are 0
      {"300.1.2.3", 27015},  // not an address
      {"x.y", 1},
      {"no.such.address", 27015},
      {"", 27015},
      {nullptr, 27015},
  };
  for (const Row& row : rows) {
    for (const auto& [address, port] : targets) {
      SCOPED_TRACE(std::string(row.query) + " to " + (address ? address : "(null)") + ":" +
                   std::to_string(port));
      const Outcome out = row.run(address, port, 200ms);
      EXPECT_EQ(out.code, row.code);
      EXPECT_TRUE(out.untouched);
      EXPECT_EQ(out.messages, row.messages);
    }
  }
}

}  // namespace
