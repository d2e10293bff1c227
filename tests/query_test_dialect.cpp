// Today's replies on plain buffers: the newer info fields, GoldSrc 'm', and
// replies split over several datagrams, compressed or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "query/info_extra.h"
#include "query/reply_assembly.h"
#include "query/reply_encode.h"
#include "query/reply_parse.h"

namespace {

// Copies the characters only, with no terminator, so `Text("hello")` is five bytes.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Joins the parts in the order given, so a reply can be built from a shared head and different
// tails.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// An 'I' reply of today written out field by field.
Bytes TodaysInfo(unsigned flags, std::uint16_t appId = 320) {
  // Fixed body: protocol 17, four strings, then app id, 3 players, 16 max, 1 bot, type 'd', system
  // 'l', visibility 0 and VAC 1. The optional fields follow the flags byte in the order 0x80,
  // 0x10, 0x40, 0x20, 0x01, whatever the bits' numeric order. With 0xF1 =
  // 0x80|0x40|0x20|0x10|0x01, every optional field is written.
  ReplyWriter w;
  w.Header('I').U8(17).Str("Name").Str("dm_lockdown").Str("hl2mp").Str("Half-Life 2 Deathmatch");
  w.U16(appId).U8(3).U8(16).U8(1).U8('d').U8('l').U8(0).U8(1);
  // App id 2400 adds three bytes between VAC and the version. The parser has to skip them to find
  // "7515123".
  if (appId == 2400) w.U8(1).U8(2).U8(3);
  w.Str("7515123").U8(flags);
  if (flags & 0x80) w.U16(27016);
  if (flags & 0x10) w.U64(0x0123456789ABCDEFull);
  if (flags & 0x40) w.U16(27020).Str("tv");
  if (flags & 0x20) w.Str("alltalk,increased_maxplayers");
  if (flags & 0x01) w.U64(320);
  return w.Take();
}

TEST(ParseInfoReply, ReadsTheExtraFieldsTheFlagsAnnounce) {
  struct Case {
    const char* label;
    Bytes reply;
    std::int32_t gamePort;
    std::uint64_t steamId;
    std::int32_t tvPort;
    std::string tvName;
    std::string keywords;
    std::uint64_t gameId;
  };
  // The zero fields show that a flag left clear leaves its member at its default.
  const Case cases[] = {
      {"all fields", TodaysInfo(0xF1), 27016, 0x0123456789ABCDEFull, 27020, "tv",
       "alltalk,increased_maxplayers", 320},
      {"game port only", TodaysInfo(0x80), 27016, 0, 0, "", "", 0},
      {"keywords and game id", TodaysInfo(0x21), 0, 0, 0, "", "alltalk,increased_maxplayers", 320},
      {"no extra flag at all", TodaysInfo(0x00), 0, 0, 0, "", "", 0},
      {"The Ship's three bytes after VAC", TodaysInfo(0x80, 2400), 27016, 0, 0, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes buffer = c.reply;
    // Pads with zeros, as a receive buffer of kInfoReplySize would be. The parser must stop at the
    // fields the flags announce and not read the zeros as more fields.
    buffer.resize(kInfoReplySize, 0);
    ServerInfo info;
    ASSERT_EQ(ParseInfoReply(buffer.data(), buffer.size(), info), 0);
    EXPECT_EQ(info.protocol, 17);
    EXPECT_EQ(info.name, "Name");
    EXPECT_EQ(info.players, 3);
    EXPECT_EQ(info.maxPlayers, 16);
    EXPECT_EQ(info.version, "7515123");
    EXPECT_EQ(info.gamePort, c.gamePort);
    EXPECT_EQ(info.steamId, c.steamId);
    EXPECT_EQ(info.sourceTvPort, c.tvPort);
    EXPECT_EQ(info.sourceTvName, c.tvName);
    EXPECT_EQ(info.keywords, c.keywords);
    EXPECT_EQ(info.gameId, c.gameId);
    // An 'I' reply never sets the GoldSrc mark, in any case.
    EXPECT_FALSE(info.goldSrc);
  }
}

TEST(ParseInfoReply, ExtraFieldsCutShortReadAsFarAsTheyGo) {
  // All five optional fields are present, so each cut below falls after the flags byte.
  const Bytes whole = TodaysInfo(0xF1);
  // Cut inside the game port, inside the SourceTV name, inside the keywords.
  const std::size_t versionEnd = whole.size() - (2 + 8 + 2 + 3 + 29 + 8) - 1;
  struct Case {
    std::size_t keep;
    std::int32_t gamePort;
    std::string keywords;
  };
  // versionEnd counts the bytes through the version's terminator: the extras are 2 + 8 + 2 + 3
  // ("tv" and its terminator) + 29 (28 keyword characters and a terminator) + 8, and the flags
  // byte is the 1 more. The second case keeps one byte of "tv". The third case drops the game id
  // and the last 4 bytes of the keywords, so the keywords string is unterminated.
  for (const Case& c : {Case{versionEnd + 2, 0x69 /* one byte of 27016 */, ""},
                        Case{versionEnd + 1 + 2 + 8 + 2 + 1, 27016, ""},
                        Case{whole.size() - 12, 27016, ""}}) {
    SCOPED_TRACE(c.keep);
    // The exact datagram, so that a read beyond it meets the sanitizer.
    Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.keep));
    ServerInfo info;
    ASSERT_EQ(ParseInfoReply(cut.data(), cut.size(), info), 0);
    EXPECT_EQ(info.version, "7515123");
    // With one byte of the port kept, only its low byte is read: 27016 & 0xFF = 136. The table
    // value 0x69 only selects this case.
    EXPECT_EQ(info.gamePort, c.gamePort == 0x69 ? (27016 & 0xFF) : c.gamePort);
    EXPECT_EQ(info.keywords, c.keywords);
    // Every cut falls before the game id, so it stays 0.
    EXPECT_EQ(info.gameId, 0u);
  }
}

// A default description gives the short reply with no version or flags. The parser must succeed
// and leave the newer members empty.
TEST(ParseInfoReply, TheTwoThousandFourReplyLeavesTheNewerMembersEmpty) {
  ServerDescription d;
  Bytes buffer = EncodeInfoReply(d);
  buffer.resize(kInfoReplySize, 0);
  ServerInfo info;
  ASSERT_EQ(ParseInfoReply(buffer.data(), buffer.size(), info), 0);
  // 220 is what the encoder writes for a default description.
  EXPECT_EQ(info.appId, 220);
  EXPECT_EQ(info.version, "");
  EXPECT_EQ(info.gamePort, 0);
  EXPECT_EQ(info.keywords, "");
}

TEST(ParseGoldSrcInfoReply, ReadsTheFieldsWithAndWithoutTheModBlock) {
  // Address, name, map, folder, game, 5 players, 12 max, protocol 48, then the type and system in
  // upper and lower case, then the password byte 1.
  const Bytes head = ReplyWriter()
                         .Header('m')
                         .Str("10.0.0.1:27015")
                         .Str("Old")
                         .Str("crossfire")
                         .Str("valve")
                         .Str("Half-Life")
                         .U8(5)
                         .U8(12)
                         .U8(48)
                         .U8('D')
                         .U8('l')
                         .U8(1)
                         .Take();
  // Without the mod block: mod flag 0, then VAC 1 and bots 2.
  const Bytes noMod = Concat({head, ReplyWriter().U8(0).U8(1).U8(2).Take()});
  // With the mod block: flag 1, two links, a zero byte, two 32-bit numbers and two more bytes.
  // After that come the same VAC and bots bytes, which the parser reaches only if it skips the
  // block exactly.
  const Bytes withMod = Concat(
      {head, ReplyWriter().U8(1).Str("http://x").Str("http://y").U8(0).U32(1).U32(2).U8(0).U8(1).U8(1).U8(2).Take()});
  for (const Bytes& reply : {noMod, withMod}) {
    Bytes buffer = reply;
    buffer.resize(kInfoReplySize, 0);
    ServerInfo info;
    ASSERT_EQ(ParseGoldSrcInfoReply(buffer.data(), buffer.size(), info), 0);
    EXPECT_TRUE(info.goldSrc);
    EXPECT_EQ(info.name, "Old");
    EXPECT_EQ(info.map, "crossfire");
    EXPECT_EQ(info.gameDir, "valve");
    EXPECT_EQ(info.game, "Half-Life");
    EXPECT_EQ(info.players, 5);
    EXPECT_EQ(info.maxPlayers, 12);
    EXPECT_EQ(info.protocol, 48);
    // The 'm' reply's uppercase 'D' still names a dedicated server.
    EXPECT_EQ(info.serverType, "Dedicated");
    EXPECT_EQ(info.system, "Linux");
    EXPECT_EQ(info.tailByte8, 1);
    EXPECT_EQ(info.tailByte9, 1);  // VAC
    EXPECT_EQ(info.tailByte5, 2);  // bots
    EXPECT_EQ(info.bots, 2);
    EXPECT_TRUE(info.password);
    EXPECT_TRUE(info.vac);
  }
  Bytes other = noMod;
  // Byte 4 is the reply type. An 'I' there is not a GoldSrc reply, and the parser must return -3
  // before writing anything.
  other[4] = 'I';
  ServerInfo untouched;
  untouched.name = "untouched";
  EXPECT_EQ(ParseGoldSrcInfoReply(other.data(), other.size(), untouched), -3);
  EXPECT_EQ(untouched.name, "untouched");
}

// In an 'I' reply only the lowercase type letters name a type, and only 'l', 'w', 'm' and 'o' name
// a system. An 'm' reply takes either case for both. An unknown byte or 0 gives an empty name in
// every dialect.
TEST(InfoReplies, NameTheServerTypeAndSystemBytesInEveryDialect) {
  struct Case {
    unsigned char type, system;
    const char* serverType;         // from an 'I' reply, today's or 2004's
    const char* goldSrcServerType;  // from an 'm' reply, which writes either case
    const char* systemName;
    const char* goldSrcSystemName;
  };
  const Case cases[] = {
      {'d', 'l', "Dedicated", "Dedicated", "Linux", "Linux"},
      {'l', 'w', "Listen", "Listen", "Windows", "Windows"},
      {'p', 'm', "SourceTV", "SourceTV", "macOS", "macOS"},
      {'D', 'o', "", "Dedicated", "macOS", "macOS"},
      {'L', 'W', "", "Listen", "", "Windows"},
      {'P', 'x', "", "SourceTV", "", ""},
      {'x', 0, "", "", "", ""},
      {0, 'L', "", "", "", "Linux"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("type ") + std::to_string(c.type) + ", system " + std::to_string(c.system));
    ServerDescription d;
    d.typeByte = c.type;
    d.osByte = c.system;
    Bytes today = TodaysInfo(0x00);
    // "7515123" and its terminator are 8 bytes and the flags byte is 1, so the type sits 4 bytes
    // before them and the system 3 bytes before them.
    today[today.size() - 8 - 1 - 4] = c.type;  // ... type, system, visibility, VAC, "7515123", flags
    today[today.size() - 8 - 1 - 3] = c.system;
    // The 2004 reply and today's reply must name the same two bytes alike.
    const std::pair<const char*, Bytes> replies[] = {{"2004", EncodeInfoReply(d)}, {"today", today}};
    for (const auto& [dialect, reply] : replies) {
      SCOPED_TRACE(dialect);
      ServerInfo info;
      ASSERT_EQ(ParseInfoReply(reply.data(), reply.size(), info), 0);
      EXPECT_EQ(info.serverType, c.serverType);
      EXPECT_EQ(info.system, c.systemName);
    }
    // The same bytes written as a GoldSrc reply, read by the GoldSrc parser.
    const Bytes old = EncodeGoldSrcInfoReply(d, "10.0.0.1:27015");
    ServerInfo info;
    ASSERT_EQ(ParseGoldSrcInfoReply(old.data(), old.size(), info), 0);
    EXPECT_EQ(info.serverType, c.goldSrcServerType);
    EXPECT_EQ(info.system, c.goldSrcSystemName);
  }
}

// Every prefix of a reply: it fails, leaving the record alone, exactly when
// the data ends before the last string's terminator, and the fields after
// the strings never change the verdict.
TEST(InfoReplies, FailWhenTheDataEndsBeforeTheirStringsAreWhole) {
  ServerDescription d;
  d.name = "Name";
  d.map = "dm_lockdown";
  const struct {
    const char* label;
    Bytes reply;
    int (*parse)(const unsigned char*, std::size_t, ServerInfo&);
    // Each sum is the 5-byte header, then the protocol byte of an 'I' reply, then each string plus
    // its terminator. For example, "Half-Life 2 Deathmatch" is 22 + 1 = 23. In an 'm' reply the
    // 15-byte address string comes first and there is no protocol byte.
    std::size_t whole;  // the shortest prefix holding every string
  } cases[] = {
      {"'I' of today", TodaysInfo(0xF1), ParseInfoReply, 5 + 1 + 5 + 12 + 6 + 23},
      {"'I' of 2004", EncodeInfoReply(d), ParseInfoReply, 5 + 1 + 5 + 12 + 6 + 12},
      {"GoldSrc 'm'", EncodeGoldSrcInfoReply(d, "10.0.0.1:27015"), ParseGoldSrcInfoReply,
       5 + 15 + 5 + 12 + 6 + 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Every prefix from empty to the whole reply, both ends included.
    for (std::size_t keep = 0; keep <= c.reply.size(); ++keep) {
      SCOPED_TRACE(keep);
      const Bytes cut(c.reply.begin(), c.reply.begin() + static_cast<std::ptrdiff_t>(keep));
      ServerInfo info;
      info.name = "untouched";
      const int result = c.parse(cut.data(), cut.size(), info);
      // Shorter than the strings: -3 and the record unchanged. From there on, missing fixed fields
      // must not turn a success into a failure.
      if (keep < c.whole) {
        ASSERT_EQ(result, -3);
        EXPECT_EQ(info.name, "untouched");
      } else {
        ASSERT_EQ(result, 0);
        EXPECT_EQ(info.name, "Name");
      }
    }
  }
}

// The Ship's mode, witnesses and duration sit between VAC and the version.
TEST(ParseInfoReply, ReadsTheShipsReplyAroundItsThreeExtraBytes) {
  ReplyWriter w;
  w.Header('I').U8(7).Str("Ship Server").Str("batavier").Str("ship").Str("The Ship");
  // App id 2400, 6 players, 12 max, 2 bots, a dedicated Windows server, with password and VAC set.
  w.U16(2400).U8(6).U8(12).U8(2).U8('d').U8('w').U8(1).U8(1);  // players .. VAC
  w.U8(0).U8(3).U8(20);                                         // mode, witnesses, duration
  // Flags 0xB1 announce game port, steam id, keywords and game id, but no SourceTV fields.
  w.Str("1.0.0.4").U8(0x80 | 0x10 | 0x20 | 0x01).U16(27016).U64(90071996842377216ull).Str("hunt").U64(2400);
  const Bytes reply = w.Take();

  // The same server as a description. The encoder must produce exactly these bytes, so encoder and
  // parser are checked against one byte layout.
  ServerDescription d;
  d.name = "Ship Server";
  d.map = "batavier";
  d.gameDir = "ship";
  d.game = "The Ship";
  d.protocol = 7;
  d.appId = 2400;
  d.playerCount = 6;
  d.maxPlayers = 12;
  d.bots = 2;
  d.osByte = 'w';
  d.password = 1;
  d.secure = 1;
  d.shipMode = 0;
  d.shipWitnesses = 3;
  d.shipDuration = 20;
  d.extraFields = true;
  d.version = "1.0.0.4";
  d.gamePort = 27016;
  d.steamId = 90071996842377216ull;
  d.keywords = "hunt";
  d.gameId = 2400;
  // The simulated servers write the same bytes.
  EXPECT_EQ(EncodeInfoReply(d), reply);

  ServerInfo info;
  ASSERT_EQ(ParseInfoReply(reply.data(), reply.size(), info), 0);
  EXPECT_EQ(info.name, "Ship Server");
  EXPECT_EQ(info.appId, 2400);
  EXPECT_EQ(info.players, 6);
  EXPECT_EQ(info.maxPlayers, 12);
  EXPECT_EQ(info.bots, 2);
  EXPECT_EQ(info.serverType, "Dedicated");
  EXPECT_EQ(info.system, "Windows");
  EXPECT_TRUE(info.password);
  EXPECT_TRUE(info.vac);
  // The fifth tail byte holds the bot count here as in the GoldSrc reply.
  EXPECT_EQ(info.tailByte5, 2);
  EXPECT_EQ(info.tailByte8, 1);
  EXPECT_EQ(info.tailByte9, 1);
  EXPECT_EQ(info.version, "1.0.0.4");
  EXPECT_EQ(info.gamePort, 27016);
  EXPECT_EQ(info.steamId, 90071996842377216ull);
  EXPECT_EQ(info.keywords, "hunt");
  EXPECT_EQ(info.gameId, 2400u);
}

// A rules reply long enough to need several fragments, with values that
// bzip2 cannot shrink much, so that compressed replies split too.
Bytes LongRules(int count) {
  // A fixed seed makes every call with the same count return identical bytes. The tests rely on
  // this when they compare an assembled reply against a second call.
  ServerDescription d;
  std::uint32_t seed = 12345;
  for (int i = 0; i < count; ++i) {
    std::string value;
    for (int k = 0; k < 40; ++k) {
      // Linear congruential step; unsigned arithmetic wraps modulo 2^32.
      seed = seed * 1103515245u + 12345u;
      // (seed >> 16) % 90 is 0 to 89, so each value character runs from '!' to 'z'.
      value += static_cast<char>('!' + (seed >> 16) % 90);
    }
    d.rules.push_back({"rule_" + std::to_string(i), value});
  }
  return EncodeRulesReply(d);
}

using Status = ReplyAssembler::Status;

// Feeds datagrams in order; the status after each.
std::vector<Status> Feed(ReplyAssembler& a, const std::vector<Bytes>& datagrams) {
  // One status per datagram, in the order fed, so a test can check exactly when completion came.
  std::vector<Status> got;
  for (const Bytes& d : datagrams) got.push_back(a.Add(d.data(), d.size()));
  return got;
}

TEST(ReplyAssembler, PutsSourceFragmentsTogetherInAnyOrder) {
  const Bytes reply = LongRules(110);  // about 5.4 KB: five fragments of 1248
  struct Case {
    const char* label;
    bool compress;
    bool innerHeader;
    std::vector<int> order;
  };
  const Case cases[] = {
      {"in order", false, true, {0, 1, 2, 3, 4}},
      {"reversed", false, true, {4, 3, 2, 1, 0}},
      {"shuffled, a repeat ignored", false, true, {2, 0, 2, 4, 1, 3}},
      {"without the inner header", false, false, {1, 0, 3, 2, 4}},
      {"compressed", true, true, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<Bytes> fragments =
        SplitSourceReply(c.compress ? LongRules(400) : reply, 0x1234, 1248, c.compress, c.innerHeader);
    ASSERT_GE(fragments.size(), c.compress ? 3u : 5u);
    ReplyAssembler a;
    std::vector<Bytes> sent;
    if (c.compress) {
      // However many fragments the stream took, from the last to the first.
      sent.assign(fragments.rbegin(), fragments.rend());
    } else {
      for (int n : c.order) sent.push_back(fragments.at(static_cast<std::size_t>(n)));
    }
    const std::vector<Status> got = Feed(a, sent);
    // Every status before the last must be incomplete. A repeated fragment must neither complete
    // the reply early nor count twice.
    for (std::size_t i = 0; i + 1 < got.size(); ++i) EXPECT_EQ(got[i], Status::kIncomplete) << i;
    ASSERT_EQ(got.back(), Status::kComplete);
    EXPECT_EQ(a.Reply(), c.compress ? LongRules(400) : reply);
  }
}

TEST(ReplyAssembler, RejectsOrIgnoresWhatBreaksTheRules) {
  const Bytes reply = LongRules(40);
  const std::vector<Bytes> plain = SplitSourceReply(reply, 7, 1248, false);
  ASSERT_EQ(plain.size(), 2u);
  std::vector<Bytes> badCrc = SplitSourceReply(LongRules(80), 9, 1248, true);
  ASSERT_EQ(badCrc.size(), 3u);
  // The corrupted CRC shows only once the last fragment arrives and the joined data is checked, so
  // the first two statuses stay incomplete.
  badCrc[0][16] ^= 0x01;  // the CRC's first byte
  Bytes otherId = plain.at(1);
  // Byte 4 starts the reply id. A fragment with a different id is passed over, not rejected, and
  // the right fragment still completes the reply.
  otherId[4] = 8;
  Bytes otherTotal = plain.at(1);
  // Byte 8 is the fragment total. A total that disagrees with the first fragment's rejects the
  // whole reply.
  otherTotal[8] = static_cast<unsigned char>(plain.size() + 1);
  Bytes tooMany = plain.at(0);
  tooMany[8] = kMaxFragments + 1;
  Bytes numberBeyondTotal = plain.at(0);
  // Byte 9 is the fragment number. A number equal to the total is already out of range.
  numberBeyondTotal[9] = numberBeyondTotal[8];
  // Ten bytes end inside the header. That datagram is incomplete rather than rejected.
  const Bytes cutHeader(plain.at(1).begin(), plain.at(1).begin() + 10);

  struct Case {
    const char* label;
    std::vector<Bytes> datagrams;
    std::vector<Status> expected;
  };
  const std::vector<Case> cases = {
      {"a compressed reply with a bad CRC", badCrc,
       {Status::kIncomplete, Status::kIncomplete, Status::kRejected}},
      {"a fragment of another id is ignored", {plain.at(0), otherId, plain.at(1)},
       {Status::kIncomplete, Status::kIncomplete, Status::kComplete}},
      {"a fragment with another total", {plain.at(0), otherTotal}, {Status::kIncomplete, Status::kRejected}},
      {"more fragments than the limit", {tooMany}, {Status::kRejected}},
      {"a number beyond the total", {numberBeyondTotal}, {Status::kRejected}},
      {"a fragment cut inside its header", {plain.at(0), cutHeader}, {Status::kIncomplete, Status::kIncomplete}},
      {"a datagram of no known form", {Text("hello")}, {Status::kIncomplete}},
      {"a single reply completes at once", {reply}, {Status::kComplete}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ReplyAssembler a;
    EXPECT_EQ(Feed(a, c.datagrams), c.expected);
  }
}

TEST(ReplyAssembler, RejectsAReplyOverTheSizeLimit) {
  // 33 fragments' worth would break the count; 60 KB in 30 keeps to it but
  // not to the 64 KiB once the last ones come.
  const Bytes big = LongRules(1600);  // about 80 KB
  // The byte total breaks the limit even though the fragment count stays within kMaxFragments.
  // Exactly one rejection and no completion are expected.
  ASSERT_GT(big.size(), kMaxAssembledReply);
  const std::vector<Bytes> fragments = SplitSourceReply(big, 3, 2800, false);
  ASSERT_LE(fragments.size(), static_cast<std::size_t>(kMaxFragments));
  ReplyAssembler a;
  const std::vector<Status> got = Feed(a, fragments);
  EXPECT_EQ(std::count(got.begin(), got.end(), Status::kComplete), 0);
  EXPECT_EQ(std::count(got.begin(), got.end(), Status::kRejected), 1);

  // A compressed reply that claims more than the limit is rejected too.
  std::vector<Bytes> compressed = SplitSourceReply(LongRules(100), 5, 1248, true);
  Bytes& first = compressed.at(0);
  // Bytes 12 to 15, read low byte first, give 0x00010001 = 65,537. That is one more than 64 KiB,
  // and it is rejected from the claim alone.
  first[12] = 0x01;
  first[13] = 0x00;
  first[14] = 0x01;  // 65,537 bytes
  first[15] = 0x00;
  ReplyAssembler b;
  EXPECT_EQ(Feed(b, compressed).back(), Status::kRejected);
}

TEST(ReplyAssembler, ReadsFragmentsWithoutTheSizeFieldOfTheFew2006Engines) {
  const Bytes reply = LongRules(60);
  // The last argument leaves out the size field. Swapping fragments 0 and 2 also checks that order
  // does not matter in this form.
  std::vector<Bytes> fragments = SplitSourceReply(reply, 0x77, 1000, false, true, false);
  ASSERT_GE(fragments.size(), 3u);
  std::swap(fragments[0], fragments[2]);
  ReplyAssembler a(SplitForm::kSourceWithoutSize);
  EXPECT_EQ(Feed(a, fragments).back(), Status::kComplete);
  EXPECT_EQ(a.Reply(), reply);
  // Read as if it had the field, two bytes of each payload go missing.
  ReplyAssembler wrong(SplitForm::kSource);
  const std::vector<Status> got = Feed(wrong, fragments);
  // Either result is acceptable for the wrong form, so long as it does not yield the right reply.
  EXPECT_TRUE(got.back() != Status::kComplete || wrong.Reply() != reply);

  // Only the pairs with first value 7 and second value 240 or 17550 select the form without the
  // size field here. 17 or 320 do not.
  EXPECT_TRUE(SplitWithoutSize(7, 240));
  EXPECT_TRUE(SplitWithoutSize(7, 17550));
  EXPECT_FALSE(SplitWithoutSize(17, 240));
  EXPECT_FALSE(SplitWithoutSize(7, 320));
}

TEST(ReplyAssembler, PutsGoldSrcFragmentsTogether) {
  const Bytes reply = LongRules(60);
  // Reversed, so the last fragment arrives first.
  std::vector<Bytes> fragments = SplitGoldSrcReply(reply, 0x55, 1000);
  ASSERT_GE(fragments.size(), 3u);
  std::reverse(fragments.begin(), fragments.end());
  ReplyAssembler a(SplitForm::kGoldSrc);
  const std::vector<Status> got = Feed(a, fragments);
  EXPECT_EQ(got.back(), Status::kComplete);
  EXPECT_EQ(a.Reply(), reply);

  // The rules reader takes the joined reply whole.
  RuleList rules;
  // The reply length is passed as both the byte count and the int limit, so the parser sees all 60
  // rules.
  ASSERT_EQ(ParseRulesReply(a.Reply().data(), a.Reply().size(), static_cast<int>(a.Reply().size()), rules), 0);
  ASSERT_EQ(rules.size(), 60u);
  EXPECT_EQ(rules.back().key, "rule_59");
}

TEST(Crc32, MatchesTheKnownCheckValue) {
  const Bytes check = Text("123456789");
  // 0xCBF43926 is the standard CRC-32 check value for "123456789". Empty input gives 0.
  EXPECT_EQ(Crc32(check.data(), check.size()), 0xCBF43926u);
  EXPECT_EQ(Crc32(nullptr, 0), 0u);
}

}  // namespace
