// The reply readers on plain buffers, without a network.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "query/player_time.h"
#include "query/reply_encode.h"
#include "query/reply_parse.h"
#include "query/server_query.h"

namespace {

constexpr int kWhole = std::numeric_limits<int>::min();

struct CopyCase {
  const char* label;
  std::string source;
  int length;  // kWhole: the source's size
  int start;
  int limit;
  int expected;
  std::string copied;
};

TEST(CopyToDelimiter, ScansAsDocumented) {
  const std::vector<CopyCase> cases = {
      {"stops at the delimiter", std::string("abc\0def", 7), kWhole, 0, 10, 3, "abc"},
      {"starts inside", std::string("abc\0def\0", 8), kWhole, 4, 10, 7, "def"},
      {"delimiter at start", std::string("\0abc", 4), kWhole, 0, 10, 0, ""},
      {"exactly limit bytes then delimiter", std::string("abcd\0", 5), kWhole, 0, 4, 4, "abcd"},
      {"one byte over the limit", std::string("abcde\0", 6), kWhole, 0, 4, -1, "abcd"},
      {"limit zero with data", std::string("a\0", 2), kWhole, 0, 0, -1, ""},
      {"runs out of source", std::string("abc", 3), kWhole, 0, 10, -2, "abc"},
      {"length cuts before delimiter", std::string("abc\0", 4), 2, 0, 10, -2, "ab"},
      {"start at length", std::string("abc\0", 4), kWhole, 4, 10, -2, ""},
      {"start past length", std::string("abc\0", 4), kWhole, 9, 10, -2, ""},
      {"negative start", std::string("abc\0", 4), kWhole, -1, 10, -2, ""},
      {"negative length", std::string("abc\0", 4), -1, 0, 10, -2, ""},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<char> dest(64, '\0');
    const int length = c.length == kWhole ? static_cast<int>(c.source.size()) : c.length;
    const int result =
        CopyToDelimiter(reinterpret_cast<const unsigned char*>(c.source.data()), length, 0, c.start,
                        dest.data(), c.limit);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(std::string(dest.data()), c.copied);
  }
}

TEST(CopyToDelimiter, UsesTheGivenDelimiterAndLeavesTheRestOfDestAlone) {
  const std::string source = "key=value";
  char dest[8];
  std::memset(dest, '#', sizeof dest);
  EXPECT_EQ(CopyToDelimiter(reinterpret_cast<const unsigned char*>(source.data()),
                            static_cast<int>(source.size()), '=', 0, dest, 7),
            3);
  EXPECT_EQ(std::string(dest, 8), "key#####");
}

// The time column's rule, written out part by part: hours, minutes and
// seconds by division truncating toward zero, minutes past 59 less the whole
// hours; hours shown when nonzero or when the minutes are negative, and
// without hours the minutes only when positive.
std::string TimeByTheRule(std::int64_t t) {
  const std::int64_t h = t / 3600;
  std::int64_t m = t / 60;
  if (m > 59) m -= 60 * h;
  const std::int64_t s = t % 60;
  const std::string sText = std::to_string(s) + "s";
  if (h != 0 || m < 0) return std::to_string(h) + "h:" + std::to_string(m) + "m:" + sText;
  if (m == 0) return sText;
  return std::to_string(m) + "m:" + sText;
}

TEST(FormatPlayerTime, FollowsTheTimeColumnRules) {
  // The column's documented examples, by hand.
  const std::vector<std::pair<std::int32_t, const char*>> examples = {
      {45, "45s"},         {125, "2m:5s"},    {3599, "59m:59s"}, {3600, "1h:0m:0s"},
      {3725, "1h:2m:5s"},  {-30, "-30s"},     {-90, "0h:-1m:-30s"}, {59, "59s"},
      {86400 + 61, "24h:1m:1s"},  // a day is not capped
  };
  for (const auto& [seconds, text] : examples) {
    EXPECT_EQ(TimeByTheRule(seconds), text) << seconds;
    EXPECT_EQ(FormatPlayerTime(seconds), text) << seconds;
  }
  // The edges of each form, and the whole 32-bit range, against the rule.
  const std::int32_t edges[] = {
      0, 1, 59, 60, 3599, 3600, 3659, 3660, 7199, 7200,
      -1, -59, -60, -61, -3599, -3600, -3601, -3660, -7200,
      std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(),
  };
  for (const std::int32_t seconds : edges) {
    EXPECT_EQ(FormatPlayerTime(seconds), TimeByTheRule(seconds)) << seconds;
  }
}

TEST(TruncateSeconds, TruncatesTowardZeroAndSaturates) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::pair<float, std::int32_t>> cases = {
      {59.9f, 59},
      {-0.5f, 0},
      {-1.5f, -1},
      {0.0f, 0},
      {1e10f, std::numeric_limits<std::int32_t>::max()},
      {-1e10f, std::numeric_limits<std::int32_t>::min()},
      {inf, std::numeric_limits<std::int32_t>::max()},
      {-inf, std::numeric_limits<std::int32_t>::min()},
      {std::nanf(""), 0},
  };
  for (const auto& [seconds, whole] : cases) {
    EXPECT_EQ(TruncateSeconds(seconds), whole) << seconds;
  }
}

// The player walk on buffers that do not end in the caller's zero tail.
TEST(ParsePlayer, NeverReadsPastTheGivenLength) {
  ReplyWriter w;
  w.Header('D').U8(1).U8(7).Raw("abc");  // a name without terminator up to the end
  const Bytes bytes = w.Take();
  PlayerInfo player;
  // The name ends with the data; the missing score and time read as zero.
  const int next = ParsePlayer(bytes.data(), bytes.size(), 6, player);
  EXPECT_EQ(next, 6 + 1 + 3 + 9);
  EXPECT_EQ(player.name, "abc");
  EXPECT_EQ(player.score, 0);
  player.name = "kept";
  EXPECT_EQ(ParsePlayer(bytes.data(), bytes.size(), next, player), -1);
  EXPECT_EQ(ParsePlayer(bytes.data(), bytes.size() - 3, 6, player), -1);  // the index byte alone
  EXPECT_EQ(player.name, "kept");
  EXPECT_EQ(ParsePlayer(bytes.data(), bytes.size(), static_cast<int>(bytes.size()), player), -1);
  EXPECT_EQ(ParsePlayer(bytes.data(), bytes.size(), -4, player), -1);
  EXPECT_EQ(ParsePlayer(nullptr, 100, 6, player), -1);
}

TEST(PlayersInReply, WalksUpToTheReceivedLengthPastEmptyNames) {
  ServerDescription server;
  server.players = {{9, "zed", 1, 10.5f}, {4, "", 3, 30.0f}, {5, "after", 4, 40.0f}};
  const Bytes reply = EncodePlayerReply(server);
  // In the caller's cleared buffer, as the window and the tool hold it.
  std::vector<unsigned char> buffer(kPlayerBufferSize, 0);
  std::copy(reply.begin(), reply.end(), buffer.begin());
  const std::vector<PlayerInfo> players = PlayersInReply(buffer.data(), reply.size());
  ASSERT_EQ(players.size(), 3u);
  EXPECT_EQ(players[0].name, "zed");
  EXPECT_EQ(players[1].index, 4);
  EXPECT_EQ(players[1].name, "");
  EXPECT_EQ(players[1].score, 3);
  EXPECT_EQ(players[1].seconds, 30);
  EXPECT_EQ(players[2].name, "after");
  EXPECT_EQ(players[2].seconds, 40);
  // The zero tail after the reply holds no players, nor does a failed query.
  EXPECT_TRUE(PlayersInReply(buffer.data(), 0).empty());
  EXPECT_TRUE(PlayersInReply(buffer.data(), 6).empty());
}

TEST(ParsePlayer, ReadsMissingScoreAndTimeBytesAsZero) {
  ReplyWriter w;
  w.Header('D').U8(1).U8(3).Str("cut").U8(0x05);  // one byte of the score
  const Bytes bytes = w.Take();
  PlayerInfo player;
  ASSERT_EQ(ParsePlayer(bytes.data(), bytes.size(), 6, player), 6 + 1 + 4 + 8);
  EXPECT_EQ(player.index, 3);
  EXPECT_EQ(player.name, "cut");
  EXPECT_EQ(player.score, 5);
  EXPECT_EQ(player.seconds, 0);
}

TEST(ParseInfoReply, LeavesTheRecordAloneForAnotherType) {
  ServerDescription d;
  Bytes bytes = EncodeInfoReply(d);
  bytes[4] = 'D';
  ServerInfo info;
  info.name = "before";
  EXPECT_EQ(ParseInfoReply(bytes.data(), bytes.size(), info), -3);
  EXPECT_EQ(info.name, "before");
  EXPECT_EQ(ParseInfoReply(bytes.data(), 3, info), -3);
}

TEST(ParseRulesReply, ReadsTheHeaderEvenWhenTheReceiveFailed) {
  ServerDescription d;
  d.rules = {{"a", "1"}};
  const Bytes bytes = EncodeRulesReply(d);
  RuleList rules;
  EXPECT_EQ(ParseRulesReply(bytes.data(), bytes.size(), -1, rules), 0);
  EXPECT_TRUE(rules.empty());
  EXPECT_EQ(ParseRulesReply(bytes.data(), bytes.size(), static_cast<int>(bytes.size()), rules), 0);
  EXPECT_EQ(rules, (RuleList{{"a", "1"}}));
}

}  // namespace
