// The server information query against a fake game server on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "query/reply_encode.h"
#include "query/server_query.h"
#include "support/udp_fake_server.h"
#include "support/untouched_server_info.h"

namespace {

using namespace std::chrono_literals;

// The full description goes through the fake server and every field is expected back. typeByte 'd'
// and osByte 'l' come back as "Dedicated" and "Linux". bots, password and secure come back twice:
// as the raw tail bytes and as the bots count and the password and vac flags.
TEST(QueryServerInfo, FillsEveryFieldFromAFullReply) {
  ServerDescription d;
  d.name = "Ravenholm Nights";
  d.map = "dm_overwatch";
  d.gameDir = "hl2mp";
  d.game = "Half-Life 2";
  d.protocol = 6;
  d.playerCount = 7;
  d.maxPlayers = 24;
  d.bots = 3;
  d.typeByte = 'd';
  d.osByte = 'l';
  d.password = 1;
  d.secure = 2;  // any nonzero byte is secured
  UdpFakeServer server(d);

  ServerInfo info;
  ASSERT_EQ(QueryServerInfo(server.Address(), server.Port(), info), 0);
  EXPECT_EQ(info.address, "127.0.0.1");
  EXPECT_EQ(info.port, server.Port());
  EXPECT_EQ(info.name, "Ravenholm Nights");
  EXPECT_EQ(info.map, "dm_overwatch");
  EXPECT_EQ(info.gameDir, "hl2mp");
  EXPECT_EQ(info.game, "Half-Life 2");
  EXPECT_EQ(info.serverType, "Dedicated");
  EXPECT_EQ(info.system, "Linux");
  EXPECT_EQ(info.protocol, 6);
  EXPECT_EQ(info.players, 7);
  EXPECT_EQ(info.maxPlayers, 24);
  EXPECT_EQ(info.bots, 3);
  EXPECT_TRUE(info.password);
  EXPECT_TRUE(info.vac);
  // The tail bytes keep their raw values 3, 1 and 2. So vac above is true from a secure byte of 2,
  // not only from 1.
  EXPECT_EQ(info.tailByte5, 3);
  EXPECT_EQ(info.tailByte8, 1);
  EXPECT_EQ(info.tailByte9, 2);
  // Only a range is checked for the ping, because the loopback round trip varies from run to run.
  EXPECT_GE(info.pingMs, 0.0);
  EXPECT_LT(info.pingMs, 1000.0);

  // The fake counts requests by type byte. Exactly one 'T' request is expected, made of the four
  // 0xFF header bytes, 'T' and a single zero byte.
  EXPECT_EQ(server.Requests('T'), 1);
  EXPECT_EQ(server.LastRequest('T'), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 'T', 0x00}));
}

// A raw reply and the fields expected from it. tail5, tail8 and tail9 also give the expected bots
// count and the password and vac flags, which ReadsEachReplyLayout checks.
struct LayoutCase {
  const char* label;
  Bytes reply;
  std::string name, map, gameDir, game, serverType, system;
  int protocol, players, maxPlayers, tail5, tail8, tail9;
};

// Takes a writer that already holds the header, type and protocol, and adds the four strings and a
// fixed tail. Traced against the expectations below, the tail bytes 5 and 9 become players and
// maxPlayers and 1 becomes tail5. 'l' becomes serverType "Listen", 'w' becomes system "Windows",
// and 2 and 3 become tail8 and tail9.
Bytes Strings(ReplyWriter w, const std::string& map) {
  return w.Str("srv").Str(map).Str("dir").Str("desc").U16(220).U8(5).U8(9).U8(1).U8('l').U8('w').U8(2).U8(3).Take();
}

std::vector<LayoutCase> LayoutCases() {
  std::vector<LayoutCase> cases;
  cases.push_back({"listen server", Strings(ReplyWriter().Header('I').U8(7), "m"),
                   "srv", "m", "dir", "desc", "Listen", "Windows", 7, 5, 9, 1, 2, 3});
  {
    ReplyWriter w;
    // Four arbitrary bytes replace the header and the reply still parses. Only the type byte at
    // offset 4 decides.
    w.Raw("\x01\x02\x03\x04").U8('I').U8(6);
    cases.push_back({"header bytes are not examined", Strings(w, "m"),
                     "srv", "m", "dir", "desc", "Listen", "Windows", 6, 5, 9, 1, 2, 3});
  }
  // The type bytes 'x', upper-case 'D' and zero all give an empty serverType. The reply ends on
  // the type byte, so system is empty and tail8 and tail9 read 0.
  for (unsigned char type : {'x', 'D', '\0'}) {
    ReplyWriter w;
    w.Header('I').U8(6).Str("a").Str("b").Str("c").Str("d").U16(0).U8(1).U8(2).U8(3).U8(type);
    cases.push_back({"other type byte", w.Take(), "a", "b", "c", "d", "", "", 6, 1, 2, 3, 0, 0});
  }
  {
    ReplyWriter w;
    // The reply ends after players 4 and maxPlayers 8. The missing tail reads as zero or empty,
    // and the query still succeeds.
    w.Header('I').U8(6).Str("n").Str("m").Str("g").Str("d").U16(220).U8(4).U8(8);
    cases.push_back({"ends inside the tail", w.Take(), "n", "m", "g", "d", "", "", 6, 4, 8, 0, 0, 0});
  }
  {
    ReplyWriter w;
    // The reply ends just after the description's terminator and is accepted, with every number
    // but the protocol at zero. Without that terminator the same reply is rejected, as in the next
    // test.
    w.Header('I').U8(6).Str("n").Str("m").Str("g").Str("d");
    cases.push_back({"ends with the description", w.Take(), "n", "m", "g", "d", "", "", 6, 0, 0, 0, 0, 0});
  }
  {
    ReplyWriter w;
    // Players 200 and maxPlayers 255 show that the counts are read as unsigned bytes. 'p' reads as
    // "SourceTV" and 'o' as "macOS". The reply stops after the OS byte, so tail8 and tail9 are 0.
    w.Header('I').U8(6).Str("n").Str("m").Str("g").Str("d").U16(220).U8(200).U8(255).U8(0).U8('p').U8('o');
    cases.push_back({"200 players on a relay", w.Take(), "n", "m", "g", "d", "SourceTV", "macOS", 6, 200, 255, 0, 0, 0});
  }
  // A map of exactly 512 characters is kept whole; the 513-character case next to it is cut back
  // to these 512.
  const std::string map512(512, 'M');
  cases.push_back({"512-character map", Strings(ReplyWriter().Header('I').U8(6), map512),
                   "srv", map512, "dir", "desc", "Listen", "Windows", 6, 5, 9, 1, 2, 3});
  // Over the limit: the map is cut, and the rest is read behind its end.
  cases.push_back({"513-character map", Strings(ReplyWriter().Header('I').U8(6), map512 + "X"),
                   "srv", map512, "dir", "desc", "Listen", "Windows", 6, 5, 9, 1, 2, 3});
  return cases;
}

// One fake server answers every case in turn through SetRawReply, and each query starts from a
// fresh UntouchedInfo() record.
TEST(QueryServerInfo, ReadsEachReplyLayout) {
  UdpFakeServer server;
  for (const LayoutCase& c : LayoutCases()) {
    SCOPED_TRACE(c.label);
    server.SetRawReply('T', c.reply);
    ServerInfo info = UntouchedInfo();
    ASSERT_EQ(QueryServerInfo(server.Address(), server.Port(), info), 0);
    EXPECT_EQ(info.name, c.name);
    EXPECT_EQ(info.map, c.map);
    EXPECT_EQ(info.gameDir, c.gameDir);
    EXPECT_EQ(info.game, c.game);
    EXPECT_EQ(info.serverType, c.serverType);
    EXPECT_EQ(info.system, c.system);
    EXPECT_EQ(info.protocol, c.protocol);
    EXPECT_EQ(info.players, c.players);
    EXPECT_EQ(info.maxPlayers, c.maxPlayers);
    EXPECT_EQ(info.tailByte5, c.tail5);
    EXPECT_EQ(info.tailByte8, c.tail8);
    EXPECT_EQ(info.tailByte9, c.tail9);
    // The derived fields are checked against the same tail bytes: bots equals tail5, and password
    // and vac are true for any nonzero tail8 and tail9.
    EXPECT_EQ(info.bots, c.tail5);
    EXPECT_EQ(info.password, c.tail8 != 0);
    EXPECT_EQ(info.vac, c.tail9 != 0);
    EXPECT_EQ(info.address, "127.0.0.1");
    EXPECT_EQ(info.port, server.Port());
  }
}

// Every malformed reply must give -3 and leave the record as IsUntouched expects, so a rejected
// reply writes no partial fields.
TEST(QueryServerInfo, RejectsRepliesThatAreNotWholeInformation) {
  ServerDescription d;
  Bytes wrongType = EncodeInfoReply(d);
  wrongType[4] = 'D';
  Bytes lowerCase = EncodeInfoReply(d);
  // A lower-case 'i' is refused, so the type byte is matched exactly.
  lowerCase[4] = 'i';
  Bytes oversized = EncodeInfoReply(d);
  // One byte more than kInfoReplySize fails, while exactly kInfoReplySize succeeds in
  // TakesADatagramOfExactlyTheBufferSize.
  oversized.resize(kInfoReplySize + 1, 'x');
  // A full 1024-byte datagram whose last string never ends.
  ReplyWriter endless;
  endless.Header('I').U8(6).Str("n").Str("m").Str("g");
  // The padding brings the datagram to exactly kInfoReplySize. The size check then passes, and the
  // failure must come from the description's missing terminator.
  endless.Fill(kInfoReplySize - endless.bytes().size(), 'z');
  // An overlong map whose terminator never comes.
  ReplyWriter overlong;
  // 600 map bytes are over the 512 kept. Unlike the 513-character layout case, no terminator
  // follows, so the reply is rejected rather than cut.
  overlong.Header('I').U8(6).Str("n").Fill(600, 'M');
  // The 'm' cases show that a reply with that type byte also fails with -3 when it ends inside its
  // strings or right after the type byte.
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"another type byte", wrongType},
      {"lower-case type byte", lowerCase},
      {"empty datagram", Bytes{}},
      {"header only", Bytes{0xFF, 0xFF, 0xFF, 0xFF}},
      {"one byte larger than the buffer", oversized},
      {"type byte only", ReplyWriter().Header('I').Take()},
      {"ends inside the map", ReplyWriter().Header('I').U8(6).Str("name").Raw("dm_cut").Take()},
      {"ends before the description's terminator", ReplyWriter().Header('I').U8(6).Str("n").Str("m").Str("g").Raw("d").Take()},
      {"unterminated last string", endless.Take()},
      {"overlong map never terminated", overlong.Take()},
      {"GoldSrc cut inside its strings", ReplyWriter().Header('m').Str("10.0.0.1:27015").Str("Old").Raw("cross").Take()},
      {"GoldSrc type byte only", ReplyWriter().Header('m').Take()},
  };
  UdpFakeServer server;
  for (const auto& [label, reply] : cases) {
    SCOPED_TRACE(label);
    server.SetRawReply('T', reply);
    ServerInfo info = UntouchedInfo();
    EXPECT_EQ(QueryServerInfo(server.Address(), server.Port(), info, 300ms), -3);
    EXPECT_TRUE(IsUntouched(info));
  }
}

// The encoded reply is padded with 0xEE up to exactly kInfoReplySize and still parses, so bytes
// after the fields are ignored. 16 is the maxPlayers that a default ServerDescription encodes.
TEST(QueryServerInfo, TakesADatagramOfExactlyTheBufferSize) {
  ServerDescription d;
  Bytes full = EncodeInfoReply(d);
  full.resize(kInfoReplySize, 0xEE);
  UdpFakeServer server;
  server.SetRawReply('T', full);
  ServerInfo info;
  ASSERT_EQ(QueryServerInfo(server.Address(), server.Port(), info), 0);
  EXPECT_EQ(info.name, d.name);
  EXPECT_EQ(info.maxPlayers, 16);
}

// SetDelay holds the reply back by 60 ms, so the measured ping must include that wait.
TEST(QueryServerInfo, PingCoversTheServersDelay) {
  UdpFakeServer server;
  server.SetDelay(60ms);
  ServerInfo info;
  ASSERT_EQ(QueryServerInfo(server.Address(), server.Port(), info), 0);
  EXPECT_GE(info.pingMs, 60.0);
  EXPECT_LT(info.pingMs, 1000.0);
}

// Port + 65536 reaches the same server, and info.port reports the cut-down value. Only the low 16
// bits of the port are used.
TEST(QueryServerInfo, UsesTheLow16BitsOfThePort) {
  UdpFakeServer server;
  ServerInfo info;
  ASSERT_EQ(QueryServerInfo(server.Address(), server.Port() + 65536, info), 0);
  EXPECT_EQ(info.port, server.Port());
}

}  // namespace
