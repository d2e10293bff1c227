#include "app/main_dlg.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include <cstdint>

#include "app/startup_settings.h"
#include "platform/dialog_builder.h"
#include "res/resources.h"

std::atomic<MainDlg*> MainWindowHandle{nullptr};

namespace {

struct ColumnDef {
  const char* title;
  int width;  // pixels
};

const ColumnDef kServerListColumns[] = {
    {"Type", 60}, {"Address", 120}, {"Title", 150}, {"Players", 50}, {"Map", 80}, {"Ping", 35},
};

template <typename T>
T* ControlById(wxWindow& window, int id) {
  return dynamic_cast<T*>(window.FindWindow(id));
}

}  // namespace

wxBEGIN_EVENT_TABLE(MainDlg, wxDialog)
  EVT_TIMER(kKeepAliveTimerId, MainDlg::OnKeepAliveTimer)
wxEND_EVENT_TABLE()

void InsertServerListColumns(wxListView& list) {
  long column = 0;
  for (const ColumnDef& def : kServerListColumns) {
    list.InsertColumn(column++, def.title, wxLIST_FORMAT_LEFT, def.width);
  }
}

MainDlg::MainDlg() : keepAliveTimer_(this, kKeepAliveTimerId) {
  const res::Dialog* table = res::FindDialog(res::dlg::Main);
  controls_ = platform::BuildDialog(*this, nullptr, *table);
  // Where the window opens is ours to choose: the middle of the screen.
  CentreOnScreen();
  programIcon_ = platform::LoadIconBundle(res::pic::ProgramIcon);
}

MainDlg::~MainDlg() {
  keepAliveTimer_.Stop();
  // Workers must not reach a window that is gone.
  MainDlg* self = this;
  MainWindowHandle.compare_exchange_strong(self, nullptr);
}

int MainDlg::ShowModal() {
  Initialise();
  return wxDialog::ShowModal();
}

void MainDlg::BindControls() {
  ServerList = ControlById<wxListView>(*this, res::mainwnd::ServerList);
  VersionLabel = ControlById<wxStaticText>(*this, res::mainwnd::VersionLabel);
  StatusLine = ControlById<wxStaticText>(*this, res::mainwnd::StatusLine);
  GetNewListButton = ControlById<wxButton>(*this, res::mainwnd::GetNewList);
  ServerCountLabel = dynamic_cast<wxStaticText*>(
      platform::FirstControlWithoutId(*res::FindDialog(res::dlg::Main), controls_));
}

void MainDlg::Initialise() {
  if (initialised_) return;
  initialised_ = true;

  BindControls();
  SetIcons(programIcon_);
  MainWindowHandle.store(this);
  InsertServerListColumns(*ServerList);
  // Sockets need no start-up on this platform, so there is no failure to report here.
  SeedVersionSettings(SettingsStore(DefaultSettingsFolder()));

  // The splash window with the first master connection goes here.

  // Grid lines; rows are always selected whole in wx's report view. Dragging
  // headers to reorder columns and item tips have no counterpart in wx's GTK list.
  ServerList->SetWindowStyleFlag(ServerList->GetWindowStyleFlag() | wxLC_HRULES | wxLC_VRULES);

  // Each tick will run one keep-alive exchange with the master server.
  keepAliveTimer_.Start(kKeepAliveIntervalMs);

  // The offer to configure the options when no game path is stored goes here.

  [[maybe_unused]] const std::int32_t getListOnStartup = ReadDwordSetting("GetListOnStartup");
  // The list download at start-up, when getListOnStartup is 1, goes here.
}

void MainDlg::OnKeepAliveTimer(wxTimerEvent&) {}
