// The main window's two slow list operations, measured through the window
// itself (wx's list, the hand-offs to the UI thread) against tarnwick-master
// and tarnwick-sim: "Get new list", which queries one record at a time on
// its worker, and "Refresh List", which queries every row on the UI thread.
// Each prints its time, the time per server and how much of it the silent
// servers' time-outs take.
//
// bench-app-list [--servers N] [--silent K]
//
// It needs a display; without one it runs itself again under a private Xvfb.
#include <unistd.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/init.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/stattext.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/main_dlg.h"
#include "app/server_list.h"
#include "platform/message_box.h"
#include "platform/text.h"
#include "query/server_query.h"
#include "tools/tarnwick-master/master_process.h"
#include "tools/tarnwick-sim/sim_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class BenchApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

// Handles events until done() or the limit; false on the limit.
template <typename Done>
bool PumpUntil(Done done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    wxTheApp->Yield(true);
    wxTheApp->ProcessPendingEvents();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "bench-app-list: %s\n", why.c_str());
  return 1;
}

struct Options {
  int servers = 100;
  int silent = 10;
};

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

  SimProcess sim;
  if (!sim.Start(TARNWICK_SIM_BIN, {"--count", std::to_string(options.servers), "--base-port", "0", "--dead",
                                    std::to_string(options.silent)})) {
    return Fail("tarnwick-sim: " + sim.Error());
  }
  const std::string seed = work + "/seed.txt";
  {
    std::ofstream out(seed);
    for (const SimProcess::Server& server : sim.Servers()) out << server.address << ":" << server.port << "\n";
  }
  MasterProcess master;
  if (!master.Start(TARNWICK_MASTER_BIN,
                    {"--port", "0", "--bind", "127.0.0.1", "--db", work + "/master.db", "--seed", seed})) {
    return Fail("tarnwick-master: " + master.Error());
  }

  MainWindowOptions windowOptions;
  windowOptions.master = MasterEndpoint{"127.0.0.1", master.Port()};
  windowOptions.splashCloseDelay = 10ms;
  windowOptions.workerStopWait = 3000ms;
  auto dlg = std::make_unique<MainDlg>(windowOptions);
  if (!dlg->Initialise()) return Fail("no connection to tarnwick-master");
  dlg->Show();

  const int silent = static_cast<int>(std::count_if(sim.Servers().begin(), sim.Servers().end(),
                                                    [](const SimProcess::Server& s) { return s.answers == "-"; }));
  const double timeoutMs = static_cast<double>(kQueryTimeout.count());
  std::printf("%zu listed servers, %d silent; query time-out %.0f ms\n", sim.Servers().size(), silent, timeoutMs);

  // "Get new list": from the command to the end of the list (timer 2 starts).
  const auto downloadStart = Clock::now();
  wxCommandEvent getNewList(wxEVT_BUTTON, 1010);
  dlg->GetEventHandler()->ProcessEvent(getNewList);
  if (!PumpUntil([&] { return dlg->ListButtonTimer().IsRunning() || dlg->GetNewListButton->IsEnabled(); }, 600s)) {
    return Fail("the download did not end");
  }
  const auto download = Clock::now() - downloadStart;
  const long downloadedRows = dlg->ServerList->GetItemCount();

  // "Refresh List" over every listed server, the silent ones included.
  dlg->ServerList->DeleteAllItems();
  for (const SimProcess::Server& server : sim.Servers()) {
    const std::string cell = server.address + ":" + std::to_string(server.port);
    AppendServerRow(dlg->ListControls(), RowTexts{"", cell, "", "", "", ""});
  }
  const auto refreshStart = Clock::now();
  dlg->RefreshAllRows();
  const auto refresh = Clock::now() - refreshStart;
  long rewritten = 0;
  for (long row = 0; row < dlg->ServerList->GetItemCount(); ++row) {
    if (!dlg->ServerList->GetItemText(row, 2).empty()) ++rewritten;
  }

  const double silentMs = silent * timeoutMs;
  const auto report = [&](const char* what, Clock::duration took, long rows) {
    const double total = Milliseconds(took);
    const int answering = static_cast<int>(sim.Servers().size()) - silent;
    std::printf("%-9s %7.2f s  rows %3ld  %6.1f ms per server  silent time-outs %4.1f%% of it  "
                "answering servers %5.2f ms each\n",
                what, Seconds(took), rows, total / static_cast<double>(sim.Servers().size()),
                100.0 * silentMs / total, answering > 0 ? (total - silentMs) / answering : 0.0);
  };
  report("download", download, downloadedRows);
  report("refresh", refresh, rewritten);
  std::printf("download / refresh: %.2f\n", Seconds(download) / Seconds(refresh));

  dlg.reset();
  std::error_code ignored;
  std::filesystem::remove_all(work, ignored);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--servers") {
      options.servers = std::atoi(argv[i + 1]);
    } else if (flag == "--silent") {
      options.silent = std::atoi(argv[i + 1]);
    } else {
      std::fprintf(stderr, "usage: bench-app-list [--servers N] [--silent K]\n");
      return 2;
    }
  }
  if (options.servers < 1 || options.silent < 0 || options.silent > options.servers) {
    std::fprintf(stderr, "bench-app-list: need 1 or more servers and at most as many silent ones\n");
    return 2;
  }
  if (std::getenv("DISPLAY") == nullptr) {
    // The windows need a screen: run again on a private one.
    std::vector<char*> args{const_cast<char*>(TARNWICK_WITH_DISPLAY)};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(TARNWICK_WITH_DISPLAY, args.data());
    return Fail("cannot run " + std::string(TARNWICK_WITH_DISPLAY));
  }

  std::signal(SIGPIPE, SIG_IGN);
  wxApp::SetInstance(new BenchApp);
  int wxArgc = 1;
  if (!wxEntryStart(wxArgc, argv)) return Fail("wx could not start");
  delete wxLog::SetActiveTarget(new wxLogStderr);
  wxTheApp->CallOnInit();
  const int status = Measure(options);
  wxTheApp->OnExit();
  wxEntryCleanup();
  return status;
}
