// The main window's two list operations, measured through the window itself
// (the virtual list, the batches handed to the UI thread) against
// tarnwick-master and tarnwick-sim: "Get new list" until "Total Servers: N"
// shows, and "Refresh List" until its last query has ended. Each is run three
// times; the median is set against the floor the queries allow (the paced
// sends plus one time-out for the last of them). Meanwhile a 10 ms timer on
// the UI thread shows how long the thread was ever busy at one stretch.
// Then "Get new list" again with the list source "Steam master", a fake
// Steam master paging the same addresses, and its median set against the
// Tarnwick master's.
//
// bench-app-list [--servers N | --count N] [--silent K] [--runs R] [--rate Q] [--sort title]
//                [--source tarnwick|steam|both]
//
// Past 16,000 servers the simulated ones are spread over several simulators
// on 127.0.0.2, 127.0.0.3, ... (one socket each, within a process's open
// file limit), and K defaults to a tenth of N. --rate sets the window's
// queries per second; --sort title sorts the list by Title before each run,
// so every batch is merged into a sorted list. The window's resident memory
// at the end, and its peak, are printed last.
//
// It needs a display; without one it runs itself again under a private Xvfb.
#include <unistd.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/init.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/main_dlg.h"
#include "app/server_list.h"
#include "bench/bench_app_support.h"
#include "platform/message_box.h"
#include "platform/text.h"
#include "query/scan_engine.h"
#include "query/server_query.h"
#include "settings/settings_store.h"
#include "settings/steam_settings.h"
#include "support/fake_steam_master.h"
#include "tools/tarnwick-master/master_process.h"
#include "tools/tarnwick-sim/sim_process.h"

namespace {

using bench_app::Clock;
using bench_app::Milliseconds;
using bench_app::PumpUntil;
using bench_app::Seconds;
using namespace std::chrono_literals;

int Fail(const std::string& why) {
  std::fprintf(stderr, "bench-app-list: %s\n", why.c_str());
  return 1;
}

struct Options {
  int servers = 1000;
  int silent = -1;  // a tenth of the servers
  int runs = 3;
  double rate = 0;  // 0: the window's default
  bool sortByTitle = false;
  bool tarnwick = true;
  bool steam = true;
};

// The longest gap between two ticks of a 10 ms timer, less the 10 ms: how
// long the UI thread was busy with something else at one stretch.
class LatenessProbe {
 public:
  LatenessProbe() {
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      const auto now = Clock::now();
      worst_ = std::max(worst_, now - last_);
      last_ = now;
    });
  }
  void Start() {
    worst_ = Clock::duration::zero();
    last_ = Clock::now();
    timer_.Start(10);
  }
  double StopWorstLatenessMs() {
    timer_.Stop();
    return std::max(0.0, Milliseconds(worst_) - 10.0);
  }

 private:
  wxTimer timer_;
  Clock::time_point last_;
  Clock::duration worst_{};
};

struct Memory {
  double residentMb = 0;
  double peakMb = 0;
};

// This process's resident memory now and at its peak, from /proc.
Memory ReadMemory() {
  Memory memory;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    const auto kb = [&] { return std::atof(line.c_str() + line.find(':') + 1) / 1024.0; };
    if (line.rfind("VmRSS:", 0) == 0) memory.residentMb = kb();
    if (line.rfind("VmHWM:", 0) == 0) memory.peakMb = kb();
  }
  return memory;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Download {
  double seconds = 0;
  double lateMs = 0;
  long rows = 0;
};

// "Get new list": from the command until the count shows, then until the
// button is back. Empty on success, else why not.
std::string GetNewList(MainDlg& dlg, const std::string& expectedCount, LatenessProbe& probe, Download& out) {
  dlg.ServerCountLabel->SetLabelText("");
  probe.Start();
  const auto start = Clock::now();
  wxCommandEvent getNewList(wxEVT_BUTTON, 1010);
  dlg.GetEventHandler()->ProcessEvent(getNewList);
  if (!PumpUntil([&] { return platform::FromWx(dlg.ServerCountLabel->GetLabelText()) == expectedCount; }, 120s)) {
    return "the download did not end; the label reads " + platform::FromWx(dlg.ServerCountLabel->GetLabelText());
  }
  out.seconds = Seconds(Clock::now() - start);
  out.lateMs = probe.StopWorstLatenessMs();
  out.rows = dlg.ServerList->GetItemCount();
  if (!PumpUntil([&] { return dlg.GetNewListButton->IsEnabled(); }, 10s)) return "no list button";
  return "";
}

int Measure(const Options& options) {
  char folder[] = "/tmp/bench-app-list.XXXXXX";
  if (mkdtemp(folder) == nullptr) return Fail("no temporary folder");
  const std::string work = folder;
  // Its own settings: a game path, so no options question comes up.
  setenv("XDG_CONFIG_HOME", work.c_str(), 1);
  {
    const std::string settings = work + "/tarnwick";
    std::filesystem::create_directories(settings);
    std::ofstream reg(settings + "/registry.reg");
    reg << "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Tarnwick]\n\"Version\"=\"1\"\n"
           "\"GamePath\"=\"/nonexistent/launcher\"\n";
  }
  platform::SetMessageBoxHandler([](const platform::MessageBoxRequest& request) {
    std::fprintf(stderr, "box: %s\n", request.text.c_str());
    return platform::BoxResult::Ok;
  });

  // One simulator per 16,000 servers, each on a loopback address of its own.
  constexpr int kServersPerSimulator = 16000;
  const int simulators = (options.servers + kServersPerSimulator - 1) / kServersPerSimulator;
  std::vector<std::unique_ptr<SimProcess>> sims;
  std::vector<SimProcess::Server> servers;
  for (int i = 0; i < simulators; ++i) {
    const int count = options.servers / simulators + (i < options.servers % simulators ? 1 : 0);
    const int dead = options.silent / simulators + (i < options.silent % simulators ? 1 : 0);
    std::vector<std::string> args = {"--count", std::to_string(count), "--base-port", "0", "--dead",
                                     std::to_string(dead)};
    if (simulators > 1) {
      args.push_back("--bind");
      args.push_back("127.0.0." + std::to_string(2 + i));
    }
    sims.push_back(std::make_unique<SimProcess>());
    if (!sims.back()->Start(TARNWICK_SIM_BIN, args, 60s)) return Fail("tarnwick-sim: " + sims.back()->Error());
    servers.insert(servers.end(), sims.back()->Servers().begin(), sims.back()->Servers().end());
  }

  const int silent = static_cast<int>(std::count_if(servers.begin(), servers.end(),
                                                    [](const SimProcess::Server& s) { return s.answers == "-"; }));
  const double timeoutMs = static_cast<double>(kQueryTimeout.count());
  const double rate = options.rate > 0 ? options.rate : ScanOptions().queriesPerSecond;
  const double floorS = static_cast<double>(servers.size()) / rate + timeoutMs / 1000.0;
  const std::string expectedCount = "Total Servers: " + std::to_string(servers.size() - silent);
  LatenessProbe probe;
  std::printf("%zu listed servers on %d simulators, %d silent; query time-out %.0f ms, %.0f queries per second: "
              "floor %.2f s%s\n",
              servers.size(), simulators, silent, timeoutMs, rate, floorS,
              options.sortByTitle ? "; the list sorted by Title" : "");

  const auto report = [&](const char* what, const std::vector<double>& times, const std::vector<double>& late,
                          long rows) {
    const double median = Median(times);
    std::printf("%-9s median %5.2f s of %d runs (min %.2f, max %.2f)  rows %ld  %.2fx the floor  "
                "UI thread busy at most %.1f ms at a stretch (worst run)\n",
                what, median, options.runs, *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()), rows, median / floorS,
                *std::max_element(late.begin(), late.end()));
  };

  std::vector<double> downloads;
  MasterProcess master;
  if (options.tarnwick) {
    const std::string seed = work + "/seed.txt";
    {
      std::ofstream out(seed);
      for (const SimProcess::Server& server : servers) out << server.address << ":" << server.port << "\n";
    }
    if (!master.Start(TARNWICK_MASTER_BIN,
                      {"--port", "0", "--bind", "127.0.0.1", "--db", work + "/master.db", "--seed", seed})) {
      return Fail("tarnwick-master: " + master.Error());
    }

    MainWindowOptions windowOptions;
    windowOptions.master = MasterEndpoint{"127.0.0.1", master.Port()};
    windowOptions.splashCloseDelay = 10ms;
    windowOptions.workerStopWait = 3000ms;
    if (options.rate > 0) windowOptions.queriesPerSecond = options.rate;
    auto dlg = std::make_unique<MainDlg>(windowOptions);
    if (!dlg->Initialise()) return Fail("no connection to tarnwick-master");
    dlg->Show();
    if (options.sortByTitle) dlg->ServerList->SetSort(SortOrder{static_cast<int>(Column::kTitle), true});

    // The same timer with nothing to do: what the machine itself adds.
    probe.Start();
    PumpUntil([] { return false; }, 2s);
    const double idleLateMs = probe.StopWorstLatenessMs();
    const Memory empty = ReadMemory();
    std::printf("memory    resident with the window up and no list %.1f MB\n", empty.residentMb);
    std::vector<double> refreshes, downloadLate, refreshLate, walks, walkLate;
    long walkedRows = 0;
    long downloadedRows = 0;
    long rewritten = 0;
    for (int run = 0; run < options.runs; ++run) {
      Download download;
      const std::string failed = GetNewList(*dlg, expectedCount, probe, download);
      if (!failed.empty()) return Fail(failed);
      downloads.push_back(download.seconds);
      downloadLate.push_back(download.lateMs);
      downloadedRows = download.rows;

      // "Refresh List" over every listed server, the silent ones included.
      ServerListModel& model = dlg->ServerList->Model();
      model.Clear();
      for (const SimProcess::Server& server : servers) {
        if (std::optional<ServerRow> row = SilentRow(server.address, server.port, "", RowSource::kDownload)) {
          row->answered = true;
          model.Append(std::move(*row));
        }
      }
      dlg->ServerList->ShowModel();
      probe.Start();
      const auto refreshStart = Clock::now();
      if (!dlg->RefreshAllRows()) return Fail("the refresh did not start");
      if (!PumpUntil([&] { return !dlg->ListQueriesRunning(); }, 120s)) return Fail("the refresh did not end");
      refreshes.push_back(Seconds(Clock::now() - refreshStart));
      refreshLate.push_back(probe.StopWorstLatenessMs());
      rewritten = 0;
      for (std::size_t row = 0; row < model.Size(); ++row) {
        if (!model.Row(row).name.empty()) ++rewritten;
      }

      // The same refresh while the user walks down the list, one row every
      // 100 ms: each selection also sets the details pane watching.
      ServerListView& list = *dlg->ServerList;
      long next = 0;
      wxTimer walker;
      walker.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (list.GetItemCount() == 0) return;
        for (long item = list.GetFirstSelected(); item != -1; item = list.GetNextSelected(item)) list.Select(item, false);
        list.Select(next % list.GetItemCount());
        ++next;
      });
      probe.Start();
      walker.Start(100);
      const auto walkStart = Clock::now();
      if (!dlg->RefreshAllRows()) return Fail("the refresh while selecting did not start");
      if (!PumpUntil([&] { return !dlg->ListQueriesRunning(); }, 120s)) return Fail("the refresh did not end");
      walker.Stop();
      walks.push_back(Seconds(Clock::now() - walkStart));
      walkLate.push_back(probe.StopWorstLatenessMs());
      walkedRows = next;
    }

    report("download", downloads, downloadLate, downloadedRows);
    report("refresh", refreshes, refreshLate, rewritten);
    report("selecting", walks, walkLate, rewritten);
    std::printf("selecting %ld rows selected one after another every 100 ms during the last refresh; "
                "goal: UI thread busy at most 50 ms\n",
                walkedRows);
    std::printf("idle      the same timer with nothing running: late by at most %.1f ms\n", idleLateMs);
    std::printf("listed    %ld of %zu live servers in the last download (%s)\n", downloadedRows,
                servers.size() - static_cast<std::size_t>(silent),
                downloadedRows == static_cast<long>(servers.size()) - silent ? "every one" : "NOT every one");
    // One main window at a time: the status line belongs to the window the program has.
    dlg.reset();
  }

  if (options.steam) {
    // The same servers, every one listed, the silent ones too, in the simulator's order.
    std::vector<SteamAddress> addresses;
    for (const SimProcess::Server& server : servers) {
      SteamAddress address;
      if (!ParseSteamAddress(server.address + ":" + std::to_string(server.port), address)) {
        return Fail("not an address for the Steam master: " + server.address);
      }
      addresses.push_back(address);
    }
    FakeSteamMaster steam(addresses);
    // Each page holds up to 231 records and the last one ends with 0.0.0.0:0.
    const int pagesPerRun = static_cast<int>(addresses.size() / kSteamRecordsPerReply) + 1;
    const int requests = pagesPerRun * options.runs;
    WriteStringSetting("ListSource", kListSourceSteam);
    WriteStringSetting("SteamMaster", steam.Endpoint().c_str());
    // The window keeps its request log across downloads: past the default
    // limit, later runs would wait for the minute to pass, not for the master.
    if (requests > kDefaultSteamRequestsPerMinute) {
      WriteDwordSetting("SteamRequestsPerMinute", kMostSteamRequestsPerMinute);
      std::printf("steam     %d requests in %d runs (%d pages each): SteamRequestsPerMinute set to %d for the "
                  "bench, as the default %d would pace the runs%s\n",
                  requests, options.runs, pagesPerRun, kMostSteamRequestsPerMinute, kDefaultSteamRequestsPerMinute,
                  requests > kMostSteamRequestsPerMinute ? "; even so some runs wait for the limit" : "");
    } else {
      std::printf("steam     %d requests in %d runs (%d pages each): within the default SteamRequestsPerMinute %d, "
                  "no run waits for it\n",
                  requests, options.runs, pagesPerRun, ReadSteamRequestsPerMinute());
    }

    MainWindowOptions windowOptions;
    // Never asked with this source; should it be, the question stays on this machine.
    windowOptions.master.host = "127.0.0.1";
    windowOptions.splashCloseDelay = 10ms;
    windowOptions.workerStopWait = 3000ms;
    if (options.rate > 0) windowOptions.queriesPerSecond = options.rate;
    auto dlg = std::make_unique<MainDlg>(windowOptions);
    if (!dlg->Initialise()) return Fail("the Steam master window did not start");
    if (options.sortByTitle) dlg->ServerList->SetSort(SortOrder{static_cast<int>(Column::kTitle), true});
    if (dlg->Source() != ListSource::kSteamMaster) return Fail("the window did not take the Steam master as its source");
    dlg->Show();
    // Settle as the first window did before its first run.
    PumpUntil([] { return false; }, 2s);

    std::vector<double> steamDownloads, steamLate;
    long steamRows = 0;
    for (int run = 0; run < options.runs; ++run) {
      Download download;
      const std::string failed = GetNewList(*dlg, expectedCount, probe, download);
      if (!failed.empty()) return Fail("Steam master: " + failed);
      steamDownloads.push_back(download.seconds);
      steamLate.push_back(download.lateMs);
      steamRows = download.rows;
    }
    if (steam.RequestCount() != requests) {
      std::printf("steam     note: the fake Steam master saw %d requests, not %d\n", steam.RequestCount(), requests);
    }
    report("steam", steamDownloads, steamLate, steamRows);
    if (options.tarnwick) {
      const double steamMedian = Median(steamDownloads);
      const double tarnwickMedian = Median(downloads);
      std::printf("steam/tarnwick  Get new list until the count shows: Steam master %.2f s, Tarnwick master %.2f s: "
                  "%.2fx  (floor %.2f s: %.2fx and %.2fx the floor)\n",
                  steamMedian, tarnwickMedian, steamMedian / tarnwickMedian, floorS, steamMedian / floorS,
                  tarnwickMedian / floorS);
    }
    dlg.reset();
  }

  const Memory memory = ReadMemory();
  std::printf("memory    resident at the end %.1f MB, at its peak %.1f MB (this process: the window and its "
              "scans; the simulators and the master run apart)\n",
              memory.residentMb, memory.peakMb);
  std::error_code ignored;
  std::filesystem::remove_all(work, ignored);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--servers" || flag == "--count") {
      options.servers = std::atoi(argv[i + 1]);
    } else if (flag == "--rate") {
      options.rate = std::atof(argv[i + 1]);
    } else if (flag == "--sort" && value == "title") {
      options.sortByTitle = true;
    } else if (flag == "--silent") {
      options.silent = std::atoi(argv[i + 1]);
    } else if (flag == "--runs") {
      options.runs = std::atoi(argv[i + 1]);
    } else if (flag == "--source" && (value == "tarnwick" || value == "steam" || value == "both")) {
      options.tarnwick = value != "steam";
      options.steam = value != "tarnwick";
    } else {
      std::fprintf(stderr,
                   "usage: bench-app-list [--servers N | --count N] [--silent K] [--runs R] [--rate Q] "
                   "[--sort title] [--source tarnwick|steam|both]\n");
      return 2;
    }
  }
  if (options.silent < 0) options.silent = options.servers / 10;
  if (options.servers < 1 || options.silent > options.servers || options.runs < 1 || options.rate < 0) {
    std::fprintf(stderr, "bench-app-list: need 1 or more servers and at most as many silent ones\n");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  return bench_app::RunOnDisplay(argc, argv, TARNWICK_WITH_DISPLAY, [&] { return Measure(options); });
}
