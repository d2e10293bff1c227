// What the main window keeps in the settings file between runs, read back
// from real files: the remembered layout and the favourites, bad values included.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "app/favourite_book.h"
#include "app/favourites.h"
#include "app/remembered_layout.h"
#include "support/concurrent_writers.h"
#include "support/temp_dir.h"

namespace {

// Member order matters: dir is declared before store, so the folder exists and has its path by the
// time store is built from it. Every test then starts from a file that already holds Version "1".
struct StoreInTempDir {
  TempDir dir;
  SettingsStore store{dir.Path()};
  StoreInTempDir() { store.WriteString("Version", "1"); }
};

// Every field of the layout is written and then read back, and the whole layout is compared with
// ==. The countries are also checked in their stored form, a comma-joined text under
// CountryFilter.
TEST(RememberedLayout, RoundTrip) {
  StoreInTempDir s;
  RememberedLayout layout;
  // A negative x must come back as it was.
  layout.place = WindowPlace{-40, 30, 800, 600};
  // Chosen columns in the user's order, a new one among them.
  layout.columns = ColumnLayout{{Column::kTitle, 222}, {Column::kBots, 40}, {Column::kAddress, 120}, {Column::kPing, 0}};
  // The second field false is the state that a second click on the same header gives (see
  // HeaderClicks).
  layout.sort = SortOrder{static_cast<int>(Column::kLastAnswered), false};
  // Parentheses, spaces and double quotes in the filter text must survive the write and the read.
  layout.filter.text = "dm_ (lockdown) \"x\"";
  layout.filter.hideEmpty = true;
  layout.filter.favouritesOnly = true;
  // A limit of 0 is a set value and must read back as 0. The unset case is checked below with
  // reset().
  layout.filter.maxPing = 0;
  layout.filter.hidePassworded = true;
  layout.filter.hideBotsOnly = true;
  layout.filter.vacOnly = true;
  layout.detailsHeight = 123;
  layout.filter.countries = {"DE", "FR"};
  ASSERT_EQ(WriteRememberedLayout(s.store, layout), 0);
  EXPECT_EQ(ReadRememberedLayout(s.store), layout);
  // ReadString gives a positive result on success. The 64 bytes leave room for "DE,FR" and its
  // terminator.
  char stored[64] = {};
  ASSERT_GT(s.store.ReadString("CountryFilter", stored, sizeof stored), 0);
  EXPECT_STREQ(stored, "DE,FR");

  // No sort, no ping limit and no countries read back as such.
  layout.sort = SortOrder{};
  layout.filter.maxPing.reset();
  layout.filter.countries.clear();
  ASSERT_EQ(WriteRememberedLayout(s.store, layout), 0);
  EXPECT_EQ(ReadRememberedLayout(s.store), layout);
}

// Each case writes only the raw values it names into a fresh file. A part that is rejected reads
// as absent: place and columns have no value, the sort column is kNoSortColumn and maxPing has no
// value.
TEST(RememberedLayout, BadStoredValuesAreIgnored) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> texts;
    std::vector<std::pair<const char*, std::int32_t>> numbers;
    // Whether place and columns are expected to have a value after the read.
    bool place;
    bool columns;
    int sortColumn;
    std::optional<int> maxPing;
  };
  const Case cases[] = {
      {"nothing stored", {}, {}, false, false, kNoSortColumn, std::nullopt},
      {"a place without its height", {}, {{"WindowX", 1}, {"WindowY", 1}, {"WindowWidth", 500}}, false, false,
       kNoSortColumn, std::nullopt},
      {"zero width", {}, {{"WindowX", 1}, {"WindowY", 1}, {"WindowWidth", 0}, {"WindowHeight", 400}}, false, false,
       kNoSortColumn, std::nullopt},
      {"absurd size", {}, {{"WindowX", 1}, {"WindowY", 1}, {"WindowWidth", 90000}, {"WindowHeight", 400}}, false,
       false, kNoSortColumn, std::nullopt},
      {"five widths", {{"ColumnWidths", "1,2,3,4,5"}}, {}, false, false, kNoSortColumn, std::nullopt},
      {"seven widths", {{"ColumnWidths", "1,2,3,4,5,6,7"}}, {}, false, false, kNoSortColumn, std::nullopt},
      {"a negative width", {{"ColumnWidths", "1,2,-3,4,5,6"}}, {}, false, false, kNoSortColumn, std::nullopt},
      {"a word for a width", {{"ColumnWidths", "1,2,wide,4,5,6"}}, {}, false, false, kNoSortColumn, std::nullopt},
      {"six widths", {{"ColumnWidths", "1,2,3,4,5,6"}}, {}, false, true, kNoSortColumn, std::nullopt},
      {"chosen columns", {{"Columns", "2:100,8:40"}}, {}, false, true, kNoSortColumn, std::nullopt},
      {"a column twice", {{"Columns", "2:100,2:40"}}, {}, false, false, kNoSortColumn, std::nullopt},
      {"the country column", {{"Columns", "2:100,13:40"}}, {}, false, true, kNoSortColumn, std::nullopt},
      {"a column past the last", {{"Columns", "2:100,14:40"}}, {}, false, false, kNoSortColumn, std::nullopt},
      {"a column without a width", {{"Columns", "2:100,3"}}, {}, false, false, kNoSortColumn, std::nullopt},
      {"no columns", {{"Columns", ""}}, {}, false, false, kNoSortColumn, std::nullopt},
      {"bad chosen columns fall back to widths", {{"Columns", "x"}, {"ColumnWidths", "1,2,3,4,5,6"}}, {}, false,
       true, kNoSortColumn, std::nullopt},
      {"sort by a new column", {}, {{"SortColumn", 12}}, false, false, 12, std::nullopt},
      {"sort by country", {}, {{"SortColumn", 13}}, false, false, 13, std::nullopt},
      {"sort past the last column", {}, {{"SortColumn", 14}}, false, false, kNoSortColumn, std::nullopt},
      {"a sort column as text", {{"SortColumn", "2"}}, {}, false, false, kNoSortColumn, std::nullopt},
      {"a negative ping limit", {}, {{"MaxPing", -5}}, false, false, kNoSortColumn, std::nullopt},
      {"a ping limit", {}, {{"MaxPing", 150}}, false, false, kNoSortColumn, 150},
  };
  // Each case gets its own StoreInTempDir, so no value carries over from one case to the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreInTempDir s;
    // Texts go in as strings and numbers as dwords. This is how "a sort column as text" stores
    // SortColumn with the wrong type, and why it is ignored.
    for (const auto& [name, text] : c.texts) ASSERT_EQ(s.store.WriteString(name, text.c_str()), 0);
    for (const auto& [name, number] : c.numbers) ASSERT_EQ(s.store.WriteDword(name, number), 0);
    const RememberedLayout layout = ReadRememberedLayout(s.store);
    EXPECT_EQ(layout.place.has_value(), c.place);
    EXPECT_EQ(layout.columns.has_value(), c.columns);
    EXPECT_EQ(layout.sort.column, c.sortColumn);
    EXPECT_EQ(layout.filter.maxPing, c.maxPing);
  }
}

// Files written before columns could be chosen keep their widths.
TEST(RememberedLayout, OriginalWidthsReadAsTheOriginalColumns) {
  StoreInTempDir s;
  ASSERT_EQ(s.store.WriteString("ColumnWidths", "61,121,151,51,81,36"), 0);
  // The six old widths fill the six default columns in order. Expected is DefaultColumnLayout()
  // with each width plus one, so 61 pairs with a default of 60, 121 with 120, and so on up to 36
  // with 35.
  const RememberedLayout layout = ReadRememberedLayout(s.store);
  ASSERT_TRUE(layout.columns.has_value());
  ColumnLayout expected = DefaultColumnLayout();
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i].width += 1;
  EXPECT_EQ(*layout.columns, expected);
}

TEST(RememberedLayout, HeaderClicks) {
  // A click on a new column sorts it with the flag true. A click on the current column flips the
  // flag: {2,true} becomes {2,false} and back again.
  EXPECT_EQ(SortAfterHeaderClick(SortOrder{}, 2), (SortOrder{2, true}));
  EXPECT_EQ(SortAfterHeaderClick(SortOrder{2, true}, 2), (SortOrder{2, false}));
  EXPECT_EQ(SortAfterHeaderClick(SortOrder{2, false}, 2), (SortOrder{2, true}));
  EXPECT_EQ(SortAfterHeaderClick(SortOrder{2, false}, 4), (SortOrder{4, true}));
}

// Order, empty names and raw bytes all round-trip. KeysOf turns each entry into "address:port".
// Writing an empty list reads back as empty.
TEST(Favourites, RoundTripKeepsOrderNamesAndOddBytes) {
  StoreInTempDir s;
  const std::vector<Favourite> favourites = {
      {"10.0.0.1", 27015, "Bob's (best) server"}, {"192.168.1.9", 1, ""}, {"8.8.8.8", 65535, "\xC3\x89\x01tab\there"}};
  ASSERT_EQ(WriteFavourites(s.store, favourites), 0);
  EXPECT_EQ(ReadFavourites(s.store), favourites);
  EXPECT_EQ(KeysOf(favourites), (FavouriteKeys{"10.0.0.1:27015", "192.168.1.9:1", "8.8.8.8:65535"}));
  ASSERT_EQ(WriteFavourites(s.store, {}), 0);
  EXPECT_TRUE(ReadFavourites(s.store).empty());
}

TEST(Favourites, HandEditedEntriesThatNameNoServerAreSkipped) {
  StoreInTempDir s;
  settings::RegValue value;
  // A value of type 7, whose data is each entry followed by one NUL byte.
  value.type = 7;
  const std::vector<std::string> texts = {"10.0.0.1:27015", "good", "host.example:27015", "a name", "10.0.0.2:0",
                                          "port zero", "10.0.0.3:70000", "too high", "10.0.0.1:27015", "again",
                                          "10.0.0.4:+5", "sign", "10.0.0.5:27016", "last", "10.0.0.6:1"};
  for (const std::string& text : texts) value.data += text + std::string(1, '\0');
  ASSERT_EQ(s.store.WriteValue("Favourites", value, true), 0);
  EXPECT_EQ(ReadFavourites(s.store),
            (std::vector<Favourite>{{"10.0.0.1", 27015, "good"}, {"10.0.0.5", 27016, "last"}}));

  // Another type of value is no list at all.
  ASSERT_EQ(s.store.WriteString("Favourites", "10.0.0.1:27015"), 0);
  // A plain string under the same name reads as no favourites at all.
  EXPECT_TRUE(ReadFavourites(s.store).empty());
}

Favourite Numbered(int writer, int i) {
  return {"10." + std::to_string(writer) + "." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1),
          27015, "w" + std::to_string(writer) + " #" + std::to_string(i)};
}

// Two windows on one settings file, in two processes with two threads each,
// add their own favourites at once: none is lost.
TEST(Favourites, ConcurrentChangesFromManyWindowsLoseNothing) {
  StoreInTempDir s;
  // Writers are numbered p*kThreads+t, which gives 0 to 3. With 30 adds each, 120 distinct keys
  // are expected in the end.
  constexpr int kProcesses = 2;
  constexpr int kThreads = 2;
  constexpr int kAdds = 30;
  EXPECT_TRUE(RunConcurrentWriters(kProcesses, kThreads, [&](int p, int t) {
    for (int i = 0; i < kAdds; ++i) {
      FavouriteChange change;
      change.add = {Numbered(p * kThreads + t, i)};
      // Each add is its own call on the stored file, so calls from the other threads and process
      // interleave with it.
      const auto after = ApplyFavouriteChange(s.store, change);
      // What the call gives back holds this writer's own server.
      if (!after || KeysOf(*after).count(change.add[0].Key()) == 0) return false;
    }
    return true;
  })) << "a change failed";
  const FavouriteKeys stored = KeysOf(ReadFavourites(s.store));
  EXPECT_EQ(stored.size(), static_cast<std::size_t>(kProcesses * kThreads * kAdds));
  for (int writer = 0; writer < kProcesses * kThreads; ++writer) {
    for (int i = 0; i < kAdds; ++i) EXPECT_EQ(stored.count(Numbered(writer, i).Key()), 1u) << writer << " " << i;
  }
}

// Each window changes what is stored now, not its own older copy.
TEST(Favourites, AChangeKeepsWhatAnotherWindowStoredSince) {
  StoreInTempDir s;
  const Favourite a{"10.0.0.1", 27015, "A"};
  const Favourite b{"10.0.0.2", 27015, "B"};
  const Favourite c{"10.0.0.3", 27015, "C"};
  // The file starts with only a, as both windows first read it.
  ASSERT_EQ(WriteFavourites(s.store, {a}), 0);

  // Window 1 adds b; window 2, which read only a, renames a: both stay.
  FavouriteChange add;
  add.add = {b};
  ASSERT_TRUE(ApplyFavouriteChange(s.store, add));
  FavouriteChange rename;
  // The second key is in no list, and the rename skips it without adding anything.
  rename.names = {{a.Key(), "A renamed"}, {"10.9.9.9:1", "not listed"}};
  const auto renamed = ApplyFavouriteChange(s.store, rename);
  // Renaming keeps a in its place ahead of b.
  const std::vector<Favourite> both = {{"10.0.0.1", 27015, "A renamed"}, b};
  ASSERT_TRUE(renamed);
  EXPECT_EQ(*renamed, both);
  EXPECT_EQ(ReadFavourites(s.store), both);

  // Window 2 removes a (its row's key); window 1's b stays, and c comes
  // after it. A server already listed is not added twice, nor renamed by its add.
  FavouriteChange change;
  change.remove = {a.Key()};
  // The removal runs first. c is appended after b, and "B again" is dropped because its key is
  // already stored, so b keeps the name "B".
  change.add = {c, {"10.0.0.2", 27015, "B again"}};
  const auto changed = ApplyFavouriteChange(s.store, change);
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, (std::vector<Favourite>{b, c}));
  EXPECT_EQ(ReadFavourites(s.store), (std::vector<Favourite>{b, c}));

  // Removing a key nobody stores touches nothing; an empty change neither.
  const std::string before = ReadWholeFile(s.store.FilePath());
  FavouriteChange unknown;
  // a's key, which was removed above.
  unknown.remove = {"10.0.0.1:27015"};
  EXPECT_FALSE(unknown.Empty());
  EXPECT_TRUE(FavouriteChange{}.Empty());
  // A change that alters nothing still gives back the current stored list.
  EXPECT_EQ(ApplyFavouriteChange(s.store, unknown), (std::vector<Favourite>{b, c}));
  EXPECT_EQ(ApplyFavouriteChange(s.store, FavouriteChange{}), (std::vector<Favourite>{b, c}));
  EXPECT_EQ(ReadWholeFile(s.store.FilePath()), before);
}

TEST(Favourites, AddsStopAtTheLimitAndAFailedWriteGivesNothing) {
  StoreInTempDir s;
  std::vector<Favourite> almostFull;
  // kFavouriteLimit minus one entries, so exactly one more can fit.
  for (std::size_t i = 0; i + 1 < kFavouriteLimit; ++i) almostFull.push_back(Numbered(1, static_cast<int>(i)));
  ASSERT_EQ(WriteFavourites(s.store, almostFull), 0);
  FavouriteChange change;
  change.add = {Numbered(2, 0), Numbered(2, 1), Numbered(2, 2)};
  // Only the first of the three adds fits. The list reaches the limit with Numbered(2, 0) last,
  // and Numbered(2, 1) and Numbered(2, 2) are dropped.
  const auto after = ApplyFavouriteChange(s.store, change);
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), kFavouriteLimit);
  EXPECT_EQ(after->back(), Numbered(2, 0));
  EXPECT_EQ(ReadFavourites(s.store).size(), kFavouriteLimit);
  // A removal in the same change makes room first.
  FavouriteChange swap;
  // Removing one entry in the same change frees the slot that Numbered(2, 1) then takes at the
  // end, so the size stays at the limit.
  swap.remove = {Numbered(1, 0).Key()};
  swap.add = {Numbered(2, 1)};
  const auto swapped = ApplyFavouriteChange(s.store, swap);
  ASSERT_TRUE(swapped);
  EXPECT_EQ(swapped->size(), kFavouriteLimit);
  EXPECT_EQ(swapped->back(), Numbered(2, 1));

  SettingsStore nowhere("");
  // For this store the change gives back an empty optional rather than a list.
  EXPECT_FALSE(ApplyFavouriteChange(nowhere, change));
}

// Two books on one settings file, as two windows have them: each adds,
// removes and renames only what it names, and each ends with what is stored.
TEST(FavouriteBook, TwoWindowsOnOneFileKeepEachOthersChanges) {
  StoreInTempDir s;
  // Favourite rows are built as rows that have answered. Setting answered to false later makes the
  // silent case.
  const auto row = [](const std::string& dotted, int port, const std::string& name) {
    ServerRow r = *SilentRow(dotted, port, name, RowSource::kDownload);
    r.answered = true;
    return r;
  };
  FavouriteBook first(s.store);
  FavouriteBook second(s.store);
  // Both books load before either changes anything, so each starts with an empty view of the file.
  first.Load();
  second.Load();
  const ServerRow a = row("10.0.0.1", 27015, "A");
  const ServerRow b = row("10.0.0.2", 27015, "B");
  EXPECT_TRUE(first.Add({&a}));
  EXPECT_TRUE(second.Add({&b}));  // the second window had not seen A
  // After its own add, the second book's keys include the first book's A, so Add works on what is
  // stored now.
  EXPECT_EQ(second.Keys(), (FavouriteKeys{"10.0.0.1:27015", "10.0.0.2:27015"}));
  EXPECT_FALSE(second.Add({&b}));  // nothing new

  // The first window's list: A answered under a new name, B is marked but silent.
  ServerListModel model;
  // Both keys are marked as favourites before the rows arrive.
  model.MarkFavourites({"10.0.0.1:27015", "10.0.0.2:27015"});
  model.Append(row("10.0.0.1", 27015, "A renamed"));
  ServerRow silent = row("10.0.0.2", 27015, "B's old name");
  silent.answered = false;
  model.Append(silent);
  // Only the answered row's new name is stored. Silent B keeps its stored name "B" and not "B's
  // old name".
  EXPECT_TRUE(first.KeepNamesOf(model));
  EXPECT_FALSE(first.KeepNamesOf(model));  // already so
  // The second book removes only b and keeps the rename that the first book stored since.
  EXPECT_TRUE(second.Remove({&b}));
  EXPECT_EQ(ReadFavourites(s.store), (std::vector<Favourite>{{"10.0.0.1", 27015, "A renamed"}}));
  // After the removal, the second book's kept servers reflect the stored file, the first book's
  // rename included.
  ASSERT_EQ(second.KeptServers().size(), 1u);
  EXPECT_EQ(second.KeptServers()[0].name, "A renamed");
  EXPECT_EQ(second.KeptServers()[0].port, 27015);
}

}  // namespace
