/*
 * Shows the players and rules of one selected server in a panel and keeps them fresh. Watch passes
 * the selection to a DetailsWatch, and Arm sets one single-shot timer for the watch's next due
 * time. OnTimer polls the watch and starts each query on a detached thread. That thread asks for
 * the players and hands them to PlayersCame through the pane's WindowRef, and asks for the rules
 * for RulesCame only if PlayersCame accepts. Answers carrying a generation that is no longer
 * current are counted and dropped.
 */
#include "app/details_pane.h"

#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <iterator>
#include <thread>
#include <utility>

#include "platform/text.h"
#include "query/reply_assembly.h"
#include "query/reply_parse.h"
#include "settings/setting_values.h"
#include "views/view_logic.h"
#include "util/ui_text.h"
#include "platform/translations.h"

namespace {

struct ColumnDef {
  const char* title;
  int width;  // pixels
};

// In PlayerColumn's order.
const ColumnDef kPlayerColumns[] = {{N_("Name"), 180}, {N_("Score"), 60}, {N_("Time"), 80}};
const ColumnDef kRuleColumns[] = {{N_("Key"), 160}, {N_("Value"), 160}};

wxListView* MakeList(wxWindow* parent, const ColumnDef* columns, std::size_t count) {
  // Report mode with single selection; 200x120 is only the starting size, since the sizers give
  // the lists their stretch.
  auto* list = new wxListView(parent, wxID_ANY, wxDefaultPosition, wxSize(200, 120), wxLC_REPORT | wxLC_SINGLE_SEL);
  for (std::size_t i = 0; i < count; ++i) {
    list->InsertColumn(static_cast<long>(i), platform::Translated(columns[i].title), wxLIST_FORMAT_LEFT,
                       columns[i].width);
  }
  return list;
}

// The pane asks in the background, unasked by the user: a socket that cannot
// be had shows as no answer, never as a box.
class NoQueryBoxes : public QueryMessageSink {
 public:
  void ShowQueryMessage(const std::string&) override {}
};

// Both the constructor and SetUpdateInterval go through here, so the watch only ever gets the
// bounded interval.
std::chrono::milliseconds BoundedInterval(std::int32_t stored) {
  return std::chrono::milliseconds(ServerViewIntervalMs(stored));
}

}  // namespace

DetailsPane::DetailsPane(wxWindow* parent, std::int32_t updateIntervalMs)
    : wxPanel(parent, wxID_ANY),
      watch_(BoundedInterval(updateIntervalMs)),
      timer_(this),
      queriesToken_(std::make_shared<const int>(0)),
      self_(this) {
  status_ = new wxStaticText(this, wxID_ANY, platform::Translated(kDetailsNothingSelected));
  PlayerList = MakeList(this, kPlayerColumns, std::size(kPlayerColumns));
  RuleView = MakeList(this, kRuleColumns, std::size(kRuleColumns));

  auto* lists = new wxBoxSizer(wxHORIZONTAL);
  lists->Add(PlayerList, 3, wxEXPAND | wxRIGHT, 4);
  lists->Add(RuleView, 2, wxEXPAND);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(status_, 0, wxEXPAND | wxALL, 4);
  column->Add(lists, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 4);
  SetSizer(column);

  // Bound by the timer's id, so only this pane's timer reaches OnTimer.
  Bind(wxEVT_TIMER, &DetailsPane::OnTimer, this, timer_.GetId());
  PlayerList->Bind(wxEVT_LIST_COL_CLICK, &DetailsPane::OnPlayerHeader, this);
}

DetailsPane::~DetailsPane() {
  // The timer is stopped first, so no tick starts a query while the pane is going away.
  timer_.Stop();
  // A query still running finds no pane when it answers.
  self_.Clear();
}

void DetailsPane::Watch(const std::optional<ServerEndpoint>& server) {
  // After Stop, a selection change neither clears the lists nor arms the timer.
  if (stopped_) return;
  // Select is true only for a different server, so clicking the same row again keeps the lists,
  // the status and the pending wait.
  if (watch_.Select(server, DetailsWatch::Clock::now())) {
    // Nothing of the server before stays while the next one is asked.
    ClearLists();
    SetStatus(server ? DetailsAskingText(*server) : kDetailsNothingSelected);
  }
  // Runs even when nothing changed, so the timer always matches the watch's current due time.
  Arm();
}

void DetailsPane::Stop() {
  stopped_ = true;
  timer_.Stop();
  watch_.Select(std::nullopt, DetailsWatch::Clock::now());
}

void DetailsPane::SetUpdateInterval(std::int32_t updateIntervalMs) {
  watch_.SetInterval(BoundedInterval(updateIntervalMs));
}

void DetailsPane::SetSettleDelay(std::chrono::milliseconds settle) { watch_.SetSettleDelay(settle); }

// One single-shot timer, set for whatever the watch wants next: the end of
// the settling wait or the next tick.
void DetailsPane::Arm() {
  const std::optional<DetailsWatch::Clock::time_point> due = watch_.NextDue();
  // Stopped, or nothing due because no server is selected: the timer is turned off.
  if (stopped_ || !due) {
    timer_.Stop();
    return;
  }
  // Rounded up, and at least 1 ms, so a due time already past still fires at once. For example,
  // 0.3 ms rounds up to 1, and -5 ms is raised to 1.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - DetailsWatch::Clock::now());
  timer_.StartOnce(static_cast<int>(std::max<std::chrono::milliseconds::rep>(1, wait.count())));
}

void DetailsPane::OnTimer(wxTimerEvent&) {
  // Poll gives nothing before the due time or while a query still runs. Arm then follows the due
  // time the poll moved on.
  if (std::optional<DetailsQuery> query = watch_.Poll(DetailsWatch::Clock::now())) StartQuery(*query);
  Arm();
}

void DetailsPane::StartQuery(const DetailsQuery& query) {
  // The worker holds copies and the pane's reference only, so it may end
  // after the pane without touching it.
  std::thread([self = self_, token = queriesToken_, query, timeout = queryTimeout_] {
    const ServerEndpoint& server = query.server;
    // Room for a reply reassembled from split datagrams.
    std::vector<unsigned char> buffer(kMaxAssembledReply, 0);
    std::size_t received = 0;
    const bool answered =
        QueryPlayerReply(server.address.c_str(), server.port, buffer.data(), buffer.size(), timeout, &received) == 0;
    std::vector<PlayerInfo> players = answered ? PlayersInReply(buffer.data(), received) : std::vector<PlayerInfo>();
    // Stays false unless PlayersCame runs and accepts, so in any other case the worker stops
    // before asking for rules.
    bool goOn = false;
    self.Call([&](DetailsPane& pane) { goOn = pane.PlayersCame(query.generation, answered, std::move(players)); });
    if (!goOn) return;

    ::RuleList rules;
    NoQueryBoxes boxes;
    // Any result of zero or more counts as a rules answer. Socket messages go to the silent sink
    // instead of a box.
    const bool rulesAnswered = QueryRules(server.address.c_str(), server.port, rules, boxes, timeout) >= 0;
    self.Call([&](DetailsPane& pane) { pane.RulesCame(query.generation, rulesAnswered, rules); });
  }).detach();
}

bool DetailsPane::PlayersCame(std::uint64_t generation, bool answered, std::vector<PlayerInfo> players) {
  // A generation from an earlier selection is stale: its answer is counted and dropped, and the
  // worker is told to stop.
  if (!watch_.IsCurrent(generation)) {
    ++droppedAnswers_;
    return false;
  }
  const ServerEndpoint& server = *watch_.Selected();
  if (!answered) {
    // A failed player query ends the query here, since the worker will not ask for rules. Ending
    // it lets the next tick start another query.
    watch_.QueryEnded(generation);
    ClearLists();
    SetStatus(DetailsNoAnswerText(server));
    return false;
  }
  // Kept in reply order, so every re-sort starts from that order.
  players_ = std::move(players);
  ShowPlayers();
  // Rules shown on an earlier tick stay until the new ones come.
  SetStatus(ruleCount_ ? DetailsAnsweredText(server, players_.size(), RulesState::kAnswered, *ruleCount_)
                       : DetailsAnsweredText(server, players_.size(), RulesState::kAsking));
  ++playersShown_;
  if (onPlayersShown) onPlayersShown();
  return true;
}

void DetailsPane::RulesCame(std::uint64_t generation, bool answered, const ::RuleList& rules) {
  if (!watch_.IsCurrent(generation)) {
    ++droppedAnswers_;
    return;
  }
  // Ends the query before drawing, so the watch's next tick can start a new one.
  watch_.QueryEnded(generation);
  RuleView->DeleteAllItems();
  // The count stays empty when the rules did not answer, so the next player answer shows "asking
  // for rules" again.
  ruleCount_.reset();
  if (answered) {
    for (const RuleRow& row : RuleRows(rules)) {
      const long item = RuleView->InsertItem(RuleView->GetItemCount(), platform::ToWx(row.key));
      RuleView->SetItem(item, 1, platform::ToWx(row.value));
    }
    ruleCount_ = rules.size();
  }
  SetStatus(DetailsAnsweredText(*watch_.Selected(), players_.size(),
                                answered ? RulesState::kAnswered : RulesState::kNoAnswer, rules.size()));
}

void DetailsPane::SortPlayersBy(PlayerColumn column) {
  // The same column again flips the direction; a different column starts ascending.
  sort_ = ClickedPlayerSort(sort_, column);
  PlayerList->ShowSortIndicator(static_cast<int>(column), sort_.ascending);
  ShowPlayers();
}

void DetailsPane::OnPlayerHeader(wxListEvent& event) {
  const int column = event.GetColumn();
  // Clicks on a header outside the three player columns are ignored.
  if (column >= 0 && column < static_cast<int>(std::size(kPlayerColumns))) {
    SortPlayersBy(static_cast<PlayerColumn>(column));
  }
}

void DetailsPane::ShowPlayers() {
  // Frozen while the rows are rebuilt, so the list is drawn once rather than row by row.
  PlayerList->Freeze();
  PlayerList->DeleteAllItems();
  // SortedPlayers works on a copy, so players_ itself keeps the reply order.
  for (const PlayerInfo& player : SortedPlayers(players_, sort_)) {
    const PlayerRow row = PlayerRowTexts(player);
    const long item = PlayerList->InsertItem(PlayerList->GetItemCount(), platform::ToWx(row.name));
    PlayerList->SetItem(item, 1, platform::ToWx(row.score));
    PlayerList->SetItem(item, 2, platform::ToWx(row.time));
  }
  PlayerList->Thaw();
}

void DetailsPane::ClearLists() {
  players_.clear();
  // Clearing the count makes the next player answer report the rules as still being asked for.
  ruleCount_.reset();
  PlayerList->DeleteAllItems();
  RuleView->DeleteAllItems();
}

void DetailsPane::SetStatus(const std::string& text) { status_->SetLabelText(platform::Translated(text)); }

std::string DetailsPane::StatusText() const { return platform::FromWx(status_->GetLabelText()); }
