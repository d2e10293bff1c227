// What the window benchmarks share: a bare application, the window tests'
// event pumping, and a run on a display (a private Xvfb when there is none).
#pragma once

#include <unistd.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/event_pump.h"

namespace bench_app {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
inline double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class BenchApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

using event_pump::PumpUntil;

// Runs measure with wx started, and returns its status. Without a display
// the program runs itself again through withDisplay (scripts/with-display),
// which provides one.
inline int RunOnDisplay(int argc, char** argv, const char* withDisplay, const std::function<int()>& measure) {
  if (std::getenv("DISPLAY") == nullptr) {
    std::vector<char*> args{const_cast<char*>(withDisplay)};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(withDisplay, args.data());
    std::fprintf(stderr, "%s: cannot run %s\n", argv[0], withDisplay);
    return 1;
  }
  wxApp::SetInstance(new BenchApp);
  int wxArgc = 1;
  if (!wxEntryStart(wxArgc, argv)) {
    std::fprintf(stderr, "%s: wx could not start\n", argv[0]);
    return 1;
  }
  delete wxLog::SetActiveTarget(new wxLogStderr);
  wxTheApp->CallOnInit();
  const int status = measure();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return status;
}

}  // namespace bench_app
