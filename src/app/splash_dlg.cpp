/*
 * Builds the splash dialog from its resource table and paints its labels orange on black. On the
 * first modal run it hands a SplashBridge to the connect worker. The worker's texts, boxes and
 * close-timer request reach the dialog through WindowRef::Call on self_, and the version label
 * goes to the main window. The run ends with kConnected when the close timer fires after a
 * connect, or with kEndProgram when the worker reports any other outcome or cannot start. Vetoable
 * closes, Escape, Enter and the dialog's buttons are swallowed.
 */
#include "app/splash_dlg.h"

#include <wx/stattext.h>

#include <utility>

#include "app/browser_window.h"
#include "app/main_sinks.h"
#include "master/master_exchanges.h"
#include "platform/dialog_builder.h"
#include "platform/text.h"
#include "res/resources.h"
#include "platform/translations.h"

namespace {

constexpr int kCloseTimerId = 1;

// The splash's texts: orange on black.
const wxColour kSplashTextColour(223, 143, 17);

// What the connect worker shows, handed to the splash and the main window.
class SplashBridge : public SplashSink {
 public:
  SplashBridge(WindowRef<SplashDlg> splash, WindowRef<BrowserWindow> owner,
               std::function<void(const std::string&)> onText)
      : splash_(std::move(splash)), owner_(std::move(owner)), onText_(std::move(onText)) {}

  void SetSplashText(const std::string& text) override {
    if (onText_) onText_(text);
    splash_.Call([&](SplashDlg& splash) { splash.ShowSplashText(text); });
  }
  void SetVersionLabel(const std::string& text) override {
    owner_.Call([&](BrowserWindow& main) { main.ShowVersionText(text); });
  }
  void ShowBox(const MasterBox& box) override {
    splash_.Call([&](SplashDlg& splash) { ShowMasterBox(&splash, box); });
  }
  void StartCloseTimer() override {
    splash_.Call([](SplashDlg& splash) { splash.StartCloseTimer(); });
  }

 private:
  WindowRef<SplashDlg> splash_;
  WindowRef<BrowserWindow> owner_;
  std::function<void(const std::string&)> onText_;
};

}  // namespace

wxBEGIN_EVENT_TABLE(SplashDlg, wxDialog)
  EVT_TIMER(wxID_ANY, SplashDlg::OnCloseTimer)
  EVT_CLOSE(SplashDlg::OnClose)
  EVT_CHAR_HOOK(SplashDlg::OnCharHook)
  EVT_BUTTON(wxID_OK, SplashDlg::OnDialogCommand)
  EVT_BUTTON(wxID_CANCEL, SplashDlg::OnDialogCommand)
  EVT_BUTTON(res::splash::Picture, SplashDlg::OnDialogCommand)
wxEND_EVENT_TABLE()

SplashDlg::SplashDlg(wxWindow* owner, WindowRef<BrowserWindow> browser, std::shared_ptr<MasterLink> link,
                     std::chrono::milliseconds closeDelay, std::function<void(const std::string&)> onText)
    : self_(this),
      owner_(std::move(browser)),
      link_(std::move(link)),
      closeDelay_(closeDelay),
      onText_(std::move(onText)),
      closeTimer_(this, kCloseTimerId) {
  // FindDialog's result is dereferenced as found, so the Splash entry must be present in the
  // resources.
  const res::Dialog& table = *res::FindDialog(res::dlg::Splash);
  const std::vector<wxWindow*> controls = platform::BuildDialog(*this, owner, table);
  // When the first control without an id is not a static text, text_ stays null and ShowSplashText
  // then does nothing.
  text_ = dynamic_cast<wxStaticText*>(platform::FirstControlWithoutId(table, controls));

  SetBackgroundColour(*wxBLACK);
  // Only static texts take the splash colours; the other controls keep their own.
  for (wxWindow* control : controls) {
    if (auto* label = dynamic_cast<wxStaticText*>(control)) {
      label->SetForegroundColour(kSplashTextColour);
      label->SetBackgroundColour(*wxBLACK);
    }
  }
}

SplashDlg::~SplashDlg() {
  closeTimer_.Stop();
  self_.Clear();
}

int SplashDlg::ShowModal() {
  // started_ stops a second ShowModal from launching another worker; that call only runs the
  // dialog again.
  if (!started_) {
    started_ = true;
    ShowSplashText(kSplashConnectingText);
    auto bridge = std::make_shared<SplashBridge>(self_, owner_, onText_);
    // The completion captures a copy of self_ rather than this: the same handle that the
    // destructor clears.
    const WindowRef<SplashDlg> self = self_;
    const bool launched = StartConnectWorker(link_, bridge, std::make_shared<MainStatusSink>(),
                                             [self](ConnectOutcome outcome) {
                                               // Only a failed connect ends the dialog from here.
                                               // On success, the worker's StartCloseTimer ends it
                                               // later through OnCloseTimer.
                                               if (outcome != ConnectOutcome::kConnected) {
                                                 self.Call([](SplashDlg& splash) { splash.EndProgram(); });
                                               }
                                             });
    // When the worker cannot be launched, the dialog never shows and the caller is told to end the
    // program.
    if (!launched) return kEndProgram;
  }
  return wxDialog::ShowModal();
}

void SplashDlg::ShowSplashText(const std::string& text) {
  if (text_ != nullptr) text_->SetLabelText(platform::Translated(text));
}

void SplashDlg::StartCloseTimer() {
  closeTimer_.Start(static_cast<int>(closeDelay_.count()));
}

void SplashDlg::EndProgram() {
  closeTimer_.Stop();
  if (IsModal()) EndModal(kEndProgram);
}

void SplashDlg::OnCloseTimer(wxTimerEvent&) {
  // The timer is stopped first, so that a continuous wxTimer does not fire again.
  closeTimer_.Stop();
  if (IsModal()) EndModal(kConnected);
}

// The splash goes only by its timer or when no connection can be made, so the
// main window never runs before its connection is in place.
void SplashDlg::OnClose(wxCloseEvent& event) {
  // Only a close that can be vetoed is refused; a forced close still goes through.
  if (event.CanVeto()) event.Veto();
}

void SplashDlg::OnCharHook(wxKeyEvent& event) {
  switch (event.GetKeyCode()) {
    // Returning without Skip drops these keys, which the dialog's default handling would otherwise
    // turn into an end of the modal run.
    case WXK_ESCAPE:
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      return;
    default:
      event.Skip();
  }
}

// Handling OK, Cancel and the picture without Skip keeps wxDialog's own OK and Cancel handling,
// which would end the modal run, from seeing them.
void SplashDlg::OnDialogCommand(wxCommandEvent&) {}
