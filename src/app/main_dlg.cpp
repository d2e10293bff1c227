#include "app/main_dlg.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/splitter.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <malloc.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <thread>

#include "app/add_server.h"
#include "app/details_pane.h"
#include "app/slot_wait.h"
#include "app/main_app.h"
#include "app/main_sinks.h"
#include "app/splash_dlg.h"
#include "app/startup_settings.h"
#include "app/status_line.h"
#include "master/master_exchanges.h"
#include "master/master_sinks.h"
#include "platform/clipboard.h"
#include "platform/dialog_builder.h"
#include "platform/message_box.h"
#include "platform/pending_resize.h"
#include "platform/text.h"
#include "res/resources.h"
#include "settings/launch_game.h"
#include "settings/setting_values.h"
#include "settings/settings_store.h"
#include "views/join_server.h"
#include "views/view_windows.h"

namespace {

// "Add" on its worker. The name look-up and both queries wait here; each box
// and the row are handed to the UI thread, in the order they always came.
void RunAddWorker(const WindowRef<MainDlg>& window, const WindowRef<BrowserWindow>& browser, MasterLink* reportTo,
                  std::chrono::milliseconds timeout, TypedServer& typed) {
  ResolveTypedServer(typed);
  ServerInfo info;
  const int result = VerifyTypedServer(typed, info, timeout);
  const std::optional<std::string> refusal = VerificationRefusal(result, info);
  const bool stillOpen = window.Call([&](MainDlg& dlg) {
    if (refusal) {
      platform::ShowMessageBox(&dlg, *refusal, kVerifyCaption, platform::BoxIcon::Error, platform::BoxButtons::Ok);
    }
  });
  if (stillOpen && !refusal) {
    // Queued: sent as soon as no download or keep-alive holds the connection.
    if (reportTo != nullptr) SendAddServer(*reportTo, typed.address.c_str(), typed.port);
    AddServerRow(browser, typed.address.c_str(), typed.port, timeout);
  }
  window.Call([](MainDlg& dlg) { dlg.AddFinished(); });
}

template <typename T>
T* ControlById(wxWindow& window, int id) {
  return dynamic_cast<T*>(window.FindWindow(id));
}

wxColour ToWxColour(StatusColour colour) {
  return wxColour(static_cast<unsigned char>(colour & 0xFF), static_cast<unsigned char>((colour >> 8) & 0xFF),
                  static_cast<unsigned char>((colour >> 16) & 0xFF));
}

}  // namespace

wxBEGIN_EVENT_TABLE(MainDlg, wxDialog)
  EVT_TIMER(kKeepAliveTimerId, MainDlg::OnKeepAliveTimer)
  EVT_TIMER(kListButtonTimerId, MainDlg::OnListButtonTimer)
  EVT_TIMER(kScanTimerId, MainDlg::OnScanTimer)
  EVT_TIMER(kLayoutTimerId, MainDlg::OnLayoutTimer)
  EVT_TIMER(kSlotWaitTimerId, MainDlg::OnSlotWaitTimer)
  EVT_TIMER(kWatchTimerId, MainDlg::OnWatchTimer)
  EVT_TIMER(kMasterRetryTimerId, MainDlg::OnMasterRetryTimer)
  EVT_TIMER(kEndRunTimerId, MainDlg::OnEndRunTimer)
  // Layout changes, seen first and passed on to their own handlers below.
  EVT_MOVE(MainDlg::OnMoved)
  EVT_SIZE(MainDlg::OnSized)
  EVT_LIST_COL_END_DRAG(res::mainwnd::ServerList, MainDlg::OnListLayoutEvent)
  EVT_LIST_COL_CLICK(res::mainwnd::ServerList, MainDlg::OnListLayoutEvent)
  EVT_LIST_ITEM_SELECTED(res::mainwnd::ServerList, MainDlg::OnListSelectionChanged)
  EVT_LIST_ITEM_DESELECTED(res::mainwnd::ServerList, MainDlg::OnListSelectionChanged)
  EVT_LIST_ITEM_FOCUSED(res::mainwnd::ServerList, MainDlg::OnListSelectionChanged)
  EVT_SPLITTER_SASH_POS_CHANGED(wxID_ANY, MainDlg::OnSplitterMoved)
  EVT_TEXT(res::mainwnd::FilterText, MainDlg::OnFilterLayoutEvent)
  EVT_TEXT(res::mainwnd::MaxPing, MainDlg::OnFilterLayoutEvent)
  EVT_TEXT(res::mainwnd::CountryFilter, MainDlg::OnFilterLayoutEvent)
  EVT_CHECKBOX(res::mainwnd::HideEmpty, MainDlg::OnFilterLayoutEvent)
  EVT_CHECKBOX(res::mainwnd::HideFull, MainDlg::OnFilterLayoutEvent)
  EVT_CHECKBOX(res::mainwnd::FavouritesOnly, MainDlg::OnFilterLayoutEvent)
  EVT_CHECKBOX(res::mainwnd::HidePassworded, MainDlg::OnFilterLayoutEvent)
  EVT_CHECKBOX(res::mainwnd::HideBotsOnly, MainDlg::OnFilterLayoutEvent)
  EVT_CHECKBOX(res::mainwnd::VacOnly, MainDlg::OnFilterLayoutEvent)
  EVT_BUTTON(res::mainwnd::Options, MainDlg::OnOptions)
  EVT_BUTTON(res::mainwnd::RefreshList, MainDlg::OnRefreshList)
  EVT_BUTTON(res::mainwnd::GetNewList, MainDlg::OnGetNewList)
  EVT_BUTTON(res::mainwnd::Add, MainDlg::OnAdd)
  EVT_BUTTON(res::mainwnd::Help, MainDlg::OnHelp)
  EVT_BUTTON(res::mainwnd::Stop, MainDlg::OnStop)
  EVT_MENU(platform::WxCommandId(res::cmd::Stop), MainDlg::OnStop)
  EVT_MENU(platform::WxCommandId(res::cmd::ForgetPassword), MainDlg::OnForgetPassword)
  EVT_MENU(platform::WxCommandId(res::cmd::JoinWhenSlotFrees), MainDlg::OnJoinWhenSlotFrees)
  EVT_MENU(platform::WxCommandId(res::cmd::CancelSlotWait), MainDlg::OnCancelSlotWait)
  EVT_RADIOBUTTON(res::mainwnd::SourceInternet, MainDlg::OnSourceButton)
  EVT_RADIOBUTTON(res::mainwnd::SourceFavourites, MainDlg::OnSourceButton)
  EVT_RADIOBUTTON(res::mainwnd::SourceHistory, MainDlg::OnSourceButton)
  EVT_RADIOBUTTON(res::mainwnd::SourceLan, MainDlg::OnSourceButton)
  EVT_MENU(platform::WxCommandId(res::cmd::ViewInfo), MainDlg::OnViewInfo)
  EVT_MENU(platform::WxCommandId(res::cmd::Join), MainDlg::OnJoin)
  EVT_MENU(platform::WxCommandId(res::cmd::Remove), MainDlg::OnRemove)
  EVT_LIST_ITEM_ACTIVATED(res::mainwnd::ServerList, MainDlg::OnListActivated)
  EVT_LIST_COL_CLICK(res::mainwnd::ServerList, MainDlg::OnColumnClick)
  EVT_LIST_COL_RIGHT_CLICK(res::mainwnd::ServerList, MainDlg::OnColumnRightClick)
  EVT_TEXT(res::mainwnd::FilterText, MainDlg::OnFilterChanged)
  EVT_TEXT(res::mainwnd::MaxPing, MainDlg::OnFilterChanged)
  EVT_TEXT(res::mainwnd::CountryFilter, MainDlg::OnFilterChanged)
  EVT_CHECKBOX(res::mainwnd::HideEmpty, MainDlg::OnFilterChanged)
  EVT_CHECKBOX(res::mainwnd::HideFull, MainDlg::OnFilterChanged)
  EVT_CHECKBOX(res::mainwnd::FavouritesOnly, MainDlg::OnFilterChanged)
  EVT_CHECKBOX(res::mainwnd::HidePassworded, MainDlg::OnFilterChanged)
  EVT_CHECKBOX(res::mainwnd::HideBotsOnly, MainDlg::OnFilterChanged)
  EVT_CHECKBOX(res::mainwnd::VacOnly, MainDlg::OnFilterChanged)
  EVT_MENU(platform::WxCommandId(res::cmd::AddFavourite), MainDlg::OnAddFavourite)
  EVT_MENU(platform::WxCommandId(res::cmd::RemoveFavourite), MainDlg::OnRemoveFavourite)
  EVT_MENU(platform::WxCommandId(res::cmd::RefreshSelected), MainDlg::OnRefreshSelected)
  EVT_MENU(platform::WxCommandId(res::cmd::CopyAddress), MainDlg::OnCopyAddress)
  EVT_CHAR_HOOK(MainDlg::OnCharHook)
wxEND_EVENT_TABLE()

MainDlg::MainDlg(MainWindowOptions options)
    : options_(std::move(options)),
      self_(this),
      browser_(this),
      link_(MasterLink::Create(options_.master, options_.timeouts)),
      statusSink_(std::make_shared<MainStatusSink>()),
      scans_(std::make_shared<ListScans>()),
      listSink_(std::make_shared<MainListSink>(browser_, scans_)),
      keepAliveTimer_(this, kKeepAliveTimerId),
      listButtonTimer_(this, kListButtonTimerId),
      scanTimer_(this, kScanTimerId),
      layoutTimer_(this, kLayoutTimerId),
      slotWaitTimer_(this, kSlotWaitTimerId),
      watchTimer_(this, kWatchTimerId),
      masterRetryTimer_(this, kMasterRetryTimerId),
      endRunTimer_(this, kEndRunTimerId) {
  const res::Dialog* table = res::FindDialog(res::dlg::Main);
  controls_ = platform::BuildDialog(
      *this, nullptr, *table, [this](wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style) {
        // The list's place holds the splitter: the list above, the details below.
        ListSplitter = new wxSplitterWindow(parent, wxID_ANY, pos, size, wxSP_LIVE_UPDATE | wxSP_3DSASH);
        auto* list = new ServerListView(ListSplitter, id, wxDefaultPosition, wxDefaultSize, style);
        Details = new DetailsPane(ListSplitter, ReadDwordSetting("ServerViewUpdateInterval"));
        ListSplitter->SetMinimumPaneSize(kSmallestPanePixels);
        // A larger window gives the list the room.
        ListSplitter->SetSashGravity(1.0);
        ListSplitter->SplitHorizontally(list, Details, size.y - kDetailsPanePixels);
        return ListSplitter;
      });
  // Where the window opens is ours to choose: the middle of the screen.
  CentreOnScreen();
  programIcon_ = platform::LoadIconBundle(res::pic::ProgramIcon);
}

MainDlg::~MainDlg() {
  layoutTimer_.Stop();
  if (connected_) RememberLayout();
  Details->Stop();
  if (lanStop_) lanStop_->store(true);
  keepAliveTimer_.Stop();
  listButtonTimer_.Stop();
  scanTimer_.Stop();
  slotWaitTimer_.Stop();
  watchTimer_.Stop();
  masterRetryTimer_.Stop();
  endRunTimer_.Stop();
  if (initialised_) SetSlotWaitStarter(nullptr);
  if (steamDownload_) steamDownload_->Stop();
  // No query result arrives from here on; a download still running finds no scan.
  scans_->StopAll();
  // Hand-offs that come from here on find no window.
  self_.Clear();
  browser_.Clear();
  BrowserWindow* self = this;
  MainWindowHandle.compare_exchange_strong(self, nullptr);
  if (AppMainWindow() == this) SetAppMainWindow(nullptr);

  // No new worker starts, and those waiting on the connection wake up.
  link_->Shutdown(std::chrono::milliseconds(0));
  DeletePendingEvents();
  const auto end = std::chrono::steady_clock::now() + options_.workerStopWait;
  while (!link_->Shutdown(std::chrono::milliseconds(10)) && std::chrono::steady_clock::now() < end) {
    // Lets workers that wait for this thread finish; their hand-offs find no window.
    if (wxTheApp != nullptr) wxTheApp->ProcessPendingEvents();
  }
}

int MainDlg::ShowModal() {
  if (!Initialise()) return kNoConnection;
  // The first thing the modal run handles.
  CallAfter([this] { ownLoop_ = wxEventLoopBase::GetActive(); });
  return wxDialog::ShowModal();
}

void MainDlg::BindControls() {
  ServerList = ControlById<ServerListView>(*this, res::mainwnd::ServerList);
  VersionLabel = ControlById<wxStaticText>(*this, res::mainwnd::VersionLabel);
  StatusLine = ControlById<wxStaticText>(*this, res::mainwnd::StatusLine);
  GetNewListButton = ControlById<wxButton>(*this, res::mainwnd::GetNewList);
  ServerCountLabel = dynamic_cast<wxStaticText*>(
      platform::FirstControlWithoutId(*res::FindDialog(res::dlg::Main), controls_));
  AddressField = ControlById<wxTextCtrl>(*this, res::mainwnd::Address);
  RefreshListButton = ControlById<wxButton>(*this, res::mainwnd::RefreshList);
  AddButton = ControlById<wxButton>(*this, res::mainwnd::Add);
  StopButton = ControlById<wxButton>(*this, res::mainwnd::Stop);
  const int sourceIds[] = {res::mainwnd::SourceInternet, res::mainwnd::SourceFavourites, res::mainwnd::SourceHistory,
                           res::mainwnd::SourceLan};
  for (std::size_t i = 0; i < kBrowseSourceCount; ++i) SourceButtons[i] = ControlById<wxRadioButton>(*this, sourceIds[i]);
  StopButton->Disable();
  filterBar_ = FilterBar::Find(*this);
  FilterField = filterBar_.text;
  MaxPingField = filterBar_.maxPing;
  HideEmptyBox = filterBar_.hideEmpty;
  HideFullBox = filterBar_.hideFull;
  FavouritesOnlyBox = filterBar_.favouritesOnly;
  HidePasswordedBox = filterBar_.hidePassworded;
  HideBotsOnlyBox = filterBar_.hideBotsOnly;
  VacOnlyBox = filterBar_.vacOnly;
  statusRect_ = StatusLine->GetRect();
  statusRectBuilt_ = statusRect_;
  clientSizeBuilt_ = GetClientSize();
}

bool MainDlg::Initialise() {
  if (initialised_) return connected_;
  initialised_ = true;

  BindControls();
  SetIcons(programIcon_);
  MainWindowHandle.store(this);
  ServerList->SetColumns(DefaultColumnLayout());
  platform::MakeResizable(*this, *res::FindDialog(res::dlg::Main), controls_, [this] {
    // The status line grows to its left from where its anchors put it.
    statusRect_ = platform::AnchoredRect(statusRectBuilt_, clientSizeBuilt_, GetClientSize(),
                                         res::kAnchorRight | res::kAnchorBottom);
    ShowStatusLine(platform::FromWx(StatusLine->GetLabelText()), false);
  });
  // The rows live in a window of their own inside wx's list, which gets the mouse.
  wxWindow* rows = ServerList->GetTargetWindow();
  (rows != nullptr ? rows : ServerList)->Bind(wxEVT_RIGHT_DOWN, &MainDlg::OnListRowsRightDown, this);
  AddressField->SetForegroundColour(ToWxColour(kAddressFieldColour));
  StoreStatusColour(kConnectedColour);
  // Sockets need no start-up on this platform, so there is no failure to report here.
  SeedVersionSettings(SettingsStore(DefaultSettingsFolder()));

  source_ = ReadListSource();
  const bool masterNamed = !options_.masterFromSettings || UseNamedMaster();
  if (source_ == ListSource::kTarnwickMaster) {
    bool reached = false;
    if (masterNamed) {
      SplashDlg splash(this, browser_, link_, options_.splashCloseDelay, options_.onSplashText);
      reached = splash.ShowModal() == SplashDlg::kConnected;
    } else {
      ShowMasterBox(this, ConnectFailedBox(EINVAL));
    }
    // The window opens all the same: Options and the Steam master stay within reach.
    if (!reached) WaitForMaster();
  } else {
    // The Steam master needs no connection, version check or keep-alive.
    SetStatus(kSteamListStatusText, kConnectedColour);
  }
  connected_ = true;

  // Grid lines; rows are always selected whole in wx's report view. Dragging
  // headers to reorder columns and item tips have no counterpart in wx's GTK list.
  ServerList->SetWindowStyleFlag(ServerList->GetWindowStyleFlag() | wxLC_HRULES | wxLC_VRULES);

  SetSlotWaitStarter([this](const JoinTarget& target) { WaitForSlot(target); });
  favourites_ = FavouriteBook(SettingsStore(DefaultSettingsFolder()));
  favourites_.Load();
  ServerList->SetFavourites(favourites_.Keys());
  ApplyRememberedLayout();

  // Each tick runs one keep-alive exchange with the master server.
  if (source_ == ListSource::kTarnwickMaster && !masterAway_) keepAliveTimer_.Start(kKeepAliveIntervalMs);

  // The options offered on a first run may change where lists come from.
  if (OfferOptionsIfUnconfigured(this)) UseListSource(ReadListSource());

  if (ReadDwordSetting("GetListOnStartup") == 1) {
    wxCommandEvent getNewList(wxEVT_BUTTON, res::mainwnd::GetNewList);
    getNewList.SetEventObject(GetNewListButton);
    GetEventHandler()->ProcessEvent(getNewList);
  }
  return true;
}

ScanOptions MainDlg::ListScanOptions() const {
  ScanOptions scan;
  scan.timeout = options_.queryTimeout;
  scan.queriesPerSecond = options_.queriesPerSecond ? *options_.queriesPerSecond : ReadQueriesPerSecond();
  scan.retries = options_.queryRetries ? *options_.queryRetries : ReadQueryRetries();
  return scan;
}

bool MainDlg::RefreshAllRows() {
  if (shownSource_ == BrowseSource::kLan) return SearchLan();
  if (scans_->RefreshRunning()) return false;
  ListStoredSource(shownSource_);
  if (!scans_->BeginRefresh(ServerList->Model(), ListScanOptions())) return false;
  refreshSource_ = shownSource_;
  StartScanTimer();
  UpdateQueryButtons();
  return true;
}

bool MainDlg::RefreshSelectedRows() {
  const std::vector<std::size_t> slots = ServerList->SelectedSlots();
  if (slots.empty() || !scans_->BeginRefresh(ServerList->Model(), slots, ListScanOptions())) return false;
  refreshSource_ = shownSource_;
  StartScanTimer();
  UpdateQueryButtons();
  return true;
}

void MainDlg::CopySelectedAddresses() {
  std::string lines;
  for (const ServerRow* row : SelectedRows()) lines += (lines.empty() ? "" : "\n") + row->Key();
  if (!lines.empty()) platform::CopyTextToClipboard(lines);
}

void MainDlg::OnRefreshSelected(wxCommandEvent&) { RefreshSelectedRows(); }

void MainDlg::OnCopyAddress(wxCommandEvent&) { CopySelectedAddresses(); }

bool MainDlg::ListQueriesRunning() const {
  return scans_->DownloadRunning() || scans_->RefreshRunning() || lanSearchRunning_;
}

void MainDlg::StartScanTimer() {
  if (!scanTimer_.IsRunning()) scanTimer_.Start(kScanBatchIntervalMs);
}

void MainDlg::UpdateQueryButtons() {
  if (ListQueriesRunning()) {
    DisableKeepingFocus(*RefreshListButton);
    StopButton->Enable();
  } else {
    RefreshListButton->Enable();
    DisableKeepingFocus(*StopButton);
  }
}

bool MainDlg::StopListQueries() {
  // The results already in become rows before the rest are dropped.
  ApplyScanResults();
  // A Steam download ends its exchange; the Tarnwick master's list is read
  // to its end, to keep the connection in step, and goes nowhere.
  if (steamDownload_) steamDownload_->Stop();
  ListScans::Stopped stopped = scans_->StopQueries();
  if (lanSearchRunning_) {
    // The servers that answered are all the LAN search has queried.
    lanStop_->store(true);
    lanSearchRunning_ = false;
    stopped.anything = true;
    stopped.queried += ModelOf(BrowseSource::kLan).Size();
    stopped.total += ModelOf(BrowseSource::kLan).Size();
  }
  if (!stopped.anything) return false;
  scanTimer_.Stop();
  const std::string text = StoppedText(stopped.queried, stopped.total);
  ServerCountLabel->SetLabelText(platform::ToWx(text));
  ::SetStatusText(text.c_str());
  if (listButtonAfterScan_) {
    listButtonAfterScan_ = false;
    StartListButtonTimer();
  }
  malloc_trim(0);
  UpdateQueryButtons();
  return true;
}

void MainDlg::OnStop(wxCommandEvent&) { StopListQueries(); }

void MainDlg::DisableKeepingFocus(wxButton& button) {
  // A disabled button under the keyboard focus leaves Enter and Tab with nowhere to go.
  if (FindFocus() == &button) ServerList->SetFocus();
  button.Disable();
}

void MainDlg::BeginDownloadRows() {
  ServerListModel& internet = ModelOf(BrowseSource::kInternet);
  internet.Clear();
  if (shownSource_ == BrowseSource::kInternet) ServerList->ShowModel();
  recordLimitReached_ = false;
  listButtonAfterScan_ = false;
  std::vector<ListScans::KeptServer> kept = favourites_.KeptServers();
  const std::uint64_t first = internet.ReserveSequences(kDownloadRecordLimit + kept.size());
  scans_->BeginDownload(ListScanOptions(), first, std::move(kept));
  StartScanTimer();
  UpdateQueryButtons();
  ShowQueryProgress();
}

void MainDlg::ShowRecordLimit() {
  recordLimitReached_ = true;
  ::SetStatusText(RecordLimitText().c_str());
}

void MainDlg::DownloadRecordsOver() {
  if (scans_->DownloadRunning()) {
    listButtonAfterScan_ = true;
  } else {
    StartListButtonTimer();
  }
}

void MainDlg::ShowQueryProgress() {
  if (shownSource_ != BrowseSource::kInternet) return;
  ServerCountLabel->SetLabelText(
      platform::ToWx(QueryProgressText(scans_->DownloadEnded(), scans_->DownloadRecords())));
}

void MainDlg::ApplyScanResults() {
  const ListScans::Applied applied = scans_->ApplyResults(ModelOf(BrowseSource::kInternet), ModelOf(refreshSource_));
  std::vector<std::size_t> shownSlots;
  if (shownSource_ == BrowseSource::kInternet) shownSlots = applied.downloadSlots;
  if (shownSource_ == refreshSource_) shownSlots.insert(shownSlots.end(), applied.refreshSlots.begin(), applied.refreshSlots.end());
  if (!shownSlots.empty()) {
    ServerList->ShowChangedRows(shownSlots);
    // Rewritten rows can pass the filter or fail it now.
    if (ServerList->Filter().HidesAnything()) ShowListCount();
  }
  if (scans_->DownloadRunning()) ShowQueryProgress();
  if (applied.downloadEnded || applied.refreshEnded) {
    // What is stored may hold another window's changes: mark them too.
    if (favourites_.KeepNamesOf(ServerList->Model()) && favourites_.Keys() != ServerList->Favourites()) {
      ShowFavourites();
    }
    // A large list's queries leave much freed memory behind: give it back.
    malloc_trim(0);
  }
  if (applied.downloadEnded && shownSource_ == BrowseSource::kInternet) {
    ShowServerCount(ListControls());
    if (recordLimitReached_) {
      ServerCountLabel->SetLabelText(ServerCountLabel->GetLabelText() + " " + platform::ToWx(RecordLimitText()));
    }
    if (listButtonAfterScan_) {
      listButtonAfterScan_ = false;
      StartListButtonTimer();
    }
  }
  if (!ListQueriesRunning()) scanTimer_.Stop();
  UpdateQueryButtons();
}

void MainDlg::ShowStatusLine(const std::string& line, bool immediate) {
  if (StatusLine == nullptr) return;
  StatusLine->SetForegroundColour(ToWxColour(CurrentStatusColour()));
  const wxString text = platform::ToWx(line);
  StatusLine->SetLabelText(text);
  // Our font runs wider than the original's on the longer texts: the line
  // grows to its left, up to the version label, instead of clipping.
  const int right = statusRect_.GetRight();
  const int leftmost = VersionLabel->GetRect().GetRight() + 4;
  const int width = std::max(statusRect_.width, std::min(StatusLine->GetTextExtent(text).x, right - leftmost + 1));
  StatusLine->SetSize(right - width + 1, statusRect_.y, width, statusRect_.height);
  if (immediate) {
    StatusLine->Refresh();
    StatusLine->Update();
  }
}

void MainDlg::ShowVersionText(const std::string& text) { VersionLabel->SetLabelText(platform::ToWx(text)); }

void MainDlg::AppendTypedRow(ServerRow row) {
  // A typed server joins the master's list, which shows it.
  ShowSource(BrowseSource::kInternet);
  AppendServerRow(ListControls(), std::move(row));
  ShowServerCount(ListControls());
}

void MainDlg::StartListButtonTimer() {
  listButtonTimer_.Start(static_cast<int>(options_.listButtonDelay.count()));
}

void MainDlg::OpenServerView() {
  const ServerRow* row = ServerList->ShownRow(FirstSelectedRow(*ServerList));
  if (row == nullptr) return;
  OpenServerViewWindow(this, row->DottedAddress(), row->port, ReadDwordSetting("ServerViewUpdateInterval"));
}

void MainDlg::OnKeepAliveTimer(wxTimerEvent&) { StartKeepAliveWorker(link_, statusSink_); }

void MainDlg::OnListButtonTimer(wxTimerEvent&) {
  listButtonTimer_.Stop();
  if (masterAway_ && source_ == ListSource::kTarnwickMaster) return;  // it comes back with the master
  GetNewListButton->Enable();
  if (source_ == ListSource::kTarnwickMaster) StartKeepAliveWorker(link_, statusSink_);
}

bool MainDlg::UseNamedMaster() {
  char text[kSettingsTextCapacity] = {};
  const std::optional<MasterEndpoint> named =
      ReadStringSetting("MasterServer", text, sizeof text) < 0 && text[0] != '\0' ? std::nullopt
                                                                                 : MasterEndpointFromText(text);
  if (!named) return false;
  if (!(*named == link_->Endpoint())) {
    link_->Shutdown(std::chrono::milliseconds(0));
    link_ = MasterLink::Create(*named, options_.timeouts);
  }
  return true;
}

void MainDlg::WaitForMaster() {
  masterAway_ = true;
  SetStatus(kNoMasterText, kDisconnectedColour);
  if (source_ == ListSource::kTarnwickMaster) GetNewListButton->Disable();
  lastMasterTry_ = std::chrono::steady_clock::now();
  masterRetryTimer_.Start(static_cast<int>(std::min<std::chrono::milliseconds>(options_.masterRetryInterval,
                                                                                 std::chrono::milliseconds(1000))
                                               .count()));
}

void MainDlg::OnMasterRetryTimer(wxTimerEvent&) {
  if (link_->Current() != nullptr) {
    // A try got through, and the status line has turned green: the browser
    // goes on as after a start-up that found its master.
    masterAway_ = false;
    masterRetryTimer_.Stop();
    if (source_ == ListSource::kTarnwickMaster) {
      keepAliveTimer_.Start(kKeepAliveIntervalMs);
      if (!ListQueriesRunning()) GetNewListButton->Enable();
    }
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (source_ != ListSource::kTarnwickMaster || now - lastMasterTry_ < options_.masterRetryInterval) return;
  lastMasterTry_ = now;
  StartReconnectWorker(link_, statusSink_);
}

void MainDlg::OnOptions(wxCommandEvent&) {
  ShowOptionsWindow(this);
  UseListSource(ReadListSource());
  Details->SetUpdateInterval(ReadDwordSetting("ServerViewUpdateInterval"));
}

// A change of list source takes effect at once: the Tarnwick master's
// keep-alive stops for the Steam master, and starts again (reconnecting
// through its failed sends) when the user comes back.
void MainDlg::UseListSource(ListSource source) {
  if (source == source_) return;
  source_ = source;
  if (source_ == ListSource::kSteamMaster) {
    keepAliveTimer_.Stop();
    SetStatus(kSteamListStatusText, kConnectedColour);
    if (masterAway_ && !ListQueriesRunning()) GetNewListButton->Enable();
  } else if (masterAway_) {
    // Still without a master: the tries in the background go on.
    SetStatus(kNoMasterText, kDisconnectedColour);
    GetNewListButton->Disable();
  } else {
    keepAliveTimer_.Start(kKeepAliveIntervalMs);
    StartKeepAliveWorker(link_, statusSink_);
  }
}

void MainDlg::OnScanTimer(wxTimerEvent&) { ApplyScanResults(); }

void MainDlg::OnRefreshList(wxCommandEvent&) { RefreshAllRows(); }

void MainDlg::OnGetNewList(wxCommandEvent&) {
  if (masterAway_ && source_ == ListSource::kTarnwickMaster) return;
  DisableKeepingFocus(*GetNewListButton);
  ShowSource(BrowseSource::kInternet);
  if (source_ == ListSource::kSteamMaster) {
    StartSteamDownload();
    return;
  }
  // Only a link that is shutting down refuses; the button then stays usable.
  if (!StartListDownloadWorker(link_, listSink_)) GetNewListButton->Enable();
}

void MainDlg::StartSteamDownload() {
  SteamListQuery query;
  query.master = ReadSteamMaster();
  query.region = ReadSteamRegion();
  query.filter = ReadSteamFilter();
  query.requestsPerMinute = ReadSteamRequestsPerMinute();
  if (!steamRequests_) steamRequests_ = std::make_shared<SteamRequestLog>();
  auto sink = std::make_shared<MainSteamListSink>(scans_);
  auto download = std::make_shared<SteamListDownload>(query, *sink, options_.steamLimits, steamRequests_);
  BeginDownloadRows();
  ::SetStatusText(kSteamListStatusText);
  steamDownload_ = download;
  const bool started = link_->Launch([window = self_, scans = scans_, sink, download] {
    const SteamListOutcome outcome = download->Run();
    if (outcome.end == SteamListEnd::kComplete) ::SetStatusText(kSteamListStatusText);
    scans->EndRecords();
    window.Call([](MainDlg& dlg) { dlg.DownloadRecordsOver(); });
  });
  if (!started) {
    scans_->EndRecords();
    DownloadRecordsOver();
  }
}

void MainDlg::OnAdd(wxCommandEvent&) { AddTypedServer(); }

void MainDlg::AddTypedServer() {
  if (addRunning_) return;
  std::optional<TypedServer> typed = ParseTypedServer(platform::FromWx(AddressField->GetValue()));
  if (!typed) return;
  if (ModelOf(BrowseSource::kInternet).ListsKey(typed->duplicateKey)) return;
  addRunning_ = true;
  DisableKeepingFocus(*AddButton);
  // The worker holds the window only through self_: it may go meanwhile.
  // With the Steam master the server is checked and listed, but reported to no master.
  std::shared_ptr<MasterLink> reportTo = source_ == ListSource::kTarnwickMaster ? link_ : nullptr;
  if (!link_->Launch([window = self_, browser = browser_, reportTo, timeout = options_.queryTimeout,
                      typed = std::move(*typed)]() mutable {
        RunAddWorker(window, browser, reportTo.get(), timeout, typed);
      })) {
    AddFinished();
  }
}

void MainDlg::AddFinished() {
  addRunning_ = false;
  AddButton->Enable();
}

void MainDlg::OnHelp(wxCommandEvent&) {
  platform::ShowMessageBox(this, kAddressHelpText, kAddressHelpCaption, platform::BoxIcon::Information,
                           platform::BoxButtons::Ok);
}

void MainDlg::OnViewInfo(wxCommandEvent&) { OpenServerView(); }

void MainDlg::OnJoin(wxCommandEvent&) {
  const ServerRow* row = ServerList->ShownRow(FirstSelectedRow(*ServerList));
  if (row == nullptr) return;
  // The row knows where players connect; the query port may not be it.
  if (JoinServer(this, JoinTarget{row->DottedAddress(), row->port, row->JoinPort(), row->name, row->password})) {
    ShowHistoryIfShown();
  }
}

void MainDlg::OnJoinWhenSlotFrees(wxCommandEvent&) {
  const ServerRow* row = ServerList->ShownRow(FirstSelectedRow(*ServerList));
  if (row == nullptr) return;
  WaitForSlot(JoinTarget{row->DottedAddress(), row->port, row->JoinPort(), row->name, row->password});
}

void MainDlg::OnCancelSlotWait(wxCommandEvent&) { CancelSlotWait(); }

void MainDlg::WaitForSlot(const JoinTarget& target) {
  slotWait_ = target;
  slotWaitTimer_.Start(static_cast<int>(SlotWaitInterval(ReadDwordSetting("ServerViewUpdateInterval")).count()));
  wxTimerEvent now(slotWaitTimer_);
  OnSlotWaitTimer(now);
}

void MainDlg::CancelSlotWait() {
  if (!slotWait_) return;
  slotWait_.reset();
  slotWaitTimer_.Stop();
  ::SetStatusText("");
}

void MainDlg::OnSlotWaitTimer(wxTimerEvent&) {
  if (!slotWait_ || slotQueryRunning_) return;  // a tick whose query still runs is skipped
  slotQueryRunning_ = true;
  std::thread([self = self_, address = slotWait_->address, port = slotWait_->port, timeout = options_.queryTimeout] {
    ServerInfo info;
    const bool answered = QueryServerInfo(address.c_str(), port, info, timeout) == 0;
    self.Call([&](MainDlg& dlg) { dlg.SlotWaitAnswered(answered, info); });
  }).detach();
}

void MainDlg::SlotWaitAnswered(bool answered, const ServerInfo& info) {
  slotQueryRunning_ = false;
  if (!slotWait_ || !answered) return;  // cancelled meanwhile, or no answer this time: ask again
  JoinTarget target = *slotWait_;
  if (!info.name.empty()) target.name = info.name;
  target.needsPassword = info.password;
  if (!SlotFree(info, ReservedSlots(ReadDwordSetting(kReservedSlotsSetting)))) {
    slotWait_ = target;
    ::SetStatusText(SlotWaitText(target.name, info.players, info.maxPlayers).c_str());
    return;
  }
  CancelSlotWait();
  if (JoinServer(this, target)) ShowHistoryIfShown();
}

void MainDlg::OnListSelectionChanged(wxListEvent& event) {
  event.Skip();
  if (!watchTimer_.IsRunning()) watchTimer_.StartOnce(0);
}

void MainDlg::OnWatchTimer(wxTimerEvent&) { WatchSelectedServer(); }

void MainDlg::WatchSelectedServer() { Details->Watch(WatchedServer(SelectedRows())); }

void MainDlg::OnSplitterMoved(wxSplitterEvent& event) {
  event.Skip();
  LayoutChanged();
}

int MainDlg::DetailsHeight() const { return ListSplitter->GetClientSize().y - ListSplitter->GetSashPosition(); }

void MainDlg::OnForgetPassword(wxCommandEvent&) {
  for (const ServerRow* row : SelectedRows()) ForgetServerPassword(row->DottedAddress(), row->port);
}

void MainDlg::OnRemove(wxCommandEvent&) { RemoveServerRow(ListControls()); }

void MainDlg::ShowListMenu() {
  std::unique_ptr<wxMenu> menu(platform::LoadPopupMenu(res::menu::ServerList));
  if (!menu) return;
  // Its top left corner at the cursor; its commands come back to this window.
  PopupMenu(menu.get(), ScreenToClient(wxGetMousePosition()));
}

// Every right click in the list opens the menu, on a row or not. The
// selection changes first as list controls elsewhere change it: a row not
// yet selected becomes the only selected one, a selected row keeps the
// selection as it is, and a click on no row clears it.
void MainDlg::OnListRowsRightDown(wxMouseEvent& event) {
  int flags = 0;
  const long row = ServerList->HitTest(event.GetPosition(), flags);
  ServerList->SetFocus();
  if (row == wxNOT_FOUND || !ServerList->IsSelected(row)) {
    ClearListSelection();
    if (row != wxNOT_FOUND) {
      ServerList->Select(row);
      ServerList->Focus(row);
    }
  }
  ShowListMenu();
}

void MainDlg::ClearListSelection() {
  for (long row = FirstSelectedRow(*ServerList); row != -1; row = ServerList->GetNextSelected(row)) {
    ServerList->Select(row, false);
  }
}

void MainDlg::OnListActivated(wxListEvent&) { OpenServerView(); }

void MainDlg::OnColumnClick(wxListEvent& event) {
  if (event.GetColumn() >= 0) ServerList->SortByHeaderAt(event.GetColumn());
}

void MainDlg::OnColumnRightClick(wxListEvent&) {
  if (ServerList->ChooseColumns()) LayoutChanged();
}

void MainDlg::OnFilterChanged(wxCommandEvent&) {
  ServerList->SetFilter(filterBar_.Read());
  ShowListCount();
}

void MainDlg::ShowListCount() {
  if (scans_->DownloadRunning() && shownSource_ == BrowseSource::kInternet) {
    ShowQueryProgress();
  } else {
    ShowServerCount(ListControls());
  }
}

std::vector<const ServerRow*> MainDlg::SelectedRows() const {
  std::vector<const ServerRow*> rows;
  for (long item = FirstSelectedRow(*ServerList); item != -1; item = ServerList->GetNextSelected(item)) {
    if (const ServerRow* row = ServerList->ShownRow(item)) rows.push_back(row);
  }
  return rows;
}

void MainDlg::OnAddFavourite(wxCommandEvent&) {
  if (favourites_.Add(SelectedRows())) ShowFavourites();
}

void MainDlg::OnRemoveFavourite(wxCommandEvent&) {
  if (favourites_.Remove(SelectedRows())) ShowFavourites();
}

void MainDlg::ShowFavourites() {
  ServerList->SetFavourites(favourites_.Keys());
  if (sourceListed_[static_cast<std::size_t>(BrowseSource::kFavourites)]) ListStoredSource(BrowseSource::kFavourites);
  ShowListCount();
}

ServerListModel& MainDlg::ModelOf(BrowseSource source) {
  return source == shownSource_ ? ServerList->Model() : parkedModels_[static_cast<std::size_t>(source)];
}

void MainDlg::ShowSource(BrowseSource source) {
  const std::size_t index = static_cast<std::size_t>(source);
  SourceButtons[index]->SetValue(true);
  if (source == shownSource_) return;
  ServerList->ExchangeModel(parkedModels_[static_cast<std::size_t>(shownSource_)]);
  ServerList->ExchangeModel(parkedModels_[index]);
  shownSource_ = source;
  // Shown for the first time: listed and asked at once (the refresh lists
  // it), or asked when next shown if another list's refresh holds the queries.
  const bool firstShow = source != BrowseSource::kInternet && !sourceListed_[index];
  if (firstShow) sourceListed_[index] = RefreshAllRows();
  if (!firstShow || !sourceListed_[index]) ListStoredSource(source);
  ShowListCount();
}

void MainDlg::OnSourceButton(wxCommandEvent& event) {
  for (std::size_t i = 0; i < kBrowseSourceCount; ++i) {
    if (SourceButtons[i]->GetId() == event.GetId()) ShowSource(kBrowseSources[i]);
  }
}

void MainDlg::ListStoredSource(BrowseSource source) {
  if (source != BrowseSource::kFavourites && source != BrowseSource::kHistory) return;
  if (scans_->RefreshRunning() && refreshSource_ == source) return;
  ServerListModel& model = ModelOf(source);
  const SettingsStore store(DefaultSettingsFolder());
  ListStoredServers(model, source == BrowseSource::kFavourites ? FavouriteRows(favourites_.All())
                                                               : HistoryRows(ReadJoinHistory(store)));
  if (source == shownSource_) ServerList->ShowModel();
}

void MainDlg::ShowHistoryIfShown() {
  if (sourceListed_[static_cast<std::size_t>(BrowseSource::kHistory)]) ListStoredSource(BrowseSource::kHistory);
  if (shownSource_ == BrowseSource::kHistory) ShowListCount();
}

bool MainDlg::SearchLan() {
  if (lanSearchRunning_) return false;
  lanSearchRunning_ = true;
  lanStop_ = std::make_shared<std::atomic<bool>>(false);
  ModelOf(BrowseSource::kLan).Clear();
  if (shownSource_ == BrowseSource::kLan) ServerList->ShowModel();
  std::thread([self = self_, options = options_.lan, stop = lanStop_] {
    ProbeLan(
        options,
        [&](const LanServer& server) {
          std::optional<ServerRow> row = RowFromReply(server.info, RowSource::kDownload, std::time(nullptr));
          if (row) self.Call([&](MainDlg& dlg) { dlg.AddLanRow(stop.get(), std::move(*row)); });
        },
        stop.get());
    self.Call([&](MainDlg& dlg) { dlg.LanSearchEnded(stop.get()); });
  }).detach();
  ShowListCount();
  UpdateQueryButtons();
  return true;
}

void MainDlg::AddLanRow(const std::atomic<bool>* search, ServerRow row) {
  if (search != lanStop_.get() || search->load()) return;  // stopped meanwhile
  ServerListModel& lan = ModelOf(BrowseSource::kLan);
  const std::size_t slot = lan.Append(std::move(row));
  if (shownSource_ == BrowseSource::kLan) {
    ServerList->ShowChangedRows({slot});
    ShowListCount();
  }
}

void MainDlg::LanSearchEnded(const std::atomic<bool>* search) {
  if (search != lanStop_.get()) return;
  lanSearchRunning_ = false;
  UpdateQueryButtons();
  if (shownSource_ == BrowseSource::kLan) ShowListCount();
}

RememberedLayout MainDlg::CurrentLayout() const {
  RememberedLayout layout;
  const wxRect rect = GetRect();
  const wxSize client = GetClientSize();
  layout.place = WindowPlace{rect.x, rect.y, client.x, client.y};
  layout.columns = ServerList->Columns();
  layout.sort = ServerList->Sort();
  layout.filter = ServerList->Filter();
  layout.detailsHeight = DetailsHeight();
  return layout;
}

void MainDlg::ApplyRememberedLayout() {
  const RememberedLayout stored = ReadRememberedLayout(SettingsStore(DefaultSettingsFolder()));
  const wxSize smallest = GetMinClientSize();
  bool placed = false;
  if (stored.place) {
    const wxRect place(stored.place->x, stored.place->y, stored.place->width, stored.place->height);
    // Kept only when it is no smaller than the window can be and its middle is on a screen.
    if (place.width >= smallest.x && place.height >= smallest.y &&
        wxDisplay::GetFromPoint(wxPoint(place.x + place.width / 2, place.y + 20)) != wxNOT_FOUND) {
      SetClientSize(place.GetSize());
      Move(place.GetPosition());
      placed = true;
    }
  }
  if (!placed) {
    // Room for the columns whole, within the screen's work area; the
    // original size stays the least.
    const int display = wxDisplay::GetFromWindow(this);
    const wxRect area = wxDisplay(display != wxNOT_FOUND ? static_cast<unsigned>(display) : 0u).GetClientArea();
    const wxSize frame = GetSize() - GetClientSize();
    SetClientSize(std::max(smallest.x, std::min(kOpeningClientSize.x, area.width - frame.x)),
                  std::max(smallest.y, std::min(kOpeningClientSize.y, area.height - frame.y)));
    CentreOnScreen();
  }
  if (stored.columns) ServerList->SetColumns(*stored.columns);
  filterBar_.Show(stored.filter);
  ServerList->SetFilter(filterBar_.Read());
  ServerList->SetSort(stored.sort);
  if (stored.detailsHeight) ListSplitter->SetSashPosition(ListSplitter->GetClientSize().y - *stored.detailsHeight);
  storedLayout_ = CurrentLayout();
}

void MainDlg::RememberLayout() {
  const RememberedLayout now = CurrentLayout();
  if (now == storedLayout_) return;
  // Only the values the file does not hold yet; one that failed is tried again at the next change.
  const SettingsStore store(DefaultSettingsFolder());
  if (WriteRememberedLayoutChanges(store, ReadRememberedLayout(store), now) == 0) storedLayout_ = now;
}

void MainDlg::LayoutChanged() {
  // Moves and sizes of the start-up are not the user's.
  if (connected_) layoutTimer_.StartOnce(kLayoutStoreDelayMs);
}

void MainDlg::OnLayoutTimer(wxTimerEvent&) { RememberLayout(); }

void MainDlg::OnMoved(wxMoveEvent& event) {
  LayoutChanged();
  event.Skip();
}

void MainDlg::OnSized(wxSizeEvent& event) {
  LayoutChanged();
  event.Skip();
}

void MainDlg::OnListLayoutEvent(wxListEvent& event) {
  LayoutChanged();
  event.Skip();
}

void MainDlg::OnFilterLayoutEvent(wxCommandEvent& event) {
  LayoutChanged();
  event.Skip();
}

void MainDlg::EndRunOnSignal() {
  layoutTimer_.Stop();
  // A native message box (the first run's question, an error) runs GTK's own
  // loop, which no wx loop's exit ends.
  platform::CancelOpenMessageBoxes();
  // A resize or move just before the signal: take it in first, or the size
  // stored is the one before it.
  platform::TakeInPendingResize(*this);
  if (connected_) RememberLayout();
  wxEventLoopBase* active = wxEventLoopBase::GetActive();
  if (active != nullptr && active == ownLoop_) {
    EndModal(wxID_CANCEL);
    return;
  }
  // A window over this one (a modal window, the splash, a wait): its run
  // ends first, and this is asked again from the run below it.
  if (active != nullptr) active->ScheduleExit(wxID_CANCEL);
  // Not at once: a window that takes a moment to end must not make this spin.
  endRunTimer_.StartOnce(kEndRunRetryMs);
}

void MainDlg::OnEndRunTimer(wxTimerEvent&) { EndRunOnSignal(); }

// The dialog keys no longer end the program (only the close button does):
// Enter adds the typed server from the address field, opens the selected
// row's window from the list and presses a focused button; Escape does nothing.
void MainDlg::OnCharHook(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (key == WXK_ESCAPE) return;
  wxWindow* focused = FindFocus();
  const bool inList = focused != nullptr && (focused == ServerList || focused->GetParent() == ServerList);
  if (key == WXK_F5 && event.GetModifiers() == wxMOD_NONE) {
    RefreshSelectedRows();
    return;
  }
  // The row menu from the keyboard, where every row action is.
  if (inList && (key == WXK_WINDOWS_MENU || (key == WXK_F10 && event.GetModifiers() == wxMOD_SHIFT))) {
    ShowListMenu();
    return;
  }
  // Ctrl+C elsewhere copies the text it always copied.
  if (inList && event.GetModifiers() == wxMOD_CONTROL && (key == 'C' || key == 'c')) {
    CopySelectedAddresses();
    return;
  }
  if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
    wxWindow* focus = FindFocus();
    if (auto* button = dynamic_cast<wxButton*>(focus); button != nullptr && button->GetParent() == this) {
      wxCommandEvent click(wxEVT_BUTTON, button->GetId());
      click.SetEventObject(button);
      button->GetEventHandler()->ProcessEvent(click);
      return;
    }
    if (focus == AddressField) {
      AddTypedServer();
      return;
    }
    if (focus != nullptr && (focus == ServerList || focus->GetParent() == ServerList)) OpenServerView();
    return;
  }
  event.Skip();
}
