#include "views/server_view.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include <thread>
#include <utility>

#include "platform/dialog_builder.h"
#include "platform/text.h"
#include "query/reply_assembly.h"
#include "query/reply_parse.h"
#include "res/resources.h"
#include "settings/launch_game.h"
#include "settings/setting_values.h"
#include "views/join_server.h"
#include "views/server_rules.h"
#include "util/ui_text.h"
#include "platform/translations.h"

namespace {

struct ColumnDef {
  const char* title;
  int width;  // pixels
};

const ColumnDef kPlayerColumns[] = {{"#", 25}, {N_("Name"), 200}, {N_("Score"), 50}, {N_("Time"), 70}};

bool IsEnterKey(int code) { return code == WXK_RETURN || code == WXK_NUMPAD_ENTER; }

}  // namespace

wxBEGIN_EVENT_TABLE(ServerView, wxDialog)
  // The window has one timer; its id is not looked at.
  EVT_TIMER(wxID_ANY, ServerView::OnTimer)
  EVT_BUTTON(res::serverview::Close, ServerView::OnClose)
  EVT_BUTTON(res::serverview::Join, ServerView::OnJoin)
  EVT_BUTTON(res::serverview::JoinWhenSlotFrees, ServerView::OnJoinWhenSlotFrees)
  EVT_BUTTON(res::serverview::Rules, ServerView::OnRules)
  EVT_CHAR_HOOK(ServerView::OnCharHook)
wxEND_EVENT_TABLE()

void InsertPlayerListColumns(wxListView& list) {
  long column = 0;
  for (const ColumnDef& def : kPlayerColumns) {
    list.InsertColumn(column++, platform::Translated(def.title), wxLIST_FORMAT_LEFT, def.width);
  }
}

ServerView::ServerView(wxWindow* owner, std::string address, int port,
                       std::int32_t updateIntervalMs)
    : address_(std::move(address)),
      port_(port),
      updateIntervalMs_(ServerViewIntervalMs(updateIntervalMs)),
      timer_(this, kServerViewTimerId),
      self_(this) {
  const res::Dialog& table = *res::FindDialog(res::dlg::ServerView);
  controls_ = platform::BuildDialog(*this, owner, table);
  // The player list grows with the window.
  platform::MakeResizable(*this, table, controls_);
  PlayerList = dynamic_cast<wxListView*>(FindWindow(res::serverview::PlayerList));
  // Escape and the close box press "Close".
  SetEscapeId(res::serverview::Close);
}

ServerView::~ServerView() {
  timer_.Stop();
  // A refresh still running finds no window when it answers.
  self_.Clear();
}

int ServerView::ShowModal() {
  Initialise();
  return wxDialog::ShowModal();
}

void ServerView::EndModal(int retCode) {
  // A closed window asks the server nothing more.
  closed_ = true;
  timer_.Stop();
  wxDialog::EndModal(retCode);
}

void ServerView::Initialise() {
  if (initialised_) return;
  initialised_ = true;

  InsertPlayerListColumns(*PlayerList);
  SetTitle(platform::ToWx(ServerViewCaption(address_, port_, 0)));
  StartRefresh();
  // The read-only boxes take the focus here; the first tab stop of the
  // original is the player list.
  PlayerList->SetFocus();
}

bool ServerView::StartRefresh() {
  if (refreshRunning_) return false;
  refreshRunning_ = true;
  // The worker holds copies and the window's reference only, so it may end
  // after the window without touching it.
  std::thread([self = self_, address = address_, port = port_, timeout = queryTimeout_] {
    ServerInfo info;
    if (QueryServerInfo(address.c_str(), port, info, timeout) != 0) {
      self.Call([](ServerView& view) { view.RefreshEnded(false); });
      return;
    }
    const ServerBoxes boxes = ServerBoxTexts(address, port, info);
    if (!self.Call([&](ServerView& view) {
          view.ShowBoxes(boxes);
          view.ShowAnswering(0);
          view.gamePort_ = info.gamePort;
          view.serverName_ = info.name;
          view.needsPassword_ = info.password;
        })) {
      return;
    }

    // Room for a reply reassembled from split datagrams.
    std::vector<unsigned char> buffer(kMaxAssembledReply, 0);
    std::size_t received = 0;
    QueryPlayerReply(address.c_str(), port, buffer.data(), buffer.size(), timeout, &received);
    const std::vector<PlayerInfo> players = PlayersInReply(buffer.data(), received);
    self.Call([&](ServerView& view) {
      view.ShowPlayers(players);
      view.RefreshEnded(true);
    });
  }).detach();
  return true;
}

void ServerView::RefreshEnded(bool answered) {
  refreshRunning_ = false;
  // The last values stay; a server that is down for a while may come back.
  if (!answered && notAnsweringSince_ == 0) ShowAnswering(std::time(nullptr));
  if (!timer_.IsRunning() && !closed_) timer_.Start(updateIntervalMs_);
}

void ServerView::ShowAnswering(std::time_t notAnsweringSince) {
  if (notAnsweringSince == notAnsweringSince_) return;
  notAnsweringSince_ = notAnsweringSince;
  SetTitle(platform::ToWx(ServerViewCaption(address_, port_, notAnsweringSince_)));
  // An answer writes its own ping.
  if (notAnsweringSince_ != 0) SetBox(res::serverview::Ping, kNoPingText);
}

void ServerView::SetBox(int id, const std::string& text) {
  if (auto* box = dynamic_cast<wxTextCtrl*>(FindWindow(id))) box->ChangeValue(platform::ToWx(text));
}

void ServerView::ShowBoxes(const ServerBoxes& boxes) {
  SetBox(res::serverview::Address, boxes.address);
  SetBox(res::serverview::Type, boxes.type);
  SetBox(res::serverview::Name, boxes.name);
  SetBox(res::serverview::Game, boxes.game);
  SetBox(res::serverview::Map, boxes.map);
  SetBox(res::serverview::Players, boxes.players);
  SetBox(res::serverview::System, boxes.system);
  SetBox(res::serverview::Ping, boxes.ping);
}

void ServerView::ShowPlayers(const std::vector<PlayerInfo>& players) {
  PlayerList->DeleteAllItems();
  for (const PlayerInfo& player : players) AddPlayerRow(player);
}

void ServerView::AddPlayerRow(const PlayerInfo& player) {
  const PlayerRow row = PlayerRowTexts(player);
  const long item = PlayerList->InsertItem(PlayerList->GetItemCount(), platform::ToWx(row.index));
  PlayerList->SetItem(item, 1, platform::ToWx(row.name));
  PlayerList->SetItem(item, 2, platform::ToWx(row.score));
  PlayerList->SetItem(item, 3, platform::ToWx(row.time));
}

void ServerView::OnTimer(wxTimerEvent&) {
  // A tick is dropped, never queued, while the last refresh still runs.
  if (!StartRefresh()) ++skippedTicks_;
}

void ServerView::OnClose(wxCommandEvent&) {
  if (IsModal()) {
    EndModal(0);
  } else {
    closed_ = true;
    timer_.Stop();
    Hide();
  }
}

void ServerView::OnJoin(wxCommandEvent&) {
  // The window's own address, which the Address box shows once the server
  // has answered; before that the box is empty, the address is not. Players
  // connect to the game port the server last named, if it named one.
  JoinServer(this, JoinTarget{address_, port_, gamePort_, serverName_, needsPassword_});
}

void ServerView::OnJoinWhenSlotFrees(wxCommandEvent&) {
  StartSlotWait(this, JoinTarget{address_, port_, gamePort_, serverName_, needsPassword_});
}

void ServerView::OnRules(wxCommandEvent&) {
  ServerRules rules(this, address_, port_);
  rules.SetQueryTimeout(queryTimeout_);
  rules.ShowModal();
}

void ServerView::OnCharHook(wxKeyEvent& event) {
  // Enter presses a focused push button itself, and "Join" otherwise: it is
  // the default button.
  if (IsEnterKey(event.GetKeyCode()) && dynamic_cast<wxButton*>(FindFocus()) == nullptr) {
    wxCommandEvent join(wxEVT_BUTTON, res::serverview::Join);
    join.SetEventObject(FindWindow(res::serverview::Join));
    ProcessWindowEvent(join);
    return;
  }
  event.Skip();
}
