// The main window: the server list, the address field, the buttons, the
// status line, and the master connection that its workers share.
#pragma once

#include <wx/dialog.h>
#include <wx/iconbndl.h>
#include <wx/timer.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/browse_sources.h"
#include "app/browser_window.h"
#include "app/list_scans.h"
#include "app/server_list.h"
#include "app/add_server.h"
#include "app/favourite_book.h"
#include "app/filter_bar.h"
#include "app/remembered_layout.h"
#include "platform/window_ref.h"
#include "master/master_link.h"
#include "master/steam_list_download.h"
#include "settings/steam_settings.h"
#include "master/master_sinks.h"
#include "query/lan_probe.h"
#include "query/server_query.h"
#include "views/join_server.h"

class wxButton;
class wxCheckBox;
class wxEventLoopBase;
class wxMoveEvent;
class wxSizeEvent;
class wxListEvent;
class wxMouseEvent;
class wxListView;
class wxRadioButton;
class wxSplitterWindow;
class wxSplitterEvent;
class DetailsPane;
class wxStaticText;
class wxTextCtrl;

class MainListSink;
class MainStatusSink;

inline constexpr int kListButtonTimerId = 2;
inline constexpr int kKeepAliveTimerId = 3;
inline constexpr int kKeepAliveIntervalMs = 1000;
inline constexpr int kScanTimerId = 4;
inline constexpr int kLayoutTimerId = 5;
inline constexpr int kSlotWaitTimerId = 6;
inline constexpr int kWatchTimerId = 7;
inline constexpr int kMasterRetryTimerId = 8;
inline constexpr int kEndRunTimerId = 9;
inline constexpr int kEndRunRetryMs = 20;
// The details pane's height when none is remembered, and the least either
// side of its splitter keeps.
inline constexpr int kDetailsPanePixels = 110;
inline constexpr int kSmallestPanePixels = 40;
// The window's inner size when none is remembered, as the screen allows.
inline const wxSize kOpeningClientSize{900, 600};
// The layout is stored this long after its last change: a drag stores once.
inline constexpr int kLayoutStoreDelayMs = 500;
// Query results reach the list in batches, at most this often.
inline constexpr int kScanBatchIntervalMs = 50;

// Where the master is and how long things wait. The program keeps the
// defaults; tests point the window at a fake master and shorten the waits.
struct MainWindowOptions {
  MasterEndpoint master;
  // The program connects to the master its MasterServer setting names; tests
  // keep the one given above.
  bool masterFromSettings = false;
  // Without a master at the start-up, how often the browser tries it again.
  std::chrono::milliseconds masterRetryInterval{10000};
  MasterTimeouts timeouts;
  // Each game server query of the list and of "Add".
  std::chrono::milliseconds queryTimeout = kQueryTimeout;
  // Sends per second of the list's queries; unset: the QueriesPerSecond setting.
  std::optional<double> queriesPerSecond;
  // Requests sent again to a silent server of the list; unset: the QueryRetries setting.
  std::optional<int> queryRetries;
  // The waits of a download from the Steam master.
  SteamDownloadLimits steamLimits;
  std::chrono::milliseconds splashCloseDelay = kSplashCloseDelay;
  std::chrono::milliseconds listButtonDelay = kListButtonDelay;
  // Sees each splash text on the connect worker's thread before it shows.
  std::function<void(const std::string&)> onSplashText;
  // The LAN search; tests keep it on loopback and on their servers' ports.
  LanProbeOptions lan;
  // How long the window, when it goes, waits for its workers to end. The
  // program waits for none: they end with the process.
  std::chrono::milliseconds workerStopWait{0};
};

class MainDlg : public wxDialog, public BrowserWindow {
 public:
  // What ShowModal returns when the start-up steps could not run.
  static constexpr int kNoConnection = -2;

  explicit MainDlg(MainWindowOptions options = {});
  ~MainDlg() override;

  // Runs the start-up steps (once) before the window first shows.
  int ShowModal() override;
  // The start-up steps; they run while the window is still hidden. A master
  // that cannot be reached is said in a box, and the window opens all the
  // same (see MasterAway). True once they have run.
  bool Initialise();

  // Queries every server of the list shown again ("Refresh List") in the
  // background; each row is rewritten as its reply comes. The favourites and
  // the history list what is stored first; the LAN is searched anew. False
  // while a refresh runs.
  bool RefreshAllRows();
  // Shows the rows of a list source; a source shown for the first time is
  // queried at once.
  void ShowSource(BrowseSource source);
  BrowseSource ShownSource() const { return shownSource_; }
  // A source's rows, shown or not.
  ServerListModel& ModelOf(BrowseSource source);
  // Queries the selected rows again (F5, "Refresh" in their menu). False when
  // none is selected or a refresh runs.
  bool RefreshSelectedRows();
  // "ADDRESS:PORT" of each selected row, one a line, to the clipboard (Ctrl+C
  // in the list, "Copy address" in its menu).
  void CopySelectedAddresses();
  // "Stop": ends the running download's and refresh's queries at once; the
  // rows that came stay, and the count and the status line say how far the
  // queries got. False when none ran.
  bool StopListQueries();
  // "Join when a slot frees": asks the server at the server information
  // window's interval (every 2 s at the most) and joins once a slot is free;
  // the status line tells the wait. One wait at a time: a new one replaces
  // it. A server with a free slot now is joined at once.
  void WaitForSlot(const JoinTarget& target);
  void CancelSlotWait();
  bool SlotWaitRunning() const { return slotWait_.has_value(); }
  const wxTimer& SlotWaitTimer() const { return slotWaitTimer_; }
  // True while a download's or a refresh's queries run, or the LAN is searched.
  bool ListQueriesRunning() const;

  const wxTimer& KeepAliveTimer() const { return keepAliveTimer_; }
  const wxTimer& ListButtonTimer() const { return listButtonTimer_; }
  const wxTimer& LayoutTimer() const { return layoutTimer_; }
  const std::shared_ptr<MasterLink>& Master() const { return link_; }
  const MainWindowOptions& Options() const { return options_; }
  ServerListControls ListControls() const { return {ServerList, ServerCountLabel}; }
  const std::shared_ptr<ListScans>& Scans() const { return scans_; }
  // The window as workers reach it.
  const WindowRef<BrowserWindow>& Self() const { return browser_; }

  // UI thread: the status text and, for immediate, a repaint before returning.
  void ShowStatusLine(const std::string& line, bool immediate) override;
  void ShowVersionText(const std::string& text) override;
  // UI thread: brings "Get new list" back after the list button delay.
  void StartListButtonTimer();

  // UI thread, for the download: a new list begins; the master's list was
  // cut at the record limit; the last record has been read.
  void BeginDownloadRows() override;
  void ShowRecordLimit() override;
  void DownloadRecordsOver() override;
  // UI thread: applies the query results that have come in.
  void ApplyScanResults();
  // UI thread: the add worker is done; "Add" can be pressed again.
  void AddFinished() override;
  // UI thread: a typed server's row, behind the others, and the count.
  void AppendTypedRow(ServerRow row) override;
  // UI thread, when the program is told to end (SIGTERM, SIGINT): stores the
  // layout, then ends the windows' runs from the innermost out, so the
  // program ends as after the close button.
  void EndRunOnSignal();
  // Where "Get new list" takes the list from, read once at the start-up.
  ListSource Source() const { return source_; }
  // True while the start-up's master has not been reached: the status line
  // says so and the master is tried again in the background.
  bool MasterAway() const { return masterAway_; }
  const wxTimer& MasterRetryTimer() const { return masterRetryTimer_; }

  // Bound by the start-up.
  ServerListView* ServerList = nullptr;
  wxStaticText* VersionLabel = nullptr;
  wxStaticText* StatusLine = nullptr;
  wxButton* GetNewListButton = nullptr;
  // The "Total Servers" text: the first control without an id of its own.
  wxStaticText* ServerCountLabel = nullptr;
  wxTextCtrl* AddressField = nullptr;
  wxButton* RefreshListButton = nullptr;
  wxButton* AddButton = nullptr;
  wxButton* StopButton = nullptr;
  // Below the list, in a splitter the user drags: the selected server's
  // players and rules.
  wxSplitterWindow* ListSplitter = nullptr;
  DetailsPane* Details = nullptr;
  // The list sources, in the order of kBrowseSources.
  std::array<wxRadioButton*, kBrowseSourceCount> SourceButtons{};
  // The filter bar.
  wxTextCtrl* FilterField = nullptr;
  wxTextCtrl* MaxPingField = nullptr;
  wxCheckBox* HideEmptyBox = nullptr;
  wxCheckBox* HideFullBox = nullptr;
  wxCheckBox* FavouritesOnlyBox = nullptr;
  wxCheckBox* HidePasswordedBox = nullptr;
  wxCheckBox* HideBotsOnlyBox = nullptr;
  wxCheckBox* VacOnlyBox = nullptr;

  const std::vector<Favourite>& Favourites() const { return favourites_.All(); }

 private:
  void BindControls();
  void OpenServerView();
  void ShowListMenu();
  void ClearListSelection();
  ScanOptions ListScanOptions() const;
  void StartScanTimer();
  // Refresh List while no queries run, Stop while they do.
  void UpdateQueryButtons();
  void ShowQueryProgress();
  // Disables a button, first moving the keyboard focus off it to the list.
  void DisableKeepingFocus(wxButton& button);
  // "Add": the checks and queries run on a worker, the boxes and the row
  // come on this thread.
  void AddTypedServer();
  // "Get new list" from the Steam master, on a worker.
  void StartSteamDownload();
  void UseListSource(ListSource source);
  // The count text, or the download's progress while it runs.
  void ShowListCount();
  std::vector<const ServerRow*> SelectedRows() const;
  // The list marks the favourites as they are now.
  void ShowFavourites();
  RememberedLayout CurrentLayout() const;
  void ApplyRememberedLayout();
  void RememberLayout();
  // A change of the place, size, column widths, sort or filter: stored when
  // the changes pause.
  void LayoutChanged();
  void OnLayoutTimer(wxTimerEvent& event);
  void OnMoved(wxMoveEvent& event);
  void OnSized(wxSizeEvent& event);
  void OnListLayoutEvent(wxListEvent& event);
  void OnFilterLayoutEvent(wxCommandEvent& event);

  void OnKeepAliveTimer(wxTimerEvent& event);
  void OnListButtonTimer(wxTimerEvent& event);
  void OnScanTimer(wxTimerEvent& event);
  void OnOptions(wxCommandEvent& event);
  void OnRefreshList(wxCommandEvent& event);
  void OnGetNewList(wxCommandEvent& event);
  void OnAdd(wxCommandEvent& event);
  void OnHelp(wxCommandEvent& event);
  void OnViewInfo(wxCommandEvent& event);
  void OnJoin(wxCommandEvent& event);
  void OnRemove(wxCommandEvent& event);
  void OnListRowsRightDown(wxMouseEvent& event);
  void OnListActivated(wxListEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void OnColumnClick(wxListEvent& event);
  void OnColumnRightClick(wxListEvent& event);
  void OnFilterChanged(wxCommandEvent& event);
  void OnAddFavourite(wxCommandEvent& event);
  void OnRefreshSelected(wxCommandEvent& event);
  void OnCopyAddress(wxCommandEvent& event);
  void OnStop(wxCommandEvent& event);
  void OnForgetPassword(wxCommandEvent& event);
  void OnSourceButton(wxCommandEvent& event);
  void OnListSelectionChanged(wxListEvent& event);
  void OnSplitterMoved(wxSplitterEvent& event);
  // The details pane watches the one selected server, if one is.
  void WatchSelectedServer();
  void OnWatchTimer(wxTimerEvent& event);
  // The master named in the settings, in place of the built-in one; false
  // when the setting names none that can be used.
  bool UseNamedMaster();
  // No master at the start-up: red status, tries in the background.
  void WaitForMaster();
  void OnMasterRetryTimer(wxTimerEvent& event);
  void OnEndRunTimer(wxTimerEvent& event);
  int DetailsHeight() const;
  void OnJoinWhenSlotFrees(wxCommandEvent& event);
  void OnCancelSlotWait(wxCommandEvent& event);
  void OnSlotWaitTimer(wxTimerEvent& event);
  // UI thread: the wait's query answered (or not).
  void SlotWaitAnswered(bool answered, const ServerInfo& info);
  // UI thread: a server of the LAN answered; the search ended.
  // Each search is known by its stop flag: a stopped one's late calls are dropped.
  void AddLanRow(const std::atomic<bool>* search, ServerRow row);
  void LanSearchEnded(const std::atomic<bool>* search);
  // The favourites' or the history's rows follow what is stored (not while
  // their refresh runs: its replies find rows by number).
  void ListStoredSource(BrowseSource source);
  // After a join: the history, once listed, shows it.
  void ShowHistoryIfShown();
  // The LAN source: servers answering a broadcast, searched on a worker.
  bool SearchLan();
  void OnRemoveFavourite(wxCommandEvent& event);

  MainWindowOptions options_;
  WindowRef<MainDlg> self_;  // for the window's own workers
  WindowRef<BrowserWindow> browser_;
  std::shared_ptr<MasterLink> link_;
  std::shared_ptr<MainStatusSink> statusSink_;
  std::shared_ptr<ListScans> scans_;
  std::shared_ptr<MainListSink> listSink_;
  std::vector<wxWindow*> controls_;
  wxRect statusRect_;  // as the table places it, moved with the window's size
  wxRect statusRectBuilt_;
  wxSize clientSizeBuilt_;
  FilterBar filterBar_;
  FavouriteBook favourites_{SettingsStore("")};  // the settings folder's, from the start-up on
  // The layout as last stored (or found at the start-up).
  RememberedLayout storedLayout_;
  wxIconBundle programIcon_;
  wxTimer keepAliveTimer_;
  wxTimer listButtonTimer_;
  wxTimer scanTimer_;
  wxTimer layoutTimer_;
  wxTimer slotWaitTimer_;
  std::optional<JoinTarget> slotWait_;
  bool slotQueryRunning_ = false;
  // The main window's own modal run, to tell it from the runs of windows opened over it.
  wxEventLoopBase* ownLoop_ = nullptr;
  bool initialised_ = false;
  bool connected_ = false;
  // The download's records are all read; "Get new list" comes back when
  // their queries have ended.
  bool listButtonAfterScan_ = false;
  bool recordLimitReached_ = false;
  bool addRunning_ = false;
  ListSource source_ = ListSource::kTarnwickMaster;
  // The list source shown; the others' rows wait in parkedModels_.
  BrowseSource shownSource_ = BrowseSource::kInternet;
  // The source whose rows the running (or last) refresh rewrites.
  BrowseSource refreshSource_ = BrowseSource::kInternet;
  std::array<ServerListModel, kBrowseSourceCount> parkedModels_;
  std::array<bool, kBrowseSourceCount> sourceListed_{};  // shown once, so queried once
  bool lanSearchRunning_ = false;
  std::shared_ptr<std::atomic<bool>> lanStop_;
  // Selection changes come in bursts (a range, a new list): one look at the end.
  wxTimer watchTimer_;
  wxTimer masterRetryTimer_;
  wxTimer endRunTimer_;  // asks EndRunOnSignal again until the windows over this one have ended
  std::chrono::steady_clock::time_point lastMasterTry_{};
  bool masterAway_ = false;
  // The running Steam download, for the window to stop when it goes, and the
  // requests of earlier ones, which count against the master's limit.
  std::shared_ptr<SteamListDownload> steamDownload_;
  std::shared_ptr<SteamRequestLog> steamRequests_;

  wxDECLARE_EVENT_TABLE();
};
