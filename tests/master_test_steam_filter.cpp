// The reference master's side of the Steam list protocol, without sockets:
// which servers a filter lets through, and which page answers a seed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/tarnwick-master/steam_filter.h"
#include "tools/tarnwick-master/steam_listing.h"

namespace {

ServerFacts Facts(std::string name, std::string map, std::string folder, std::int64_t appId, int players, int max,
                  bool dedicated) {
  return ServerFacts{std::move(name), std::move(map), std::move(folder), appId, players, max, dedicated};
}

TEST(SteamFilter, MatchesFactsAsTheFiltersSay) {
  const ServerFacts busyDm = Facts("City 17 | 24/7 Lockdown", "dm_lockdown", "hl2mp", 320, 12, 16, true);
  const ServerFacts fullDm = Facts("Ravenholm Nights", "dm_overwatch", "HL2MP", 320, 24, 24, true);
  const ServerFacts emptyOld = Facts("Lambda Lounge (listen)", "dm_lockdown", "hl2", 0, 0, 8, false);
  struct Case {
    const char* filter;
    bool busy, full, empty;
  };
  const Case cases[] = {
      {"", true, true, true},
      {"\\gamedir\\hl2mp", true, true, false},  // without regard to case
      {"\\gamedir\\hl2", false, false, true},
      {"\\map\\DM_LOCKDOWN", true, false, true},
      {"\\empty\\1", true, true, false},  // not empty
      {"\\full\\1", true, false, true},   // not full
      {"\\noplayers\\1", false, false, true},
      {"\\dedicated\\1", true, true, false},
      {"\\type\\d", true, true, false},  // qstat's form of it
      {"\\type\\p", true, true, true},   // SourceTV relays: not known here
      {"\\appid\\320", true, true, false},
      {"\\appid\\0", false, false, true},
      {"\\name_match\\*lockdown", true, false, false},
      {"\\name_match\\ravenholm*", false, true, false},
      {"\\name_match\\*(listen)*", false, false, true},
      {"\\name_match\\*", true, true, true},
      {"\\gamedir\\hl2mp\\empty\\1\\full\\1", true, false, false},  // all must hold
      {"\\nand\\2\\gamedir\\hl2mp\\full\\1", false, true, true},    // not both
      {"\\nor\\2\\map\\dm_overwatch\\noplayers\\1", true, false, false},  // neither
      {"\\nor\\1\\nand\\2\\gamedir\\hl2mp\\empty\\1", true, true, false},  // nested: both
      {"\\nor\\1\\map\\dm_lockdown\\dedicated\\1", false, true, false},     // the group ends after one
      {"\\secure\\1\\linux\\1", true, true, true},  // not known: ignored
      {"\\empty\\0\\full\\2", true, true, true},    // flags other than 1: ignored
      {"\\appid\\abc", true, true, true},           // not a number: ignored
      {"gamedir\\hl2mp", true, true, false},        // without the leading backslash
      {"\\gamedir\\", false, false, false},         // an empty folder matches none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    const SteamFilter filter(c.filter);
    EXPECT_EQ(filter.Matches(&busyDm), c.busy);
    EXPECT_EQ(filter.Matches(&fullDm), c.full);
    EXPECT_EQ(filter.Matches(&emptyOld), c.empty);
  }
}

TEST(SteamFilter, ServersNotCheckedYetPassOnlyAnEmptyFilter) {
  EXPECT_TRUE(SteamFilter("").Matches(nullptr));
  EXPECT_TRUE(SteamFilter("\\region\\3").Matches(nullptr));
  EXPECT_FALSE(SteamFilter("\\gamedir\\hl2mp").Matches(nullptr));
  EXPECT_FALSE(SteamFilter("\\nor\\1\\map\\x").Matches(nullptr));
}

TEST(SteamFilter, HostileFiltersCostLittle) {
  // Nesting far past any real filter, and counts past the end.
  std::string deep;
  for (int i = 0; i < 500; ++i) deep += "\\nor\\1";
  deep += "\\map\\x";
  const ServerFacts facts = Facts("n", "x", "hl2mp", 320, 1, 2, true);
  EXPECT_NO_FATAL_FAILURE(SteamFilter(deep).Matches(&facts));
  EXPECT_FALSE(SteamFilter("\\nand\\99999999999\\map\\x").Matches(&facts));
  EXPECT_TRUE(SteamFilter("\\nand\\-1\\map\\x").Matches(&facts));
  // A pattern of stars against a long name ends at once, not exponentially.
  const std::string stars(400, '*');
  EXPECT_FALSE(WildcardMatch(stars + "b", std::string(2000, 'a')));
}

TEST(SteamFilter, Wildcards) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"", "", true},          {"", "a", false},       {"*", "", true},          {"a*c", "abc", true},
      {"a*c", "ac", true},     {"a*c", "acb", false},  {"*b*", "abc", true},     {"A?C", "abc", false},
      {"**x", "aax", true},    {"a*b*c", "aXbYc", true}, {"a*b*c", "aXcYb", false}, {"LOCK*", "lockdown", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
    EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match);
  }
}

SteamAddress Address(int a, int b, int c, int d, int port) {
  SteamAddress address;
  address.octets = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(c),
                    static_cast<std::uint8_t>(d)};
  address.port = static_cast<std::uint16_t>(port);
  return address;
}

// count servers 10.0.x.y:27015, given in reverse order, facts on even ones only.
SteamListing Listing(int count) {
  std::vector<SteamListEntry> entries;
  for (int i = count - 1; i >= 0; --i) {
    SteamListEntry entry{Address(10, 0, i / 256, i % 256, 27015), std::nullopt};
    if (i % 2 == 0) entry.facts = Facts("s", "dm_lockdown", "hl2mp", 320, 1, 8, true);
    entries.push_back(entry);
  }
  return SteamListing(std::move(entries));
}

TEST(SteamListing, PagesGoOnFromTheirSeedInAddressOrder) {
  struct Case {
    int servers;
    const char* filter;
    int pages;  // requests until the end record, each seeded with the last record before
    int listed;
  };
  const Case cases[] = {
      {0, "", 1, 0},  {1, "", 1, 1},        {230, "", 1, 230}, {231, "", 2, 231},  // a full page ends on the next
      {232, "", 2, 232}, {1000, "", 5, 1000}, {1000, "\\gamedir\\hl2mp", 3, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.servers) + " servers, filter " + c.filter);
    const SteamListing listing = Listing(c.servers);
    const SteamFilter filter(c.filter);
    SteamAddress seed;
    std::vector<SteamAddress> all;
    int pages = 0;
    for (;;) {
      const std::vector<SteamAddress> page = listing.Page(seed, filter);
      ++pages;
      ASSERT_LE(page.size(), kSteamRecordsPerReply);
      ASSERT_FALSE(page.empty());
      for (const SteamAddress& record : page) {
        if (!record.IsEnd()) all.push_back(record);
      }
      if (page.back().IsEnd()) break;
      ASSERT_LT(pages, 100);
      seed = page.back();
    }
    EXPECT_EQ(pages, c.pages);
    ASSERT_EQ(all.size(), static_cast<std::size_t>(c.listed));
    for (std::size_t i = 1; i < all.size(); ++i) ASSERT_LT(all[i - 1], all[i]);
  }
}

TEST(SteamListing, ASeedThatLeftTheListStillFindsItsPlace) {
  std::vector<SteamListEntry> entries = {{Address(10, 0, 0, 1, 27015), std::nullopt},
                                         {Address(10, 0, 0, 3, 27015), std::nullopt},
                                         {Address(10, 0, 0, 3, 27015), std::nullopt},  // listed twice: once
                                         {Address(10, 0, 0, 3, 27016), std::nullopt}};
  const SteamListing listing(std::move(entries));
  EXPECT_EQ(listing.Size(), 3u);
  const std::vector<SteamAddress> expected = {Address(10, 0, 0, 3, 27015), Address(10, 0, 0, 3, 27016), SteamAddress{}};
  EXPECT_EQ(listing.Page(Address(10, 0, 0, 2, 1), SteamFilter("")), expected);
  EXPECT_EQ(listing.Page(Address(10, 0, 0, 1, 27015), SteamFilter("")), expected);
  EXPECT_EQ(listing.Page(Address(255, 255, 255, 255, 65535), SteamFilter("")), std::vector<SteamAddress>{SteamAddress{}});
}

}  // namespace
