// The details pane's first players, measured through the pane itself (its
// timer, the worker, the hand-off to the UI thread): a fake game server on
// loopback holds each reply for a known round trip, the pane is pointed at
// it, and the time from the selection settling (the first query's start) to
// the players on the screen is set against 2 round trips + 50 ms, what a
// challenge exchange and a busy UI thread allow. Each round trip is run
// several times; the median and the worst run are printed.
//
// bench-details-pane [--runs R] [--rtt MS[,MS...]]
//
// It needs a display; without one it runs itself again under a private Xvfb.
#include <wx/frame.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/details_pane.h"
#include "bench/bench_app_support.h"
#include "support/udp_fake_server.h"

namespace {

using bench_app::Clock;
using bench_app::Milliseconds;
using bench_app::PumpUntil;
using namespace std::chrono_literals;

struct Options {
  int runs = 5;
  std::vector<int> rttsMs{0, 20, 50, 100};
};

int Fail(const std::string& why) {
  std::fprintf(stderr, "bench-details-pane: %s\n", why.c_str());
  return 1;
}

ServerDescription Server() {
  ServerDescription server;
  server.name = "Bench";
  for (int i = 0; i < 24; ++i) {
    server.players.push_back({static_cast<std::uint8_t>(i), "player" + std::to_string(i), i * 3, 60.0f * i});
  }
  for (int i = 0; i < 40; ++i) server.rules.push_back({"rule" + std::to_string(i), std::to_string(i)});
  return server;
}

int Measure(const Options& options) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "bench-details-pane");
  auto* pane = new DetailsPane(frame, 60000);
  frame->SetClientSize(640, 240);
  frame->Show();
  std::optional<Clock::time_point> shownAt;
  pane->onPlayersShown = [&] {
    if (!shownAt) shownAt = Clock::now();
  };

  std::printf("%8s %6s %12s %12s %12s %8s\n", "rtt_ms", "runs", "median_ms", "worst_ms", "budget_ms", "ratio");
  int status = 0;
  for (int rttMs : options.rttsMs) {
    const auto rtt = std::chrono::milliseconds(rttMs);
    const auto budget = 2 * rtt + 50ms;
    std::vector<double> times;
    for (int run = 0; run < options.runs; ++run) {
      // A fresh server each run, so that no reply of the run before is in flight.
      UdpFakeServer fake(Server());
      fake.SetDelay(rtt);
      pane->Watch(std::nullopt);
      shownAt.reset();
      pane->Watch(ServerEndpoint{fake.Address(), fake.Port()});
      if (!PumpUntil([&] { return shownAt.has_value(); }, 10000ms)) {
        status = Fail("no players shown for a round trip of " + std::to_string(rttMs) + " ms");
        break;
      }
      times.push_back(Milliseconds(*shownAt - *pane->Watcher().SettledAt()));
      // Let the rules come before the next run, so its query is the only one.
      PumpUntil([&] { return !pane->Watcher().QueryRunning(); }, 10000ms);
    }
    if (times.empty()) continue;
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const double budgetMs = Milliseconds(budget);
    std::printf("%8d %6zu %12.1f %12.1f %12.1f %8.2f\n", rttMs, times.size(), median, times.back(), budgetMs,
                median / budgetMs);
    std::fflush(stdout);
  }
  pane->Stop();
  frame->Destroy();
  PumpUntil([] { return false; }, 50ms);
  return status;
}

std::vector<int> ParseList(const std::string& text) {
  std::vector<int> values;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) values.push_back(std::atoi(item.c_str()));
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--runs") {
      options.runs = std::atoi(argv[i + 1]);
    } else if (flag == "--rtt") {
      options.rttsMs = ParseList(argv[i + 1]);
    } else {
      std::fprintf(stderr, "usage: bench-details-pane [--runs R] [--rtt MS[,MS...]]\n");
      return 2;
    }
  }
  if (argc % 2 == 0 || options.runs < 1 || options.rttsMs.empty() ||
      std::any_of(options.rttsMs.begin(), options.rttsMs.end(), [](int ms) { return ms < 0 || ms > 5000; })) {
    std::fprintf(stderr, "usage: bench-details-pane [--runs R] [--rtt MS[,MS...]] (round trips 0 to 5000 ms)\n");
    return 2;
  }
  return bench_app::RunOnDisplay(argc, argv, TARNWICK_WITH_DISPLAY, [&] { return Measure(options); });
}
