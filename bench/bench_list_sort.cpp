// Sorting and filtering the server list's rows as the window does on a
// header click or a keystroke in the filter field: 10,000 rows, every
// column both ways, and a filter. Prints the median of 7 runs of each and
// its share of the 50 ms the UI thread may be busy at a stretch.
//
// bench-list-sort [--rows N]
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

ServerListModel MakeRows(int count) {
  std::mt19937 random(20261217);
  const char* words[] = {"Ravenholm", "kleiner", "Citadel", "Échelon", "nova prospekt", "Highway", "lambda",
                         "Overwatch", "white forest", "Striders"};
  const char* maps[] = {"dm_lockdown", "dm_overwatch", "dm_runoff", "dm_steamlab", "dm_underpass", "DM_Resistance"};
  ServerListModel model;
  for (int i = 0; i < count; ++i) {
    const int max = 8 << (random() % 3);
    const std::string name = std::string(words[random() % 10]) + " " + std::to_string(random() % 1000) + " " +
                             words[random() % 10];
    const std::string address = std::to_string(1 + random() % 223) + "." + std::to_string(random() % 256) + "." +
                                std::to_string(random() % 256) + "." + std::to_string(random() % 256) + ":" +
                                std::to_string(27015 + random() % 20);
    // One row in twenty never answered a refresh: no players, no ping.
    const bool silent = random() % 20 == 0;
    model.Append(RowTexts{random() % 4 == 0 ? "Listen" : "Dedicated", address, name,
                          silent ? "" : std::to_string(random() % (max + 1)) + "/" + std::to_string(max),
                          maps[random() % 6], silent ? "" : std::to_string(random() % 400)});
  }
  return model;
}

double MedianMs(const ServerListModel& model, const SortOrder& sort, const RowFilter& filter) {
  std::vector<double> times;
  ShownRows shown;
  for (int run = 0; run < 7; ++run) {
    const auto start = Clock::now();
    shown.Arrange(model, sort, filter, {});
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 10000;
  if (argc == 3 && std::string(argv[1]) == "--rows") rows = std::atoi(argv[2]);
  if (rows < 1) {
    std::fprintf(stderr, "usage: bench-list-sort [--rows N]\n");
    return 2;
  }
  // As the program runs: in the user's locale, here a UTF-8 one.
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) std::setlocale(LC_ALL, "");
  const ServerListModel model = MakeRows(rows);
  const char* names[] = {"Type", "Address", "Title", "Players", "Map", "Ping"};
  std::printf("%d rows; median of 7 arrangements each, against the UI thread's %.0f ms\n", rows, kBudgetMs);
  double worst = MedianMs(model, SortOrder{}, RowFilter{});
  std::printf("%-22s %7.2f ms  %5.1f%% of the budget\n", "record order", worst, 100.0 * worst / kBudgetMs);
  for (int column = 0; column < kServerListColumns; ++column) {
    for (const bool ascending : {true, false}) {
      const double ms = MedianMs(model, SortOrder{column, ascending}, RowFilter{});
      worst = std::max(worst, ms);
      const std::string what = std::string(names[column]) + (ascending ? " up" : " down");
      std::printf("%-22s %7.2f ms  %5.1f%% of the budget\n", what.c_str(), ms, 100.0 * ms / kBudgetMs);
    }
  }
  RowFilter filter;
  filter.text = "raven";
  filter.hideEmpty = true;
  filter.maxPing = 200;
  const double filtered = MedianMs(model, SortOrder{2, true}, filter);
  worst = std::max(worst, filtered);
  std::printf("%-22s %7.2f ms  %5.1f%% of the budget\n", "filter + Title up", filtered, 100.0 * filtered / kBudgetMs);
  std::printf("slowest: %.2f ms, %.2fx the budget\n", worst, worst / kBudgetMs);
  return 0;
}
