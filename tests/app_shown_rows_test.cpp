// The list's sort and filter over the model's rows, without a window.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "app/shown_rows.h"

namespace {

struct Fixture {
  std::string address;
  std::string name;
  std::string players;
  std::string map;
  std::string ping;
  std::string type = "Dedicated";
};

// Record order: the order of this table.
const Fixture kRows[] = {
    {"10.0.0.2:27015", "bravo", "3/16", "dm_lockdown", "40"},
    {"10.0.0.10:27015", "Alpha", "0/16", "dm_overwatch", "12", "Listen"},
    {"10.0.0.2:9", "charlie", "16/16", "dm_lockdown", "7"},
    {"9.255.0.1:27015", "", "3/8", "dm_runoff", "40"},
    {"10.0.0.3:27015", "Échelon", "3/16", "de_dust", ""},  // never answered a refresh: no ping
    {"10.0.0.4:27015", "alpha", "5/32", "DM_Lockdown", "3"},
};

ServerListModel Model() {
  ServerListModel model;
  for (const Fixture& f : kRows) model.Append(RowTexts{f.type, f.address, f.name, f.players, f.map, f.ping});
  return model;
}

std::vector<std::string> Shown(const ServerListModel& model, const ShownRows& shown) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < shown.Size(); ++i) names.push_back(model.Row(shown.ModelIndex(i)).texts[2]);
  return names;
}

TEST(ShownRows, SortsByEachColumnBothWays) {
  struct Case {
    const char* name;
    SortOrder sort;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"no sort: record order", {}, {"bravo", "Alpha", "charlie", "", "Échelon", "alpha"}},
      // Letter case ignored; ties ("Alpha", "alpha") keep record order both ways.
      {"title up", {2, true}, {"", "Alpha", "alpha", "bravo", "charlie", "Échelon"}},
      {"title down", {2, false}, {"Échelon", "charlie", "bravo", "Alpha", "alpha", ""}},
      // Players by count, then by the maximum.
      {"players up", {3, true}, {"Alpha", "", "bravo", "Échelon", "alpha", "charlie"}},
      {"players down", {3, false}, {"charlie", "alpha", "bravo", "Échelon", "", "Alpha"}},
      // Numerically, and a row without a ping last whichever way.
      {"ping up", {5, true}, {"alpha", "charlie", "Alpha", "bravo", "", "Échelon"}},
      {"ping down", {5, false}, {"bravo", "", "Alpha", "charlie", "alpha", "Échelon"}},
      // By address as a number (9.x before 10.x, 10.0.0.2 before 10.0.0.10), then port.
      {"address up", {1, true}, {"", "charlie", "bravo", "Échelon", "alpha", "Alpha"}},
      {"address down", {1, false}, {"Alpha", "alpha", "Échelon", "bravo", "charlie", ""}},
      {"map up", {4, true}, {"Échelon", "bravo", "charlie", "alpha", "Alpha", ""}},
      {"type up", {0, true}, {"bravo", "charlie", "", "Échelon", "alpha", "Alpha"}},
  };
  const ServerListModel model = Model();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShownRows shown;
    shown.Arrange(model, c.sort, {}, {});
    EXPECT_EQ(Shown(model, shown), c.order);
  }
}

// Letter case beyond ASCII follows the locale's character classes; the
// program runs in the user's locale (GTK sets it), the tests in a UTF-8 one.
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
  RowFilter all;
  all.text = "a";
  all.hideEmpty = true;
  all.hideFull = true;
  all.maxPing = 40;
  const Case cases[] = {
      {"nothing", {}, {"bravo", "Alpha", "charlie", "", "Échelon", "alpha"}},
      {"text in the map", text, {"bravo", "charlie", "alpha"}},
      {"text beyond ASCII", accented, {"Échelon"}},
      {"hide empty", empty, {"bravo", "charlie", "", "Échelon", "alpha"}},
      {"hide full", full, {"bravo", "Alpha", "", "Échelon", "alpha"}},
      {"max ping", ping, {"Alpha", "charlie", "alpha"}},
      {"favourites only", favourites, {"charlie", "Échelon"}},
      {"all at once", all, {"bravo", "alpha"}},
  };
  const ServerListModel model = Model();
  const FavouriteKeys favouriteKeys{"10.0.0.2:9", "10.0.0.3:27015", "10.9.9.9:1"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.filter.HidesAnything(), std::string(c.name) != "nothing");
    ShownRows shown;
    shown.Arrange(model, {}, c.filter, favouriteKeys);
    EXPECT_EQ(Shown(model, shown), c.shown);
    EXPECT_EQ(model.Size(), std::size(kRows));
  }
}

TEST(ShownRows, PositionsMapBackToTheModel) {
  const ServerListModel model = Model();
  ShownRows shown;
  RowFilter filter;
  filter.hideFull = true;
  shown.Arrange(model, {5, true}, filter, {});
  ASSERT_EQ(shown.Size(), 5u);
  for (std::size_t i = 0; i < shown.Size(); ++i) EXPECT_EQ(shown.PositionOf(shown.ModelIndex(i)), i);
  EXPECT_FALSE(shown.PositionOf(2).has_value());  // charlie is full
}

TEST(ShownRows, CountText) {
  EXPECT_EQ(ShownCountText(1000, 1000), "Total Servers: 1000");
  EXPECT_EQ(ShownCountText(120, 1000), "Servers: 120 of 1000");
  EXPECT_EQ(ShownCountText(0, 0), "Total Servers: 0");
}

TEST(ShownRows, RowFactsReadWhatTheCellsHold) {
  struct Case {
    RowTexts texts;
    std::optional<int> players, maxPlayers, ping;
    bool dotted;
    int port;
  };
  const Case cases[] = {
      {{"", "1.2.3.4:27015", "", "3/24", "", "12"}, 3, 24, 12, true, 27015},
      {{"", "", "", "", "", ""}, std::nullopt, std::nullopt, std::nullopt, false, 0},
      {{"", "host:80", "", "x/24", "", "1e3"}, std::nullopt, 24, std::nullopt, false, 80},
      {{"", "1.2.3.4:99999999999", "", "3/", "", "-1"}, 3, std::nullopt, -1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texts[1] + " " + c.texts[3]);
    const RowFacts facts = ReadRowFacts(c.texts);
    EXPECT_EQ(facts.players, c.players);
    EXPECT_EQ(facts.maxPlayers, c.maxPlayers);
    EXPECT_EQ(facts.ping, c.ping);
    EXPECT_EQ(facts.address.has_value(), c.dotted);
    EXPECT_EQ(facts.port, c.port);
  }
}

}  // namespace
