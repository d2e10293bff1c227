// The list's sort and filter over the model's typed rows, without a window.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <clocale>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/shown_rows.h"

namespace {

struct Fixture {
  std::string address;  // "a.b.c.d:port"
  std::string name;
  int players = 0;
  int maxPlayers = 0;
  std::string map;
  int ping = 0;
  std::string type = "Dedicated";
  bool answered = true;
  int bots = 0;
  bool password = false;
  bool vac = false;
  std::string country;  // known for a silent row too: it comes from the address
};

ServerRow RowOf(const Fixture& f) {
  const std::size_t colon = f.address.rfind(':');
  std::optional<ServerRow> row = SilentRow(f.address.substr(0, colon), std::stoi(f.address.substr(colon + 1)),
                                           f.name, RowSource::kDownload);
  EXPECT_TRUE(row.has_value()) << f.address;
  row->answered = f.answered;
  row->country = f.country;
  if (f.answered) {
    row->players = f.players;
    row->maxPlayers = f.maxPlayers;
    row->map = f.map;
    row->pingMs = f.ping;
    row->type = f.type;
    row->bots = f.bots;
    row->password = f.password;
    row->vac = f.vac;
    row->lastAnswered = 1000 + f.ping;
  }
  return *row;
}

// Record order: the order of this table.
const Fixture kRows[] = {
    {"10.0.0.2:27015", "bravo", 3, 16, "dm_lockdown", 40, "Dedicated", true, 3, false, true, "DE"},
    {"10.0.0.10:27015", "Alpha", 0, 16, "dm_overwatch", 12, "Listen", true, 0, true, true, ""},  // no known country
    {"10.0.0.2:9", "charlie", 16, 16, "dm_lockdown", 7, "Dedicated", true, 0, false, false, "FR"},
    {"9.255.0.1:27015", "", 3, 8, "dm_runoff", 40, "Dedicated", true, 0, false, false, "US"},
    // a favourite that never answered
    {"10.0.0.3:27015", "Échelon", 0, 0, "", 0, "", false, 0, false, false, "DE"},
    {"10.0.0.4:27015", "alpha", 5, 32, "DM_Lockdown", 3, "Dedicated", true, 1, false, false, "FR"},
};

ServerListModel Model() {
  ServerListModel model;
  for (const Fixture& f : kRows) model.Append(RowOf(f));
  return model;
}

std::vector<std::string> Shown(const ServerListModel& model, const ShownRows& shown) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < shown.Size(); ++i) names.push_back(model.Row(shown.ModelIndex(i)).name);
  return names;
}

TEST(ShownRows, SortsByEachColumnBothWaysOnTheFacts) {
  struct Case {
    const char* name;
    SortOrder sort;
    std::vector<std::string> order;
  };
  const auto by = [](Column column, bool up) { return SortOrder{static_cast<int>(column), up}; };
  const Case cases[] = {
      {"no sort: record order", {}, {"bravo", "Alpha", "charlie", "", "Échelon", "alpha"}},
      // Letter case ignored; ties ("Alpha", "alpha") keep record order both
      // ways; the row that never answered last both ways.
      {"title up", by(Column::kTitle, true), {"", "Alpha", "alpha", "bravo", "charlie", "Échelon"}},
      {"title down", by(Column::kTitle, false), {"charlie", "bravo", "Alpha", "alpha", "", "Échelon"}},
      // Players by count, then by the maximum: numbers, not texts ("16" < "3" as text).
      {"players up", by(Column::kPlayers, true), {"Alpha", "", "bravo", "alpha", "charlie", "Échelon"}},
      {"players down", by(Column::kPlayers, false), {"charlie", "alpha", "bravo", "", "Alpha", "Échelon"}},
      {"ping up", by(Column::kPing, true), {"alpha", "charlie", "Alpha", "bravo", "", "Échelon"}},
      {"ping down", by(Column::kPing, false), {"bravo", "", "Alpha", "charlie", "alpha", "Échelon"}},
      // By address as a number (9.x before 10.x, 10.0.0.2 before 10.0.0.10), then port.
      {"address up", by(Column::kAddress, true), {"", "charlie", "bravo", "alpha", "Alpha", "Échelon"}},
      {"address down", by(Column::kAddress, false), {"Alpha", "alpha", "bravo", "charlie", "", "Échelon"}},
      {"map up", by(Column::kMap, true), {"bravo", "charlie", "alpha", "Alpha", "", "Échelon"}},
      {"type up", by(Column::kType, true), {"bravo", "charlie", "", "alpha", "Alpha", "Échelon"}},
      {"type down", by(Column::kType, false), {"Alpha", "bravo", "charlie", "", "alpha", "Échelon"}},
      {"bots down", by(Column::kBots, false), {"bravo", "alpha", "Alpha", "charlie", "", "Échelon"}},
      {"password down", by(Column::kLock, false), {"Alpha", "bravo", "charlie", "", "alpha", "Échelon"}},
      {"VAC up", by(Column::kVac, true), {"charlie", "", "alpha", "bravo", "Alpha", "Échelon"}},
      {"last answered up", by(Column::kLastAnswered, true), {"alpha", "charlie", "Alpha", "bravo", "", "Échelon"}},
      // By code; a row of no known country goes last both ways, like one that never answered.
      {"country up", by(Column::kCountry, true), {"bravo", "charlie", "alpha", "", "Alpha", "Échelon"}},
      {"country down", by(Column::kCountry, false), {"", "charlie", "alpha", "bravo", "Alpha", "Échelon"}},
  };
  const ServerListModel model = Model();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShownRows shown;
    shown.Arrange(model, c.sort, {});
    EXPECT_EQ(Shown(model, shown), c.order);
  }
}

TEST(ShownRows, RowsThatNeverAnsweredSortLastInEveryColumnBothWays) {
  const ServerListModel model = Model();
  for (int column = 0; column < kColumnCount; ++column) {
    for (const bool up : {true, false}) {
      SCOPED_TRACE(std::string(ColumnTitle(static_cast<Column>(column))) + (up ? " up" : " down"));
      ShownRows shown;
      shown.Arrange(model, {column, up}, {});
      ASSERT_EQ(shown.Size(), model.Size());
      EXPECT_EQ(model.Row(shown.ModelIndex(shown.Size() - 1)).name, "Échelon");
    }
  }
}

// A row whose server stopped answering keeps its facts, but sorts and
// filters as one that never answered: its players and ping are of the past.
TEST(ShownRows, RowsThatStoppedAnsweringGoWithThoseThatNeverAnswered) {
  ServerListModel model = Model();
  const auto by = [](Column column, bool up) { return SortOrder{static_cast<int>(column), up}; };
  // Arranged while bravo answers, then merged as the refresh's batch does.
  ShownRows shown;
  shown.Arrange(model, by(Column::kPing, true), {});
  ASSERT_EQ(Shown(model, shown), (std::vector<std::string>{"alpha", "charlie", "Alpha", "bravo", "", "Échelon"}));
  const std::optional<std::size_t> bravo = model.MarkSilent(model.Row(0).sequence);
  ASSERT_EQ(bravo, std::optional<std::size_t>(0));
  shown.Merge(model, {*bravo});
  // Among the rows that do not answer, by the facts they last gave.
  EXPECT_EQ(Shown(model, shown), (std::vector<std::string>{"alpha", "charlie", "Alpha", "", "Échelon", "bravo"}));
  shown.Arrange(model, by(Column::kPing, false), {});
  EXPECT_EQ(Shown(model, shown), (std::vector<std::string>{"", "Alpha", "charlie", "alpha", "bravo", "Échelon"}));

  for (int column = 0; column < kColumnCount; ++column) {
    for (const bool up : {true, false}) {
      SCOPED_TRACE(std::string(ColumnTitle(static_cast<Column>(column))) + (up ? " up" : " down"));
      shown.Arrange(model, {column, up}, {});
      const std::vector<std::string> order = Shown(model, shown);
      ASSERT_EQ(order.size(), model.Size());
      EXPECT_EQ((std::set<std::string>{order[4], order[5]}), (std::set<std::string>{"bravo", "Échelon"}));
    }
  }

  struct Case {
    const char* name;
    RowFilter filter;
    std::vector<std::string> shown;
  };
  RowFilter empty;
  empty.hideEmpty = true;  // bravo had 3 players
  RowFilter ping;
  ping.maxPing = 40;  // bravo's last ping was 40
  RowFilter botsOnly;
  botsOnly.hideBotsOnly = true;  // bravo's 3 players were bots: of the past too
  const Case cases[] = {
      {"hide empty", empty, {"charlie", "", "alpha"}},
      {"max ping", ping, {"Alpha", "charlie", "", "alpha"}},
      {"hide bots-only", botsOnly, {"bravo", "Alpha", "charlie", "", "Échelon", "alpha"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown.Arrange(model, {}, c.filter);
    EXPECT_EQ(Shown(model, shown), c.shown);
  }
}

// Letter case beyond ASCII follows the locale's character classes; the
// program sets a UTF-8 one at start, and so does this test.
class UnicodeLocale {
 public:
  UnicodeLocale() : saved_(std::setlocale(LC_CTYPE, nullptr)) { std::setlocale(LC_CTYPE, "C.UTF-8"); }
  ~UnicodeLocale() { std::setlocale(LC_CTYPE, saved_.c_str()); }

 private:
  std::string saved_;
};

TEST(ShownRows, FilterHidesRowsWithoutRemovingThem) {
  const UnicodeLocale locale;
  struct Case {
    const char* name;
    RowFilter filter;
    std::vector<std::string> shown;
  };
  RowFilter text;
  text.text = "LOCK";  // in the map, any case
  RowFilter accented;
  accented.text = "éCH";
  RowFilter empty;
  empty.hideEmpty = true;
  RowFilter full;
  full.hideFull = true;
  RowFilter ping;
  ping.maxPing = 12;  // 12 passes; no ping does not
  RowFilter favourites;
  favourites.favouritesOnly = true;
  RowFilter passworded;
  passworded.hidePassworded = true;
  RowFilter botsOnly;
  botsOnly.hideBotsOnly = true;  // bravo: 3 players, all bots; alpha: 5 with 1 bot
  RowFilter vac;
  vac.vacOnly = true;
  RowFilter france;
  france.countries = {"FR"};
  RowFilter twoCountries;
  twoCountries.countries = ParseCountryCodes("us,de");
  RowFilter all;
  all.text = "a";
  all.hideEmpty = true;
  all.hideFull = true;
  all.maxPing = 40;
  const Case cases[] = {
      {"nothing", {}, {"bravo", "Alpha", "charlie", "", "Échelon", "alpha"}},
      {"text in the map", text, {"bravo", "charlie", "alpha"}},
      {"text beyond ASCII", accented, {"Échelon"}},
      {"hide empty", empty, {"bravo", "charlie", "", "alpha"}},
      {"hide full", full, {"bravo", "Alpha", "", "Échelon", "alpha"}},
      {"max ping", ping, {"Alpha", "charlie", "alpha"}},
      {"favourites only", favourites, {"charlie", "Échelon"}},
      {"hide passworded", passworded, {"bravo", "charlie", "", "Échelon", "alpha"}},
      {"hide bots-only", botsOnly, {"Alpha", "charlie", "", "Échelon", "alpha"}},
      {"VAC only", vac, {"bravo", "Alpha"}},
      {"one country", france, {"charlie", "alpha"}},
      {"two countries; a row of none never passes", twoCountries, {"bravo", "", "Échelon"}},
      {"all at once", all, {"bravo", "alpha"}},
  };
  ServerListModel model = Model();
  model.MarkFavourites({"10.0.0.2:9", "10.0.0.3:27015", "10.9.9.9:1"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.filter.HidesAnything(), std::string(c.name) != "nothing");
    ShownRows shown;
    shown.Arrange(model, {}, c.filter);
    EXPECT_EQ(Shown(model, shown), c.shown);
    EXPECT_EQ(model.Size(), std::size(kRows));
  }
}

TEST(ShownRows, CountryCodesAreReadFromTheirText) {
  struct Case {
    const char* text;
    std::set<std::string> codes;
    const char* written;
  };
  const Case cases[] = {
      {"", {}, ""},
      {"DE,FR", {"DE", "FR"}, "DE,FR"},
      {" fr ; de,,De\tus ", {"DE", "FR", "US"}, "DE,FR,US"},
      // Words that are no code are left out, not the whole text.
      {"DEU,F,1A,de-,ÄB,GB", {"GB"}, "GB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseCountryCodes(c.text), c.codes);
    EXPECT_EQ(CountryCodesText(c.codes), c.written);
    EXPECT_EQ(ParseCountryCodes(CountryCodesText(c.codes)), c.codes);
  }
}

TEST(ShownRows, PositionsMapBackToTheModel) {
  const ServerListModel model = Model();
  ShownRows shown;
  RowFilter filter;
  filter.hideFull = true;
  shown.Arrange(model, {static_cast<int>(Column::kPing), true}, filter);
  ASSERT_EQ(shown.Size(), 5u);
  for (std::size_t i = 0; i < shown.Size(); ++i) EXPECT_EQ(shown.PositionOf(shown.ModelIndex(i)), i);
  EXPECT_FALSE(shown.PositionOf(2).has_value());  // charlie is full
  EXPECT_FALSE(shown.PositionOf(99).has_value());
}

// Batches merged into the order as it stands end where one arrangement of
// every row puts them, for every column, with rows rewritten on the way.
TEST(ShownRows, MergedBatchesMatchAFullArrangement) {
  const UnicodeLocale locale;
  std::mt19937 random(7);
  // Long shared beginnings, letters that only later batches bring (one
  // beyond sixteen bits), names that differ only in case.
  const char* names[] = {"Ravenholm", "kleiner", "Échelon", "lambda", "Zulu", "échelon", "",
                         "[EU] Deathmatch Community Server #1", "[EU] Deathmatch Community Server #2",
                         "[EU] Deathmatch Community Server", "[eu] deathmatch community server #1"};
  const char* later[] = {"Ωmega", "[EU] Deathmatch Community Server #Ω", "\xF0\x9F\x98\x80 smile",
                         "[EU] Deathmatch Community Server \xF0\x9F\x98\x80", "Ärger", "a"};
  int batchNumber = 0;
  const auto randomRow = [&] {
    Fixture f;
    f.address = "10.0." + std::to_string(random() % 4) + "." + std::to_string(random() % 4) + ":" +
                std::to_string(27015 + random() % 3);
    f.name = batchNumber > 6 && random() % 2 == 0 ? later[random() % std::size(later)]
                                                   : names[random() % std::size(names)];
    f.maxPlayers = 8 + static_cast<int>(random() % 3);
    f.players = static_cast<int>(random() % 10);
    f.map = names[random() % std::size(names)];
    f.ping = static_cast<int>(random() % 5);
    f.answered = random() % 5 != 0;
    f.bots = static_cast<int>(random() % 3);
    f.password = random() % 2 == 0;
    return RowOf(f);
  };
  RowFilter filter;
  filter.hidePassworded = true;
  for (int column = kNoSortColumn; column < kColumnCount; ++column) {
    for (const bool up : {true, false}) {
      SCOPED_TRACE(std::to_string(column) + (up ? " up" : " down"));
      ServerListModel model;
      ShownRows merged;
      merged.Arrange(model, {column, up}, filter);
      for (int batch = 0; batch < 12; ++batch) {
        batchNumber = batch;
        // The order arranged anew part way, as a click on a header does:
        // the letters met so far are ranked, and later ones are not.
        if (batch == 4) merged.Arrange(model, {column, up}, filter);
        std::vector<std::size_t> slots;
        // Out of sequence order, as replies arrive.
        const std::uint64_t first = model.ReserveSequences(20);
        for (int i = 0; i < 15; ++i) {
          ServerRow row = randomRow();
          row.sequence = first + random() % 20;
          if (model.Find(row.sequence)) continue;
          slots.push_back(model.Insert(row));
        }
        for (int i = 0; i < 4 && model.Size() > 0; ++i) {
          const std::size_t slot = random() % model.Size();
          if (model.Update(model.Row(slot).sequence, randomRow())) slots.push_back(slot);
        }
        // Servers that stop answering on the way.
        for (int i = 0; i < 2 && model.Size() > 0; ++i) {
          if (const auto slot = model.MarkSilent(model.Row(random() % model.Size()).sequence)) slots.push_back(*slot);
        }
        merged.Merge(model, slots);
      }
      ShownRows whole;
      whole.Arrange(model, {column, up}, filter);
      ASSERT_EQ(merged.Size(), whole.Size());
      // For texts, each neighbour pair as a plain comparison of the texts has it.
      if (IsColumn(column) && IsTextColumn(static_cast<Column>(column))) {
        for (std::size_t i = 1; i < whole.Size(); ++i) {
          const ServerRow& a = model.Row(whole.ModelIndex(i - 1));
          const ServerRow& b = model.Row(whole.ModelIndex(i));
          if (a.Answering() != b.Answering()) {
            EXPECT_TRUE(a.Answering());
            continue;
          }
          const auto text = [&](const ServerRow& row) {
            switch (static_cast<Column>(column)) {
              case Column::kType: return row.type.Text();
              case Column::kMap: return row.map;
              case Column::kGame: return row.description;
              case Column::kSystem: return row.system.Text();
              default: return row.name;
            }
          };
          const int c = CompareTextsForSort(text(a), text(b));
          EXPECT_TRUE(c == 0 ? a.sequence < b.sequence : (up ? c < 0 : c > 0))
              << "'" << text(a) << "' before '" << text(b) << "'";
        }
      }
      for (std::size_t i = 0; i < whole.Size(); ++i) {
        ASSERT_EQ(model.Row(merged.ModelIndex(i)).sequence, model.Row(whole.ModelIndex(i)).sequence) << i;
        EXPECT_EQ(merged.PositionOf(merged.ModelIndex(i)), i);
        EXPECT_EQ(merged.SequenceAt(i), model.Row(merged.ModelIndex(i)).sequence);
      }
    }
  }
}

// Keys that end exactly where the packed letters end, beside longer ones
// that begin the same: the shorter sorts first going up, last going down.
TEST(ShownRows, AKeyEndingWhereThePackingEndsSortsBeforeItsLongerNeighbours) {
  ServerListModel model;
  // Two letters met: two bits a letter, 96 letters packed.
  for (const std::size_t length : {95, 97, 96, 96}) {
    Fixture f;
    f.address = "10.0.0.1:" + std::to_string(length);
    f.name = std::string(length, 'a');
    model.Append(RowOf(f));
  }
  Fixture b;
  b.address = "10.0.0.2:1";
  b.name = "b";
  model.Append(RowOf(b));
  for (const bool up : {true, false}) {
    SCOPED_TRACE(up ? "up" : "down");
    ShownRows shown;
    shown.Arrange(model, {static_cast<int>(Column::kTitle), up}, {});
    std::vector<std::size_t> lengths;
    for (std::size_t i = 0; i < shown.Size(); ++i) lengths.push_back(model.Row(shown.ModelIndex(i)).name.size());
    EXPECT_EQ(lengths, up ? (std::vector<std::size_t>{95, 96, 96, 97, 1}) : (std::vector<std::size_t>{1, 97, 96, 96, 95}));
  }
}

TEST(ShownRows, CountText) {
  EXPECT_EQ(ShownCountText(1000, 1000), "Total Servers: 1000");
  EXPECT_EQ(ShownCountText(120, 1000), "Servers: 120 of 1000");
  EXPECT_EQ(ShownCountText(0, 0), "Total Servers: 0");
}

}  // namespace
