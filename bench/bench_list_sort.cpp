// Sorting and filtering the server list's typed rows as the window does on a
// header click or a keystroke in the filter field, and merging one batch of
// query results into the shown order as the window does while a list
// fills: 100,000 rows, every column both ways. Prints the median of 7 runs
// of each and its share of the 50 ms the UI thread may be busy at a stretch.
//
// bench-list-sort [--rows N] [--batch B]
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/shown_rows.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kBudgetMs = 50.0;

ServerRow RandomRow(std::mt19937& random) {
  const char* words[] = {"Ravenholm", "kleiner", "Citadel", "Échelon", "nova prospekt", "Highway", "lambda",
                         "Overwatch", "white forest", "Striders"};
  const char* maps[] = {"dm_lockdown", "dm_overwatch", "dm_runoff", "dm_steamlab", "dm_underpass", "DM_Resistance"};
  const char* systems[] = {"Linux", "Windows", ""};
  const std::string dotted = std::to_string(1 + random() % 223) + "." + std::to_string(random() % 256) + "." +
                             std::to_string(random() % 256) + "." + std::to_string(random() % 256);
  const std::string name =
      std::string(words[random() % 10]) + " " + std::to_string(random() % 1000) + " " + words[random() % 10];
  ServerRow row = *SilentRow(dotted, 27015 + static_cast<int>(random() % 20), name, RowSource::kDownload);
  // One row in twenty is a favourite that never answered.
  if (random() % 20 == 0) return row;
  row.answered = true;
  row.maxPlayers = 8 << (random() % 3);
  row.players = static_cast<int>(random() % static_cast<unsigned>(row.maxPlayers + 1));
  row.bots = static_cast<int>(random() % 3);
  row.map = maps[random() % 6];
  row.type = random() % 4 == 0 ? "Listen" : "Dedicated";
  row.description = random() % 2 == 0 ? "Half-Life 2 Deathmatch" : "Half-Life 2";
  row.system = systems[random() % 3];
  row.password = random() % 10 == 0;
  row.vac = random() % 2 == 0;
  row.gamePort = random() % 4 == 0 ? 27016 : 0;
  row.pingMs = static_cast<int>(random() % 400);
  row.lastAnswered = 1765000000 + static_cast<std::time_t>(random() % 86400);
  return row;
}

ServerListModel MakeRows(int count, std::mt19937& random) {
  ServerListModel model;
  for (int i = 0; i < count; ++i) model.Append(RandomRow(random));
  return model;
}

template <typename Run>
double MedianMs(Run run) {
  std::vector<double> times;
  for (int i = 0; i < 7; ++i) {
    const auto start = Clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void Print(const std::string& what, double ms) {
  std::printf("%-28s %8.2f ms  %6.1f%% of the budget\n", what.c_str(), ms, 100.0 * ms / kBudgetMs);
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 100000;
  int batch = 2500;  // 50,000 answers a second, one 50 ms batch
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--rows") rows = std::atoi(argv[i + 1]);
    if (flag == "--batch") batch = std::atoi(argv[i + 1]);
  }
  if (rows < 1 || batch < 1 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: bench-list-sort [--rows N] [--batch B]\n");
    return 2;
  }
  // As the program runs: in a UTF-8 locale.
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) std::setlocale(LC_ALL, "");
  std::mt19937 random(20261217);
  const ServerListModel model = MakeRows(rows, random);
  std::printf("%d typed rows; median of 7 runs each, against the UI thread's %.0f ms\n", rows, kBudgetMs);
  ShownRows shown;
  double worst = MedianMs([&] { shown.Arrange(model, SortOrder{}, RowFilter{}); });
  Print("record order", worst);
  std::string slowest = "record order";
  for (int column = 0; column < kColumnCount; ++column) {
    for (const bool ascending : {true, false}) {
      const double ms = MedianMs([&] { shown.Arrange(model, SortOrder{column, ascending}, RowFilter{}); });
      const std::string what = std::string(ColumnTitle(static_cast<Column>(column))) + (ascending ? " up" : " down");
      Print(what, ms);
      if (ms > worst) {
        worst = ms;
        slowest = what;
      }
    }
  }
  RowFilter filter;
  filter.text = "raven";
  filter.hideEmpty = true;
  filter.maxPing = 200;
  const double filtered = MedianMs([&] { shown.Arrange(model, SortOrder{2, true}, filter); });
  Print("filter + Title up", filtered);

  // One batch of new rows into the list sorted by Title, as it fills.
  std::vector<double> merges;
  for (int run = 0; run < 7; ++run) {
    ServerListModel filling = model;
    ShownRows order;
    order.Arrange(filling, SortOrder{2, true}, RowFilter{});
    std::vector<std::size_t> slots;
    for (int i = 0; i < batch; ++i) slots.push_back(filling.Append(RandomRow(random)));
    const auto start = Clock::now();
    order.Merge(filling, slots);
    merges.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(merges.begin(), merges.end());
  Print("merge " + std::to_string(batch) + " rows, Title up", merges[3]);
  std::printf("slowest full sort: %s, %.2f ms (%.2fx the budget); a batch's merge %.2f ms (%.2fx)\n",
              slowest.c_str(), worst, worst / kBudgetMs, merges[3], merges[3] / kBudgetMs);
  return 0;
}
