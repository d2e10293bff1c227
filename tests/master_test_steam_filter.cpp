// The reference master's side of the Steam list protocol, without sockets:
// which servers a filter lets through, and which page answers a seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tools/tarnwick-master/steam_filter.h"
#include "tools/tarnwick-master/steam_listing.h"

namespace {

// A filter that must be accepted.
SteamFilter Filter(std::string_view text) {
  // Read returns an empty optional when it refuses a filter and writes the reason into refusal,
  // which the failed expectation prints next to the filter text.
  SteamFilter::Refusal refusal = SteamFilter::Refusal::kNone;
  auto filter = SteamFilter::Read(text, refusal);
  EXPECT_TRUE(filter) << text << ": " << RefusalText(refusal);
  // A refused filter has already failed the test, so the empty filter, which the tables accept, is
  // read only so that a SteamFilter can still be returned.
  return filter ? std::move(*filter) : std::move(*SteamFilter::Read("", refusal));
}

// Fields go in the aggregate's order: name, map, folder, app id, players, max players, dedicated.
ServerFacts Facts(std::string name, std::string map, std::string folder, std::int64_t appId, int players, int max,
                  bool dedicated) {
  return ServerFacts{std::move(name), std::move(map), std::move(folder), appId, players, max, dedicated};
}

TEST(SteamFilter, MatchesFactsAsTheFiltersSay) {
  // Busy but not full (12 of 16), dedicated, app 320, lower-case folder.
  const ServerFacts busyDm = Facts("City 17 | 24/7 Lockdown", "dm_lockdown", "hl2mp", 320, 12, 16, true);
  // Full (24 of 24), with its folder in upper case to show folders compare without regard to case.
  const ServerFacts fullDm = Facts("Ravenholm Nights", "dm_overwatch", "HL2MP", 320, 24, 24, true);
  // No players, not dedicated, app 0 and folder hl2, so it fails every hl2mp, appid 320 or
  // dedicated condition.
  const ServerFacts emptyOld = Facts("Lambda Lounge (listen)", "dm_lockdown", "hl2", 0, 0, 8, false);
  struct Case {
    const char* filter;
    bool busy, full, empty;
  };
  // Each row says whether busyDm, fullDm and emptyOld pass. For
  // "\\nand\\2\\gamedir\\hl2mp\\full\\1", busyDm is hl2mp but not full, so not both hold and it
  // fails; fullDm holds both and passes; emptyOld is hl2 and passes. In the "group ends after one"
  // row, the nor takes only map, and dedicated stays an outer condition, so only fullDm passes.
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
    const SteamFilter filter = Filter(c.filter);
    // A pointer is passed because a null one stands for a server whose facts are not known yet,
    // which the next test covers.
    EXPECT_EQ(filter.Matches(&busyDm), c.busy);
    EXPECT_EQ(filter.Matches(&fullDm), c.full);
    EXPECT_EQ(filter.Matches(&emptyOld), c.empty);
  }
}

TEST(SteamFilter, ServersNotCheckedYetPassOnlyAnEmptyFilter) {
  // A filter of only unknown keys, like region, acts as empty, so it still passes a server with no
  // facts.
  EXPECT_TRUE(Filter("").Matches(nullptr));
  EXPECT_TRUE(Filter("\\region\\3").Matches(nullptr));
  EXPECT_FALSE(Filter("\\gamedir\\hl2mp").Matches(nullptr));
  // Even a group that a server with facts on another map would pass fails when the facts are
  // missing.
  EXPECT_FALSE(Filter("\\nor\\1\\map\\x").Matches(nullptr));
}

std::string Repeat(const std::string& part, int times) {
  std::string text;
  // A times of zero or less gives an empty string.
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

TEST(SteamFilter, FiltersOverTheBudgetOrMalformedAreRefused) {
  using Refusal = SteamFilter::Refusal;
  // A star, 62 letters and a star: 64 characters, the longest name_match pattern accepted.
  const std::string pattern64 = "*" + std::string(62, 'a') + "*";
  struct Case {
    std::string what;
    std::string filter;
    Refusal refusal;
    bool empty;  // when read
  };
  // A group counts as one condition beside its members: nor 31 plus 31 maps is 32. In "nested
  // groups count", nor, nand, 30 maps and map y make 33. Unknown keys count nothing, so 200 of
  // them beside 32 maps are still accepted.
  const Case cases[] = {
      {"nothing", "", Refusal::kNone, true},
      {"32 conditions", Repeat("\\map\\x", 32), Refusal::kNone, false},
      {"33 conditions", Repeat("\\map\\x", 33), Refusal::kTooManyConditions, false},
      {"a group and 31 members", "\\nor\\31" + Repeat("\\map\\x", 31), Refusal::kNone, false},
      {"a group and 32 members", "\\nor\\32" + Repeat("\\map\\x", 32), Refusal::kTooManyConditions, false},
      {"nested groups count", "\\nor\\2\\nand\\30" + Repeat("\\map\\x", 30) + "\\map\\y", Refusal::kTooManyConditions,
       false},
      {"the old 122-wide nor", "\\nor\\122" + Repeat("\\name_match\\*q*z", 122), Refusal::kTooManyConditions, false},
      {"unknown keys count nothing", Repeat("\\secure\\1\\region\\3", 100) + Repeat("\\map\\x", 32), Refusal::kNone,
       false},
      {"a group of unknown keys", "\\nor\\40" + Repeat("\\linux\\1", 40), Refusal::kNone, true},
      {"a group of none", "\\nand\\0", Refusal::kNone, true},
      {"appid not a number", "\\appid\\abc", Refusal::kNone, true},
      {"pattern of 64", "\\name_match\\" + pattern64, Refusal::kNone, false},
      {"pattern of 65", "\\name_match\\" + pattern64 + "b", Refusal::kPatternTooLong, false},
      {"pattern of 65 in a group", "\\nor\\2\\map\\x\\name_match\\" + pattern64 + "*", Refusal::kPatternTooLong,
       false},
      {"a map of 65 is no pattern", "\\map\\" + std::string(65, 'm'), Refusal::kNone, false},
      {"negative count", "\\nand\\-1\\map\\x", Refusal::kMalformed, false},
      {"count not a number", "\\nor\\two\\map\\x\\map\\y", Refusal::kMalformed, false},
      {"count of no digits", "\\nor\\\\map\\x", Refusal::kMalformed, false},
      {"count not whole", "\\nor\\1.5\\map\\x", Refusal::kMalformed, false},
      {"count past the end", "\\nand\\3\\map\\x\\map\\y", Refusal::kMalformed, false},
      {"count past any number", "\\nand\\99999999999999999999\\map\\x", Refusal::kMalformed, false},
      {"nested count past the end", "\\nor\\2\\nand\\2\\map\\x\\map\\y", Refusal::kMalformed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Refusal starts at kMalformed, not kNone, so each accepted row shows that Read wrote kNone
    // itself.
    SteamFilter::Refusal refusal = SteamFilter::Refusal::kMalformed;
    const auto filter = SteamFilter::Read(c.filter, refusal);
    EXPECT_EQ(refusal, c.refusal) << RefusalText(refusal);
    // ASSERT, because the next lines read through filter only when a filter was expected.
    ASSERT_EQ(filter.has_value(), c.refusal == Refusal::kNone);
    if (filter) {
      // Empty holds when no condition applies: nothing, only unknown keys, a group of none, or an
      // appid that is not a number.
      EXPECT_EQ(filter->Empty(), c.empty);
    }
  }
  // The refusal texts carry the limits 32 and 64 in their words.
  EXPECT_EQ(RefusalText(Refusal::kTooManyConditions), "over 32 conditions");
  EXPECT_EQ(RefusalText(Refusal::kPatternTooLong), "name_match over 64 characters");
  EXPECT_EQ(RefusalText(Refusal::kMalformed), "malformed filter");
}

// Each "none of" of one member flips what that member says, so a chain of
// them over "map x" holds on map x exactly when the chain is even.
TEST(SteamFilter, NestingIsReadUpToItsLimitAndRefusedPastIt) {
  const ServerFacts onX = Facts("a", "x", "hl2mp", 320, 1, 2, true);
  const ServerFacts onY = Facts("a", "y", "hl2mp", 320, 1, 2, true);
  // Depths on both sides of kMaxSteamDepth, and 500 to show a far deeper chain is refused the same
  // way.
  for (const int depth : {0, 1, kMaxSteamDepth - 1, kMaxSteamDepth, kMaxSteamDepth + 1, 500}) {
    SCOPED_TRACE(std::to_string(depth) + " deep");
    // Depth 2 gives "\\nor\\1\\nor\\1\\map\\x", which flips twice and so holds on map x.
    const std::string text = Repeat("\\nor\\1", depth) + "\\map\\x";
    SteamFilter::Refusal refusal = SteamFilter::Refusal::kTooManyConditions;  // Read must set it
    const auto filter = SteamFilter::Read(text, refusal);
    if (depth > kMaxSteamDepth) {
      // The same shape that is read a level shallower: only the depth refuses it.
      EXPECT_FALSE(filter);
      EXPECT_EQ(refusal, SteamFilter::Refusal::kMalformed);
      EXPECT_EQ(RefusalText(refusal), "malformed filter");
      continue;
    }
    ASSERT_TRUE(filter) << RefusalText(refusal);
    EXPECT_EQ(refusal, SteamFilter::Refusal::kNone);
    EXPECT_FALSE(filter->Empty());
    // Each level flips the answer: at depth 3, onX fails and onY passes.
    const bool even = depth % 2 == 0;
    EXPECT_EQ(filter->Matches(&onX), even);
    EXPECT_EQ(filter->Matches(&onY), !even);
  }
}

TEST(SteamFilter, AcceptedLimitCasesStillMatch) {
  // A name of 61 characters, 60 a's then b, for a 64-character pattern to cover.
  const ServerFacts facts = Facts(std::string(60, 'a') + "b", "x", "hl2mp", 320, 1, 2, true);
  // 32 conditions that all hold, and a pattern of 64 characters.
  EXPECT_TRUE(Filter(Repeat("\\map\\x", 31) + "\\name_match\\" + std::string(30, '*') + "a*b" + std::string(31, '*'))
                  .Matches(&facts));
  // The nor and its 31 members make 32 conditions; its last member, map x, holds, so the group
  // does not.
  EXPECT_FALSE(Filter("\\nor\\31" + Repeat("\\map\\y", 30) + "\\map\\x").Matches(&facts));
  // Seven times "none of" over a group that does not hold.
  EXPECT_TRUE(Filter(Repeat("\\nor\\1", 7) + "\\nand\\1\\map\\x").Matches(&facts));
  // A pattern of stars against a long name ends at once, not exponentially.
  const std::string stars(400, '*');
  // The name has no b, so the answer is false however the stars are tried.
  EXPECT_FALSE(WildcardMatch(stars + "b", std::string(2000, 'a')));
}

TEST(SteamFilter, WeighsWhatMatchingCosts) {
  const struct {
    std::string filter;
    std::size_t weight;
  } cases[] = {
      {"", 1},
      {"\\secure\\1\\region\\3", 1},
      {"\\gamedir\\hl2mp", 3},
      {"\\name_match\\*abc", 7},
      {"\\nor\\2\\map\\a\\name_match\\*", 8},
      {Repeat("\\name_match\\" + std::string(64, '*'), 32), kMaxSteamWeight},
  };
  // The last row, 32 patterns of 64 stars each, is the heaviest filter accepted and weighs exactly
  // kMaxSteamWeight; a filter of only unknown keys weighs as much as the empty one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(Filter(c.filter).Weight(), c.weight);
  }
}

TEST(SteamFilter, Wildcards) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // The rows show that a star takes any run, even none, that ? is no wildcard, that case is
  // ignored, and that the whole text must be covered, so "a*c" fails on "acb".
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
  // The casts narrow whatever is passed; callers keep octets within 0 to 255 and ports within
  // 65535.
  address.octets = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(c),
                    static_cast<std::uint8_t>(d)};
  address.port = static_cast<std::uint16_t>(port);
  return address;
}

// count servers 10.0.x.y:27015, given in reverse order, facts on even ones only.
SteamListing Listing(int count) {
  std::vector<SteamListEntry> entries;
  // Given from the highest address down, so the SteamListing constructor must sort them itself.
  for (int i = count - 1; i >= 0; --i) {
    SteamListEntry entry{Address(10, 0, i / 256, i % 256, 27015), std::nullopt};
    // Only even servers have facts, so a filter with a known condition passes half: 500 of 1000.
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
  // The rows bear out pages of 231 records, counting the end record. 230 servers fit one page with
  // the end record; 231 fill one page and leave a second holding only the end record; 1000 take
  // 231 four times and then 76 plus the end record; the 500 passing hl2mp take 231, 231, then 38
  // plus the end.
  const Case cases[] = {
      {0, "", 1, 0},  {1, "", 1, 1},        {230, "", 1, 230}, {231, "", 2, 231},  // a full page ends on the next
      {232, "", 2, 232}, {1000, "", 5, 1000}, {1000, "\\gamedir\\hl2mp", 3, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.servers) + " servers, filter " + c.filter);
    const SteamListing listing = Listing(c.servers);
    const SteamFilter filter = Filter(c.filter);
    // A default SteamAddress is the end address, and as a seed it asks for the list from its
    // start.
    SteamAddress seed;
    std::vector<SteamAddress> all;
    int pages = 0;
    for (;;) {
      const std::vector<SteamAddress> page = listing.Page(seed, filter);
      ++pages;
      ASSERT_LE(page.size(), kSteamRecordsPerReply);
      // Every page holds at least one record, since a page that reaches the end of the list
      // carries the end record.
      ASSERT_FALSE(page.empty());
      for (const SteamAddress& record : page) {
        if (!record.IsEnd()) all.push_back(record);
      }
      if (page.back().IsEnd()) break;
      // The bound stops a listing that never sends the end record from looping forever.
      ASSERT_LT(pages, 100);
      // The page after a seed starts past it, so the seed itself is not listed twice.
      seed = page.back();
    }
    EXPECT_EQ(pages, c.pages);
    ASSERT_EQ(all.size(), static_cast<std::size_t>(c.listed));
    // Strictly rising across all pages: no server twice and none out of order.
    for (std::size_t i = 1; i < all.size(); ++i) ASSERT_LT(all[i - 1], all[i]);
  }
}

TEST(SteamListing, ASeedThatLeftTheListStillFindsItsPlace) {
  // One address is given twice and kept once, which leaves 3 entries.
  std::vector<SteamListEntry> entries = {{Address(10, 0, 0, 1, 27015), std::nullopt},
                                         {Address(10, 0, 0, 3, 27015), std::nullopt},
                                         {Address(10, 0, 0, 3, 27015), std::nullopt},  // listed twice: once
                                         {Address(10, 0, 0, 3, 27016), std::nullopt}};
  const SteamListing listing(std::move(entries));
  EXPECT_EQ(listing.Size(), 3u);
  const std::vector<SteamAddress> expected = {Address(10, 0, 0, 3, 27015), Address(10, 0, 0, 3, 27016), SteamAddress{}};
  EXPECT_EQ(listing.Page(Address(10, 0, 0, 2, 1), Filter("")), expected);
  // A listed seed is left out, and the page starts with the address after it.
  EXPECT_EQ(listing.Page(Address(10, 0, 0, 1, 27015), Filter("")), expected);
  // A seed above every address gets only the end record.
  EXPECT_EQ(listing.Page(Address(255, 255, 255, 255, 65535), Filter("")), std::vector<SteamAddress>{SteamAddress{}});
}

// Every page from the start, each seeded with the last record before.
std::vector<std::vector<SteamAddress>> Walk(const SteamListing& listing, const SteamFilter& filter) {
  std::vector<std::vector<SteamAddress>> pages;
  SteamAddress seed;
  for (;;) {
    pages.push_back(listing.Page(seed, filter));
    // The walk stops on an empty page, on the end record, or past 1000 pages so a broken listing
    // still returns.
    if (pages.back().empty() || pages.back().back().IsEnd() || pages.size() > 1000) break;
    seed = pages.back().back();
  }
  return pages;
}

// Servers without facts fail all but the first, so the walks differ from filter to filter.
const char* const kWalkFilters[] = {"", "\\gamedir\\hl2mp", "\\noplayers\\1", "\\nor\\1\\name_match\\*3*"};

TEST(SteamListing, ChangedInPlaceItListsAsBuiltFromScratch) {
  // A fixed seed makes every run take the same steps.
  std::mt19937 random(20261217);
  // Few addresses and ports, so that steps often meet a listed server.
  auto anyAddress = [&] {
    return Address(10, 0, static_cast<int>(random() % 8), static_cast<int>(random() % 256),
                   27015 + static_cast<int>(random() % 3));
  };
  auto anyFacts = [&]() -> std::optional<ServerFacts> {
    // One server in four is given no facts.
    if (random() % 4 == 0) return std::nullopt;
    const int players = static_cast<int>(random() % 3);
    return Facts("s" + std::to_string(random() % 10), "dm_lockdown", random() % 2 ? "hl2mp" : "hl2", 320, players, 8,
                 true);
  };
  SteamListing listing;
  std::map<SteamAddress, std::optional<ServerFacts>> model;
  for (int step = 0; step < 5000; ++step) {
    const SteamAddress server = anyAddress();
    switch (random() % 3) {
      case 0: {
        const auto facts = anyFacts();
        // Insert must report false for an address already listed, as emplace does.
        EXPECT_EQ(listing.Insert({server, facts}), model.emplace(server, facts).second);
        break;
      }
      case 1:
        // Remove is true only when the address was listed.
        EXPECT_EQ(listing.Remove(server), model.erase(server) == 1);
        break;
      default: {
        const auto facts = anyFacts();
        const auto found = model.find(server);
        // SetFacts changes only a listed server, and may set its facts back to none.
        EXPECT_EQ(listing.SetFacts(server, facts), found != model.end());
        if (found != model.end()) found->second = facts;
      }
    }
  }
  std::vector<SteamListEntry> entries;
  for (const auto& [server, facts] : model) entries.push_back({server, facts});
  // Built from the model's map, whose entries come in address order, so no duplicates.
  const SteamListing fromScratch(std::move(entries));
  // Over 500 servers, so each walk spans several pages, which the last check needs.
  ASSERT_GT(model.size(), 500u);
  EXPECT_EQ(listing.Size(), model.size());
  for (const char* text : kWalkFilters) {
    SCOPED_TRACE(text);
    const SteamFilter filter = Filter(text);
    const auto pages = Walk(listing, filter);
    EXPECT_EQ(pages, Walk(fromScratch, filter));
    EXPECT_GT(pages.size(), 1u);
  }
}

TEST(SteamListing, CopiesShareTheirEntriesUntilOneChanges) {
  const SteamListing original = Listing(300);
  SteamListing copy = original;
  const SteamFilter all = Filter("");
  const auto before = Walk(original, all);
  EXPECT_EQ(Walk(copy, all), before);
  // Each call changes only the copy; the original must walk as before.
  EXPECT_TRUE(copy.Remove(Address(10, 0, 0, 0, 27015)));
  EXPECT_TRUE(copy.Insert({Address(9, 0, 0, 1, 27015), std::nullopt}));
  EXPECT_TRUE(copy.SetFacts(Address(10, 0, 0, 1, 27015), Facts("s", "m", "hl2mp", 320, 0, 8, true)));
  EXPECT_EQ(Walk(original, all), before);
  EXPECT_EQ(original.Page(SteamAddress{}, Filter("\\gamedir\\hl2mp")).front(), Address(10, 0, 0, 0, 27015));
  EXPECT_EQ(copy.Page(SteamAddress{}, all).front(), Address(9, 0, 0, 1, 27015));
  EXPECT_EQ(copy.Page(SteamAddress{}, Filter("\\gamedir\\hl2mp")).front(), Address(10, 0, 0, 1, 27015));
  // One removed and one inserted leaves both at 300.
  EXPECT_EQ(copy.Size(), original.Size());
}

TEST(SteamListing, APageBuiltInSlicesIsThePageBuiltAtOnce) {
  const SteamListing listing = Listing(1000);
  for (const char* text : kWalkFilters) {
    const SteamFilter filter = Filter(text);
    // One server at a time, an odd step, one page's worth, and more than the whole list.
    for (const std::size_t slice : {std::size_t{1}, std::size_t{7}, std::size_t{230}, std::size_t{5000}}) {
      for (const SteamAddress& seed : {SteamAddress{}, Address(10, 0, 2, 17, 27015), Address(10, 0, 3, 200, 1)}) {
        SCOPED_TRACE(std::string(text) + ", slices of " + std::to_string(slice) + ", seed " + seed.Text());
        SteamPageProgress progress(seed);
        int slices = 0;
        while (!progress.done && slices < 10000) {
          std::size_t budget = slice;
          // Continue spends the budget it is given by reference and sets done once the page is
          // whole.
          listing.Continue(progress, filter, budget);
          EXPECT_LE(budget, slice);
          ++slices;
        }
        EXPECT_EQ(progress.page, listing.Page(seed, filter));
        if (slice == 1) {
          // A budget of 1 cannot finish a page in one slice.
          EXPECT_GT(slices, 1);
        }
      }
    }
  }
}

TEST(SteamListing, APageInSlicesGoesOnOverTheListAsItChanged) {
  SteamListing listing = Listing(1000);
  const SteamFilter filter = Filter("");
  SteamPageProgress progress{SteamAddress{}};
  std::vector<SteamAddress> passedThenRemoved, removedAhead, insertedBehind, insertedAhead;
  while (!progress.done) {
    std::size_t budget = 9;  // the last slice then finds several past the changes
    listing.Continue(progress, filter, budget);
    // After the last slice the list is left as it is, so the check on the rest below still holds.
    if (progress.done) break;
    // The server the page stopped at leaves; the next one leaves before it
    // is reached; one comes behind the page, one just ahead of it.
    const SteamAddress at = progress.cursor;
    ASSERT_TRUE(listing.Remove(at));
    passedThenRemoved.push_back(at);
    // The two servers after the cursor: the first is removed before the page reaches it.
    const std::vector<SteamAddress> next = listing.Page(at, filter);
    ASSERT_GE(next.size(), 2u);
    ASSERT_TRUE(listing.Remove(next[0]));
    removedAhead.push_back(next[0]);
    SteamAddress behind = at, ahead = at;
    // One port below sorts just before the cursor, behind what the page has passed.
    behind.port = static_cast<std::uint16_t>(at.port - 1);
    // One port above sorts just after the removed cursor, ahead of the page.
    ahead.port = static_cast<std::uint16_t>(at.port + 1);
    ASSERT_TRUE(listing.Insert({behind, std::nullopt}));
    ASSERT_TRUE(listing.Insert({ahead, std::nullopt}));
    insertedBehind.push_back(behind);
    insertedAhead.push_back(ahead);
  }
  const std::vector<SteamAddress>& page = progress.page;
  // 1000 servers plus those inserted always fill a page, so it ends without the end record.
  ASSERT_EQ(page.size(), kSteamRecordsPerReply);
  for (std::size_t i = 1; i < page.size(); ++i) ASSERT_LT(page[i - 1], page[i]);
  auto has = [&](const SteamAddress& server) { return std::find(page.begin(), page.end(), server) != page.end(); };
  // Servers the page had already taken stay on it after they leave the list.
  for (const SteamAddress& server : passedThenRemoved) EXPECT_TRUE(has(server)) << server.Text();
  for (const SteamAddress& server : removedAhead) EXPECT_FALSE(has(server)) << server.Text();
  // Servers inserted behind the cursor are not gone back for.
  for (const SteamAddress& server : insertedBehind) EXPECT_FALSE(has(server)) << server.Text();
  // Servers inserted ahead are reached and listed.
  for (const SteamAddress& server : insertedAhead) EXPECT_TRUE(has(server)) << server.Text();
  // Past the changes, the page is the list as it is now.
  const SteamAddress last = insertedAhead.back();
  const std::vector<SteamAddress> rest(std::find(page.begin(), page.end(), last), page.end());
  const std::vector<SteamAddress> now = listing.Page(insertedAhead.back(), filter);
  ASSERT_GT(rest.size(), 1u);
  // After the last server inserted ahead, the page matches a fresh Page seeded with it.
  EXPECT_TRUE(std::equal(rest.begin() + 1, rest.end(), now.begin()));
}

}  // namespace
