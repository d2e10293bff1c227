// The Steam master's requests and replies as bytes, read with guard bytes
// behind the stated length that a reader going past it would take in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "master/steam_protocol.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The text's characters without a trailing zero; Cat returns a with b appended.
Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An address the parser refuses fails the test and comes back as the default.
SteamAddress Address(const std::string& text) {
  SteamAddress address;
  EXPECT_TRUE(ParseSteamAddress(text, address)) << text;
  return address;
}

// The reply reader's header; the rows that change its first, fifth or sixth byte are read as
// kWrongHeader.
const Bytes kHeader = {0xFF, 0xFF, 0xFF, 0xFF, 0x66, 0x0A};
// A whole record behind every case: read past the length, it would count.
const Bytes kGuard = {10, 0, 0, 9, 0x69, 0x87, 0};

TEST(SteamProtocol, AddressesRoundTripAsSeedTexts) {
  const SteamAddress a = Address("192.168.0.254:27015");
  EXPECT_EQ(a.octets[0], 192);
  EXPECT_EQ(a.octets[3], 254);
  EXPECT_EQ(a.port, 27015);
  EXPECT_EQ(a.Dotted(), "192.168.0.254");
  EXPECT_EQ(a.Text(), "192.168.0.254:27015");
  EXPECT_TRUE(Address("0.0.0.0:0").IsEnd());
  EXPECT_FALSE(Address("0.0.0.0:1").IsEnd());
  EXPECT_FALSE(Address("0.0.0.1:0").IsEnd());
  EXPECT_NE(Address("1.2.3.4:5"), Address("1.2.3.5:4"));

  // Refused: missing or extra parts, octets or ports out of range, spaces, empty or signed parts,
  // leading zeros and trailing characters.
  for (const char* bad : {"", "1.2.3.4", "1.2.3:4", "1.2.3.4.5:6", "256.0.0.0:1", "1.2.3.4:65536",
                          "1.2.3.4:", "1.2.3.4:1x", " 1.2.3.4:1", "1.2.3.4:1 ", "1..3.4:1", "-1.2.3.4:1",
                          "0001.2.3.4:1", "1.2.3.4:123456"}) {
    // A refused text must leave the output as it was.
    SteamAddress untouched = Address("9.9.9.9:9");
    EXPECT_FALSE(ParseSteamAddress(bad, untouched)) << bad;
    EXPECT_EQ(untouched.Text(), "9.9.9.9:9") << bad;
  }
}

TEST(SteamProtocol, RequestBytes) {
  SteamRequest request;
  EXPECT_EQ(EncodeSteamRequest(request), Cat(Bytes{0x31, 0xFF}, Cat(Of("0.0.0.0:0"), Of(std::string(2, '\0')))));
  request.region = 3;
  request.seed = Address("10.0.0.9:27015");
  request.filter = "\\gamedir\\hl2mp";
  const Bytes bytes = EncodeSteamRequest(request);
  EXPECT_EQ(bytes, Cat(Bytes{0x31, 0x03}, Cat(Of("10.0.0.9:27015"), Cat(Bytes{0}, Cat(Of("\\gamedir\\hl2mp"), Bytes{0})))));
}

TEST(SteamProtocol, RequestReaderTable) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool valid;
    std::string seed;
    std::string filter;
  };
  const Bytes seed = Cat(Of("1.2.3.4:27015"), Bytes{0});
  const std::vector<Case> cases = {
      {"whole", Cat(Bytes{0x31, 0x00}, Cat(seed, Cat(Of("\\map\\dm_x"), Bytes{0}))), true, "1.2.3.4:27015", "\\map\\dm_x"},
      {"filter without its zero", Cat(Bytes{0x31, 0x00}, Cat(seed, Of("\\map\\dm_x"))), true, "1.2.3.4:27015", "\\map\\dm_x"},
      {"no filter at all", Cat(Bytes{0x31, 0x00}, seed), true, "1.2.3.4:27015", ""},
      {"qstat's stray byte after the port, and no filter", Cat(Bytes{0x31, 0x00}, Cat(Of("1.2.3.4:27015q"), Bytes{0})),
       true, "1.2.3.4:27015", ""},
      {"a port of six digits", Cat(Bytes{0x31, 0x00}, Cat(Of("1.2.3.4:270150"), Bytes{0})), false, "", ""},
      {"seed without its zero", Cat(Bytes{0x31, 0x00}, Of("1.2.3.4:27015")), false, "", ""},
      {"seed cut short", Cat(Bytes{0x31, 0x00}, Of("1.2.3.4:")), false, "", ""},
      {"not a seed", Cat(Bytes{0x31, 0x00}, Cat(Of("hl2master:27011"), Bytes{0})), false, "", ""},
      {"wrong type", Cat(Bytes{0x32, 0x00}, seed), false, "", ""},
      {"type only", Bytes{0x31}, false, "", ""},
      {"nothing", Bytes{}, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The guard holds a zero, so a reader that ran on would find an end.
    const Bytes buffer = Cat(c.bytes, kGuard);
    SteamRequest request;
    // Preset so that every invalid row can show the reader left the request alone.
    request.filter = "untouched";
    // The stated length is that of the row only; the guard lies past it.
    ASSERT_EQ(ReadSteamRequest(buffer.data(), c.bytes.size(), request), c.valid);
    if (c.valid) {
      // Region 0 comes from each valid row's second byte.
      EXPECT_EQ(request.region, 0);
      EXPECT_EQ(request.seed.Text(), c.seed);
      EXPECT_EQ(request.filter, c.filter);
      EXPECT_EQ(ReadSteamRequest(c.bytes.data(), c.bytes.size(), request), true);  // exact size, for the sanitizer
    } else {
      EXPECT_EQ(request.filter, "untouched");
    }
  }
}

TEST(SteamProtocol, ReplyReaderTable) {
  const Bytes a = {1, 2, 3, 4, 0x69, 0x87};      // 1.2.3.4:27015, the port big-endian
  const Bytes b = {200, 100, 50, 25, 0x00, 0x01};  // 200.100.50.25:1
  const Bytes end(6, 0);
  struct Case {
    const char* name;
    Bytes bytes;
    SteamReplyStatus status;
    std::vector<std::string> servers;
    bool ended;
    std::string last;
  };
  const std::vector<Case> cases = {
      {"two records", Cat(kHeader, Cat(a, b)), SteamReplyStatus::kOk, {"1.2.3.4:27015", "200.100.50.25:1"}, false,
       "200.100.50.25:1"},
      {"the end record", Cat(kHeader, Cat(a, end)), SteamReplyStatus::kOk, {"1.2.3.4:27015"}, true, "0.0.0.0:0"},
      {"only the end record", Cat(kHeader, end), SteamReplyStatus::kOk, {}, true, "0.0.0.0:0"},
      {"records after the end are ignored", Cat(kHeader, Cat(end, b)), SteamReplyStatus::kOk, {}, true, "0.0.0.0:0"},
      {"a record cut short", Cat(kHeader, Cat(a, Bytes{9, 9, 9})), SteamReplyStatus::kPartialRecord, {}, false, ""},
      {"one byte of a record", Cat(kHeader, Bytes{1}), SteamReplyStatus::kPartialRecord, {}, false, ""},
      {"a header and no record", kHeader, SteamReplyStatus::kEmpty, {}, false, ""},
      {"a header cut short", Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x66}, SteamReplyStatus::kShort, {}, false, ""},
      {"nothing", Bytes{}, SteamReplyStatus::kShort, {}, false, ""},
      {"wrong type", Cat(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x49, 0x0A}, a), SteamReplyStatus::kWrongHeader, {}, false, ""},
      {"no newline", Cat(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x66, 0x00}, a), SteamReplyStatus::kWrongHeader, {}, false, ""},
      {"split-packet header", Cat(Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0x66, 0x0A}, a), SteamReplyStatus::kWrongHeader, {},
       false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes buffer = Cat(c.bytes, kGuard);
    SteamReply reply;
    // Preset, so a failed read shows the list untouched and a good one shows it replaced, not
    // added to.
    reply.servers.push_back(Address("9.9.9.9:9"));
    ASSERT_EQ(ReadSteamReply(buffer.data(), c.bytes.size(), reply), c.status);
    std::vector<std::string> servers;
    for (const SteamAddress& s : reply.servers) servers.push_back(s.Text());
    if (c.status != SteamReplyStatus::kOk) {
      EXPECT_EQ(servers, std::vector<std::string>{"9.9.9.9:9"});
      continue;
    }
    EXPECT_EQ(servers, c.servers);
    EXPECT_EQ(reply.ended, c.ended);
    // last is the last record read, which is the end record when the reply ended.
    EXPECT_EQ(reply.last.Text(), c.last);
  }
}

TEST(SteamProtocol, AFullReplyRoundTrips) {
  std::vector<SteamAddress> records;
  for (int i = 0; i < static_cast<int>(kSteamRecordsPerReply); ++i) {
    // Octet and port differ for each i, so records swapped or dropped would show.
    records.push_back(Address("10." + std::to_string(i) + ".0.1:" + std::to_string(65535 - i)));
  }
  const Bytes bytes = EncodeSteamReply(records);
  // Six header bytes, then a fixed size for each record.
  ASSERT_EQ(bytes.size(), 6 + kSteamRecordsPerReply * kSteamRecordSize);
  SteamReply reply;
  ASSERT_EQ(ReadSteamReply(bytes.data(), bytes.size(), reply), SteamReplyStatus::kOk);
  EXPECT_EQ(reply.servers, records);
  // A full reply holds no end record; the next request goes on from last.
  EXPECT_FALSE(reply.ended);
  EXPECT_EQ(reply.last, records.back());
}

TEST(SteamProtocol, MasterTexts) {
  struct Case {
    const char* text;
    bool valid;
    const char* host;
    int port;
  };
  // Ports 0 and above 65535 are refused, a missing port gives kDefaultSteamMasterPort, and an
  // empty host or a second colon is refused.
  for (const Case& c : std::vector<Case>{
           {"hl2master.steampowered.com:27011", true, "hl2master.steampowered.com", 27011},
           {"hl2master.steampowered.com", true, "hl2master.steampowered.com", kDefaultSteamMasterPort},
           {"127.0.0.1:1", true, "127.0.0.1", 1},
           {"127.0.0.1:65535", true, "127.0.0.1", 65535},
           {"127.0.0.1:0", false, "", 0},
           {"127.0.0.1:65536", false, "", 0},
           {"127.0.0.1:", false, "", 0},
           {"127.0.0.1:x", false, "", 0},
           {":27011", false, "", 0},
           {"", false, "", 0},
           {"a:b:1", false, "", 0},
       }) {
    SCOPED_TRACE(c.text);
    std::string host = "untouched";
    int port = -1;
    ASSERT_EQ(SplitSteamMaster(c.text, host, port), c.valid);
    // A refused text leaves host and port as they were.
    EXPECT_EQ(host, c.valid ? c.host : "untouched");
    EXPECT_EQ(port, c.valid ? c.port : -1);
  }
}

}  // namespace
