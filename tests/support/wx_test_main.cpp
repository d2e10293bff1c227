// The main of the window tests: gives the process its own home, starts wx on
// the display that `make test` provides, and turns wx assertions into test
// failures instead of dialogs nobody can answer.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <csignal>
#include <cstdio>

#include "support/english_texts.h"
#include "support/temp_dir.h"

namespace {

class TestApp : public wxApp {
 public:
  // The base class would parse the command line; the test flags are gtest's.
  bool OnInit() override { return true; }
};

void FailOnWxAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                    const wxString& msg) {
  ADD_FAILURE() << "wx assertion failed at " << file.utf8_string() << ":" << line << " in "
                << func.utf8_string() << ": " << cond.utf8_string() << " " << msg.utf8_string();
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  UsePrivateHome();
  UseEnglishTexts();
  testing::InitGoogleTest(&argc, argv);
  // Test discovery runs right after the build, without a display.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  wxApp::SetInstance(new TestApp);
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "wx could not start: is DISPLAY set (run under xvfb-run)?\n");
    return 1;
  }
  // The GUI log target would collect errors into a modal box at clean-up.
  delete wxLog::SetActiveTarget(new wxLogStderr);
  wxSetAssertHandler(FailOnWxAssert);
  if (!wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "wx application did not initialise\n");
    wxEntryCleanup();
    return 1;
  }
  const int result = RUN_ALL_TESTS();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
