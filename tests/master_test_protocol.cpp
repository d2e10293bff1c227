// The bytes of the master messages and how replies are recognised.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "master/master_link.h"
#include "master/master_protocol.h"

namespace {

// A receive buffer as the client holds it: cleared, then filled with bytes.
std::string Buffer(const std::string& bytes, std::size_t size) {
  // Zero-filling first means any byte not copied reads as NUL, so a case without its own
  // terminator still ends in one; the copy stops at size, so longer input is cut off.
  std::string buffer(size, '\0');
  std::memcpy(buffer.data(), bytes.data(), std::min(bytes.size(), size));
  return buffer;
}

TEST(MasterMessages, CommandsTravelWithTheirNul) {
  struct Case {
    const char* text;
    std::size_t bytes;
  };
  // Each expected count is the command text's length plus one for the NUL that WireMessage
  // appends.
  const Case cases[] = {
      {kVersionCommand, 10}, {kPingCommand, 7}, {kGetServersCommand, 13}, {kOkCommand, 5},
  };
  for (const Case& c : cases) {
    const std::string wire = WireMessage(c.text);
    EXPECT_EQ(wire.size(), c.bytes) << c.text;
    EXPECT_EQ(wire.back(), '\0') << c.text;
    // Dropping that last byte must leave exactly the command text, so nothing else is added before
    // the NUL.
    EXPECT_EQ(wire.substr(0, wire.size() - 1), c.text);
  }
}

TEST(MasterMessages, AddServerMessageIsThirtyTwoBytesForTheExample) {
  const std::string wire = AddServerMessage("192.168.0.1", 27015);
  ASSERT_EQ(wire.size(), 32u);
  EXPECT_EQ(wire, std::string("#ADDSERVER#(192.168.0.1)(27015)\0", 32));
}

TEST(MasterMessages, AddServerMessageKeepsAddressAndPortAsGiven) {
  // The values are not checked: an empty address gives empty parentheses, and a negative port is
  // printed with its sign, 11 + 10 + 4 + 1 = 26 bytes.
  EXPECT_EQ(AddServerMessage("", 0), std::string("#ADDSERVER#()(0)\0", 17));
  EXPECT_EQ(AddServerMessage("10.0.0.1", -5), std::string("#ADDSERVER#(10.0.0.1)(-5)\0", 26));
  // ServerRecordText is the same two groups without the command prefix or the NUL, the shape that
  // ParseServerRecord takes apart below.
  EXPECT_EQ(ServerRecordText("127.0.0.1", 27016), "(127.0.0.1)(27016)");
}

TEST(MasterMessages, TokenRepliesAreRecognisedOnlyWhenExact) {
  struct Case {
    std::string bytes;
    const char* token;
    bool recognised;
  };
  // Recognition compares the text up to the first NUL with the token exactly and case-sensitively;
  // a shorter text, a longer one or one with a trailing space fails.
  const Case cases[] = {
      {std::string("#SENDINGLIST#\0", 14), kSendingListToken, true},
      // Bytes behind the token's NUL do not matter.
      {std::string("#SENDINGLIST#\0(1.2.3.4)(5)\0", 27), kSendingListToken, true},
      // Without the closing #.
      {"#SENDINGLIST", kSendingListToken, false},
      // The text goes on before its NUL.
      {"#SENDINGLIST#(1.2.3.4)(5)", kSendingListToken, false},
      {"#sendinglist#", kSendingListToken, false},
      {"", kSendingListToken, false},
      {"#DONE#", kDoneToken, true},
      {"#DONE# ", kDoneToken, false},
      {"#DONE", kDoneToken, false},
      {"(1.2.3.4)(27015)", kDoneToken, false},
  };
  for (const Case& c : cases) {
    // The 1024-byte buffer supplies the NUL for the cases given as plain literals without one.
    const std::string buffer = Buffer(c.bytes, 1024);
    EXPECT_EQ(IsTokenReply(buffer.data(), buffer.size(), c.token), c.recognised) << c.bytes;
  }
}

TEST(MasterMessages, OnlyTheExactVersionTextMatches) {
  struct Case {
    const char* text;
    bool current;
  };
  // Only the exact text 1 counts as current: spaces are not trimmed, and neither a longer number
  // nor a dotted form matches.
  const Case cases[] = {{"1", true}, {"10", false}, {"1.0", false}, {"1 ", false},
                        {"2", false}, {"", false},  {" 1", false}};
  for (const Case& c : cases) {
    const std::string buffer = Buffer(c.text, 1024);
    EXPECT_EQ(IsClientVersion(buffer.data(), buffer.size()), c.current) << '"' << c.text << '"';
  }
}

TEST(MasterMessages, RecordsAreTakenApartWithTheirFieldCaps) {
  struct Case {
    std::string text;
    std::string address;
    int port;
  };
  // 300 characters are cut to 249 for the address; the port text is a 1 followed by 60 zeros, far
  // beyond the int range.
  const std::string longAddress(300, 'a');
  const std::string longPort = "1" + std::string(60, '0');
  // Missing parentheses leave an empty address and port 0; a missing port group gives 0; the port
  // skips leading spaces, stops at the first non-digit, and is 0 when no digit comes first.
  const Case cases[] = {
      {"(192.168.0.1)(27015)", "192.168.0.1", 27015},
      {"no parentheses", "", 0},
      {"", "", 0},
      {"(10.0.0.2)", "10.0.0.2", 0},
      {"(10.0.0.2)(  27016x)", "10.0.0.2", 27016},
      {"(10.0.0.2)(port)", "10.0.0.2", 0},
      {"(" + longAddress + ")(5)", std::string(249, 'a'), 5},
      // The port text keeps 49 characters; the number saturates rather than wrapping.
      {"(1.2.3.4)(" + longPort + ")", "1.2.3.4", 2147483647},
  };
  for (const Case& c : cases) {
    const ServerRecord record = ParseServerRecord(c.text.c_str());
    EXPECT_EQ(record.address, c.address) << c.text;
    EXPECT_EQ(record.port, c.port) << c.text;
  }
}

}  // namespace

namespace {

// The MasterServer setting as the master to connect to.
TEST(MasterEndpointFromText, HostOrHostAndPort) {
  struct Case {
    const char* text;
    std::optional<MasterEndpoint> expected;
  };
  // Blank text gives a default endpoint rather than no value; a bare host gets port 6612;
  // surrounding spaces are trimmed; the port must be digits from 1 to 65535, and a zero-padded
  // 000006612 is refused; an empty host, an inner space or a second colon is rejected.
  const Case cases[] = {
      {"", MasterEndpoint{}},
      {"   ", MasterEndpoint{}},
      {"master.example.org", MasterEndpoint{"master.example.org", 6612}},
      {" 203.0.113.10:7000 ", MasterEndpoint{"203.0.113.10", 7000}},
      {"localhost:1", MasterEndpoint{"localhost", 1}},
      {"localhost:65535", MasterEndpoint{"localhost", 65535}},
      {"localhost:0", std::nullopt},
      {"localhost:65536", std::nullopt},
      {"localhost:", std::nullopt},
      {":6612", std::nullopt},
      {"localhost:66x", std::nullopt},
      {"localhost:-1", std::nullopt},
      {"local host", std::nullopt},
      {"a:1:2", std::nullopt},
      {"localhost:000006612", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<MasterEndpoint> got = MasterEndpointFromText(c.text);
    // Checking presence with ASSERT stops the test before c.expected is dereferenced when the two
    // disagree.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(got->host, c.expected->host);
      EXPECT_EQ(got->port, c.expected->port);
    }
  }
}

}  // namespace
