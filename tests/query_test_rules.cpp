// The rules query against a fake game server, and the missing socket of all
// three queries.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "query/reply_encode.h"
#include "query/server_query.h"
#include "support/recording_query_sink.h"
#include "support/udp_fake_server.h"

namespace {

using namespace std::chrono_literals;

// Makes count rules named "key" plus i, each valued 7 * i; for example, key3 holds "21".
std::vector<RuleRecord> NumberedRules(int count) {
  std::vector<RuleRecord> rules;
  for (int i = 0; i < count; ++i) rules.push_back({"key" + std::to_string(i), std::to_string(i * 7)});
  return rules;
}

// Turns the records into the RuleList form that QueryRules fills, so the two can be compared.
RuleList Pairs(const std::vector<RuleRecord>& rules) {
  RuleList pairs;
  for (const RuleRecord& r : rules) pairs.push_back({r.key, r.value});
  return pairs;
}

// The number of rules read is the smaller of the count field and the rules actually present. Count
// 3 with five rules reads 3, and count 65535 with ten rules reads 10. A successful query sends
// nothing to the sink.
TEST(QueryRules, ReadsAsManyRulesAsTheCountAndTheDataAllow) {
  struct Case {
    const char* label;
    int sent;   // rules in the reply
    int count;  // the reply's count field
    int read;   // entries expected
  };
  const std::vector<Case> cases = {
      {"count 0", 5, 0, 0},
      {"count 3, five rules", 5, 3, 3},
      {"count 200, 200 rules", 200, 200, 200},
      {"count 8, three rules", 3, 8, 3},
      {"count 65535, ten rules", 10, 65535, 10},
      {"no rules at all", 0, 0, 0},
  };
  UdpFakeServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ServerDescription d;
    d.rules = NumberedRules(c.sent);
    d.ruleCount = c.count;
    // SetServer swaps the served description on the one fake server before each case.
    server.SetServer(d);
    RuleList rules;
    RecordingQuerySink sink;
    EXPECT_EQ(QueryRules(server.Address(), server.Port(), rules, sink), 0);
    const std::vector<RuleRecord> expected(d.rules.begin(), d.rules.begin() + c.read);
    EXPECT_EQ(rules, Pairs(expected));
    EXPECT_TRUE(sink.messages.empty());
  }
  EXPECT_EQ(server.LastRequest('V'), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 'V', 0x00}));
}

// Keys and values up to 1023 characters come through unchanged, parentheses and spaces included. A
// 1024-character key or value stops the reading but keeps the earlier rules, and the query still
// returns 0.
TEST(QueryRules, KeepsKeysAndValuesAsTheyAre) {
  const std::string k1023(1023, 'k');
  const std::string v1023(1023, 'v');
  const std::vector<std::pair<std::vector<RuleRecord>, RuleList>> cases = {
      {{{"sv_cheats", ""}}, {{"sv_cheats", ""}}},
      {{{"", "value"}}, {{"", "value"}}},
      {{{"", ""}}, {{"", ""}}},
      // Parentheses are plain characters of a key or value.
      {{{"a(b)c", "(x)"}}, {{"a(b)c", "(x)"}}},
      {{{"hostname", "Bob's (best) server"}}, {{"hostname", "Bob's (best) server"}}},
      {{{"weird(key", "its value"}}, {{"weird(key", "its value"}}},
      {{{"spaced key", "spaced value"}}, {{"spaced key", "spaced value"}}},
      {{{"first", "1"}, {k1023, "2"}}, {{"first", "1"}, {k1023, "2"}}},
      {{{"first", "1"}, {"big", v1023}}, {{"first", "1"}, {"big", v1023}}},
      // A 1024-character key or value ends the reading; earlier rules stay.
      {{{"first", "1"}, {k1023 + "k", "2"}, {"later", "3"}}, {{"first", "1"}}},
      {{{"first", "1"}, {"big", v1023 + "v"}, {"later", "3"}}, {{"first", "1"}}},
  };
  UdpFakeServer server;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    ServerDescription d;
    d.rules = cases[i].first;
    server.SetServer(d);
    RuleList rules;
    RecordingQuerySink sink;
    EXPECT_EQ(QueryRules(server.Address(), server.Port(), rules, sink), 0);
    EXPECT_EQ(rules, cases[i].second);
  }
}

// QueryRules appends to the list. The old entry stays first and the new rule follows it.
TEST(QueryRules, AppendsToWhatTheListHolds) {
  ServerDescription d;
  d.rules = {{"a", "1"}};
  UdpFakeServer server(d);
  RuleList rules = {{"old", "entry"}};
  RecordingQuerySink sink;
  ASSERT_EQ(QueryRules(server.Address(), server.Port(), rules, sink), 0);
  EXPECT_EQ(rules, (RuleList{{"old", "entry"}, {"a", "1"}}));
}

// A rule cut anywhere, even right after its key, is dropped; the complete rule before it stays,
// and the result is 0.
TEST(QueryRules, ReplyCutInsideARuleKeepsTheWholeRulesBeforeIt) {
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"cut inside a key", ReplyWriter().Header('E').U16(3).Str("a").Str("1").Raw("partial").Take()},
      {"cut inside a value", ReplyWriter().Header('E').U16(3).Str("a").Str("1").Str("b").Raw("2").Take()},
      {"cut after a key", ReplyWriter().Header('E').U16(3).Str("a").Str("1").Str("b").Take()},
  };
  UdpFakeServer server;
  for (const auto& [label, reply] : cases) {
    SCOPED_TRACE(label);
    server.SetRawReply('V', reply);
    RuleList rules;
    RecordingQuerySink sink;
    EXPECT_EQ(QueryRules(server.Address(), server.Port(), rules, sink), 0);
    EXPECT_EQ(rules, (RuleList{{"a", "1"}}));
  }
}

// With 'D' as the type byte, the rule is still appended before -3 comes back. So the type is
// checked only after the reading, and the sink still gets no message.
TEST(QueryRules, TestsTheTypeByteOnlyAfterReading) {
  ServerDescription d;
  d.rules = {{"a", "1"}};
  Bytes reply = EncodeRulesReply(d);
  reply[4] = 'D';
  UdpFakeServer server;
  server.SetRawReply('V', reply);
  RuleList rules;
  RecordingQuerySink sink;
  EXPECT_EQ(QueryRules(server.Address(), server.Port(), rules, sink), -3);
  EXPECT_EQ(rules, (RuleList{{"a", "1"}}));
  EXPECT_TRUE(sink.messages.empty());
}

// A datagram one byte over kRulesReplySize gives -3 with no rules read, unlike a wrong type byte.
TEST(QueryRules, OversizedDatagramIsAFailedReceive) {
  ServerDescription d;
  d.rules = NumberedRules(3);
  Bytes reply = EncodeRulesReply(d);
  reply.resize(kRulesReplySize + 1, 0);
  UdpFakeServer server;
  server.SetRawReply('V', reply);
  RuleList rules;
  RecordingQuerySink sink;
  EXPECT_EQ(QueryRules(server.Address(), server.Port(), rules, sink, 300ms), -3);
  EXPECT_TRUE(rules.empty());
  EXPECT_TRUE(sink.messages.empty());
}

// With socket() refused (a seccomp filter in a child process) every query
// gives -1, and only the rules query says so. 0 when all of that held.
bool RefuseSockets() {
#if defined(__x86_64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
  // On any other architecture no filter is set up, and QueryWithoutSockets then returns 3, which
  // fails the test.
  return false;
#endif
  // System calls from another architecture's ABI jump straight to allow. For the native one,
  // socket() fails with EMFILE and every other call is allowed.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EMFILE & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  // The program length is the number of entries in filter, seven here.
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // PR_SET_NO_NEW_PRIVS must succeed first, because an unprivileged process may not install a
  // seccomp filter without it.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Returns 3 if the filter could not be installed, 1 if any expectation fails, and 0 otherwise.
// Port 9 is never reached, since socket() already fails. The record keeps "kept", each query gives
// -1, and the sink holds the single message "-1".
int QueryWithoutSockets() {
  if (!RefuseSockets()) return 3;
  ServerInfo info;
  info.name = "kept";
  const int infoResult = QueryServerInfo("127.0.0.1", 9, info, 100ms);
  std::array<unsigned char, kPlayerBufferSize> buffer{};
  const int playersResult = QueryPlayerReply("127.0.0.1", 9, buffer.data(), buffer.size(), 100ms);
  RuleList rules;
  RecordingQuerySink sink;
  const int rulesResult = QueryRules("127.0.0.1", 9, rules, sink, 100ms);
  const bool ok = infoResult == -1 && info.name == "kept" && playersResult == -1 &&
                  rulesResult == -1 && sink.messages == std::vector<std::string>{"-1"};
  return ok ? 0 : 1;
}

// The threadsafe death-test style runs the child as a fresh process, so the seccomp filter stays
// in that child. std::_Exit hands its code out without running destructors or exit handlers.
TEST(QueryDeathTest, NoSocketGivesMinusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(QueryWithoutSockets()), testing::ExitedWithCode(0), "");
}

}  // namespace
