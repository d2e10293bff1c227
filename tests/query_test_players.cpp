// The player query and the player walk against a fake game server.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "query/reply_encode.h"
#include "query/reply_parse.h"
#include "query/server_query.h"
#include "support/udp_fake_server.h"

namespace {

using namespace std::chrono_literals;
using Buffer = std::array<unsigned char, kPlayerBufferSize>;

// The walk the server window does: from position 6 up to the received length.
std::vector<PlayerInfo> QueryAndWalk(const UdpFakeServer& server,
                                     std::chrono::milliseconds timeout = kQueryTimeout) {
  // The buffer is zero-filled, so bytes past the received length read as the zero tail that the
  // walk treats as the end of data.
  Buffer buffer{};
  // The query's result is ignored. A failed query leaves received at 0 and so yields an empty
  // list, which some cases expect.
  std::size_t received = 0;
  QueryPlayerReply(server.Address(), server.Port(), buffer.data(), buffer.size(), timeout, &received);
  return PlayersInReply(buffer.data(), received);
}

// The times are truncated: 95.5 gives 95 and 0.25 gives 0. Index 255 shows the index byte is
// unsigned. The request is the 0xFF header, 'U' and one zero byte.
TEST(QueryPlayers, ReadsEveryRecordInReplyOrder) {
  ServerDescription d;
  d.players = {{9, "Alyx", 12, 95.5f}, {2, "Barney", 0, 3600.0f}, {255, "G-Man", -4, 0.25f}};
  UdpFakeServer server(d);

  const auto players = QueryAndWalk(server);
  ASSERT_EQ(players.size(), 3u);
  EXPECT_EQ(players[0].index, 9);
  EXPECT_EQ(players[0].name, "Alyx");
  EXPECT_EQ(players[0].score, 12);
  EXPECT_EQ(players[0].seconds, 95);
  EXPECT_EQ(players[1].index, 2);
  EXPECT_EQ(players[1].name, "Barney");
  EXPECT_EQ(players[1].seconds, 3600);
  EXPECT_EQ(players[2].index, 255);
  EXPECT_EQ(players[2].name, "G-Man");
  EXPECT_EQ(players[2].score, -4);
  EXPECT_EQ(players[2].seconds, 0);
  EXPECT_EQ(server.LastRequest('U'), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 'U', 0x00}));
}

// The scores run from -100 to 497, and each time i + 0.5 must come back as i.
TEST(QueryPlayers, Reads200Players) {
  ServerDescription d;
  for (int i = 0; i < 200; ++i) {
    d.players.push_back({static_cast<std::uint8_t>(i), "p" + std::to_string(i), i * 3 - 100,
                         static_cast<float>(i) + 0.5f});
  }
  UdpFakeServer server(d);
  const auto players = QueryAndWalk(server);
  ASSERT_EQ(players.size(), 200u);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(players[i].index, i);
    EXPECT_EQ(players[i].name, "p" + std::to_string(i));
    EXPECT_EQ(players[i].score, i * 3 - 100);
    EXPECT_EQ(players[i].seconds, i);
  }
}

// The times are truncated toward zero and clamped: -0.5 gives 0 and -90.7 gives -90. 3e9 saturates
// at the int32 maximum, and NaN gives 0. The scores keep their sign even at the int32 extremes.
TEST(QueryPlayers, ReadsScoresAndTimesWithTheirSigns) {
  struct Case {
    std::int32_t score;
    float seconds;
    std::int32_t wholeSeconds;
  };
  const std::vector<Case> cases = {
      {-3, 59.9f, 59},
      {300, -0.5f, 0},
      {std::numeric_limits<std::int32_t>::min(), -90.7f, -90},
      {std::numeric_limits<std::int32_t>::max(), 3e9f, std::numeric_limits<std::int32_t>::max()},
      {0, std::nanf(""), 0},
  };
  ServerDescription d;
  for (const Case& c : cases) d.players.push_back({1, "x", c.score, c.seconds});
  UdpFakeServer server(d);
  const auto players = QueryAndWalk(server);
  ASSERT_EQ(players.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(players[i].score, cases[i].score);
    EXPECT_EQ(players[i].seconds, cases[i].wholeSeconds);
  }
}

// Only the records in the data decide how many players come back, whatever the count byte says.
TEST(QueryPlayers, WalkFollowsTheRecordsNotTheCountByte) {
  struct Case {
    const char* label;
    Bytes reply;
    std::vector<std::string> names;
  };
  // Builds three complete records (index 1, name, int32 score, float time) after the given count
  // byte. It returns the writer so that cases can append more bytes.
  auto records = [](unsigned countByte) {
    ReplyWriter w;
    w.Header('D').U8(countByte);
    for (const char* name : {"one", "two", "three"}) w.U8(1).Str(name).I32(1).F32(1.0f);
    return w;
  };
  std::vector<Case> cases;
  cases.push_back({"count byte 0", records(0).Take(), {"one", "two", "three"}});
  cases.push_back({"count byte 99", records(99).Take(), {"one", "two", "three"}});
  // A player still connecting has an empty name; the players after it stay.
  cases.push_back({"empty name in the middle",
                   records(5).U8(4).Str("").I32(0).F32(0).U8(5).Str("after").I32(0).F32(0).Take(),
                   {"one", "two", "three", "", "after"}});
  // Empty names at the start and at the end each still make a record.
  cases.push_back({"empty names first and last",
                   ReplyWriter().Header('D').U8(3).U8(0).Str("").I32(0).F32(0).U8(1).Str("mid").I32(0)
                       .F32(0).U8(2).Str("").I32(5).F32(1.0f).Take(),
                   {"", "mid", ""}});
  // Zero bytes after the last record were received, but hold no record: a
  // lone index byte at the end.
  cases.push_back({"cut after an empty name's index", records(3).U8(0).Take(), {"one", "two", "three"}});
  // With no bytes after the header, or only the count byte, the walk finds no record.
  cases.push_back({"header only", ReplyWriter().Header('D').Take(), {}});
  cases.push_back({"count only", ReplyWriter().Header('D').U8(3).Take(), {}});
  // A name cut without a terminator is kept as "fou", ended by the zero tail.
  cases.push_back({"cut inside a name", records(3).U8(2).Raw("fou").Take(),
                   {"one", "two", "three", "fou"}});
  // An empty name with nothing after it still makes a record. Its score and time come from the
  // zero tail.
  cases.push_back({"cut after an empty name", records(3).U8(2).Str("").Take(), {"one", "two", "three", ""}});
  // The index byte alone: the name that follows is the zero tail.
  cases.push_back({"cut after an index", records(3).U8(2).Take(), {"one", "two", "three"}});

  UdpFakeServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    server.SetRawReply('U', c.reply);
    std::vector<std::string> names;
    for (const PlayerInfo& p : QueryAndWalk(server)) names.push_back(p.name);
    EXPECT_EQ(names, c.names);
  }
}

// A 1023-character name is kept whole. A 1500-character name is cut to 1023, yet its score of 20
// and the next player are read correctly. So the walk skips the rest of the long name before
// reading on.
TEST(QueryPlayers, CutsNamesOverTheLimitAndGoesOn) {
  const std::string n1023(1023, 'a');
  const std::string n1500(1500, 'b');
  ServerDescription d;
  d.players = {{1, n1023, 10, 1.0f}, {2, n1500, 20, 2.0f}, {3, "after", 30, 3.0f}};
  UdpFakeServer server(d);
  const auto players = QueryAndWalk(server);
  ASSERT_EQ(players.size(), 3u);
  EXPECT_EQ(players[0].name, n1023);
  EXPECT_EQ(players[1].name, std::string(1023, 'b'));
  EXPECT_EQ(players[1].score, 20);
  EXPECT_EQ(players[2].name, "after");
  EXPECT_EQ(players[2].score, 30);
}

// The capacity is 10, far below the reply's size. Exactly 10 bytes are copied, and the 0xAA at
// index 10 proves nothing was written past them.
TEST(QueryPlayers, CopiesAtMostTheCapacity) {
  ServerDescription d;
  d.players = {{1, "abcdefgh", 1, 1.0f}};
  UdpFakeServer server(d);
  std::array<unsigned char, 32> backing{};
  backing.fill(0xAA);
  std::size_t copied = 0;
  ASSERT_EQ(QueryPlayerReply(server.Address(), server.Port(), backing.data(), 10, kQueryTimeout, &copied), 0);
  EXPECT_EQ(copied, 10u);
  const Bytes reply = EncodePlayerReply(d);
  EXPECT_TRUE(std::equal(reply.begin(), reply.begin() + 10, backing.begin()));
  EXPECT_EQ(backing[10], 0xAA);
}

// Each bad reply must give -3 from QueryPlayerReply and 0 from QueryPlayers, and leave the
// caller's buffer byte for byte as it was.
TEST(QueryPlayers, FailureLeavesTheCallersBufferAsItWas) {
  Bytes wrongType = EncodePlayerReply(ServerDescription{});
  wrongType[4] = 'E';
  Bytes oversized = ReplyWriter().Header('D').U8(1).U8(1).Str("x").Take();
  oversized.resize(kPlayerReplySize + 1, 0);
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"another type byte", wrongType},
      {"one byte larger than the buffer", oversized},
      {"empty datagram", Bytes{}},
  };
  UdpFakeServer server;
  for (const auto& [label, reply] : cases) {
    SCOPED_TRACE(label);
    server.SetRawReply('U', reply);
    Buffer buffer;
    buffer.fill(0x5C);
    const Buffer before = buffer;
    // The counter starts at 99 so that the reset to 0 on failure can be seen.
    std::size_t copied = 99;
    EXPECT_EQ(QueryPlayerReply(server.Address(), server.Port(), buffer.data(), buffer.size(), 300ms, &copied), -3);
    EXPECT_EQ(copied, 0u);
    EXPECT_EQ(QueryPlayers(server.Address(), server.Port(), buffer.data(), buffer.size(), 300ms), 0);
    EXPECT_EQ(buffer, before);
  }
}

}  // namespace
