#include "views/server_view.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include <utility>

#include "platform/dialog_builder.h"
#include "platform/text.h"
#include "res/resources.h"
#include "settings/launch_game.h"
#include "views/server_rules.h"
#include "views/view_logic.h"

namespace {

struct ColumnDef {
  const char* title;
  int width;  // pixels
};

const ColumnDef kPlayerColumns[] = {{"#", 25}, {"Name", 200}, {"Score", 50}, {"Time", 70}};

bool IsEnterKey(int code) { return code == WXK_RETURN || code == WXK_NUMPAD_ENTER; }

}  // namespace

wxBEGIN_EVENT_TABLE(ServerView, wxDialog)
  // The window has one timer; its id is not looked at.
  EVT_TIMER(wxID_ANY, ServerView::OnTimer)
  EVT_BUTTON(res::serverview::Close, ServerView::OnClose)
  EVT_BUTTON(res::serverview::Join, ServerView::OnJoin)
  EVT_BUTTON(res::serverview::Rules, ServerView::OnRules)
  EVT_CHAR_HOOK(ServerView::OnCharHook)
wxEND_EVENT_TABLE()

void InsertPlayerListColumns(wxListView& list) {
  long column = 0;
  for (const ColumnDef& def : kPlayerColumns) {
    list.InsertColumn(column++, def.title, wxLIST_FORMAT_LEFT, def.width);
  }
}

ServerView::ServerView(wxWindow* owner, std::string address, int port,
                       std::int32_t updateIntervalMs)
    : address_(std::move(address)),
      port_(port),
      updateIntervalMs_(updateIntervalMs),
      timer_(this, kServerViewTimerId) {
  controls_ = platform::BuildDialog(*this, owner, *res::FindDialog(res::dlg::ServerView));
  PlayerList = dynamic_cast<wxListView*>(FindWindow(res::serverview::PlayerList));
  // Escape and the close box press "Close".
  SetEscapeId(res::serverview::Close);
}

ServerView::~ServerView() { timer_.Stop(); }

int ServerView::ShowModal() {
  Initialise();
  return wxDialog::ShowModal();
}

void ServerView::EndModal(int retCode) {
  // A closed window asks the server nothing more.
  timer_.Stop();
  wxDialog::EndModal(retCode);
}

void ServerView::Initialise() {
  if (initialised_) return;
  initialised_ = true;

  InsertPlayerListColumns(*PlayerList);
  SetTitle(platform::ToWx("Server Information - " + HostPortText(address_, port_)));
  if (RefreshView() == 1) {
    updateIntervalMs_ = IntervalAfterNegativeRule(updateIntervalMs_);
    timer_.Start(TimerPeriodMs(updateIntervalMs_));
  }
  // The read-only boxes take the focus here; the first tab stop of the
  // original is the player list.
  PlayerList->SetFocus();
}

void ServerView::SetBox(int id, const std::string& text) {
  if (auto* box = dynamic_cast<wxTextCtrl*>(FindWindow(id))) box->ChangeValue(platform::ToWx(text));
}

int ServerView::RefreshView() {
  ServerInfo info;
  if (QueryServerInfo(address_.c_str(), port_, info, queryTimeout_) != 0) return 0;

  const ServerBoxes boxes = ServerBoxTexts(address_, port_, info);
  SetBox(res::serverview::Address, boxes.address);
  SetBox(res::serverview::Type, boxes.type);
  SetBox(res::serverview::Name, boxes.name);
  SetBox(res::serverview::Game, boxes.game);
  SetBox(res::serverview::Map, boxes.map);
  SetBox(res::serverview::Players, boxes.players);
  SetBox(res::serverview::System, boxes.system);
  SetBox(res::serverview::Ping, boxes.ping);

  std::vector<unsigned char> buffer(kPlayerBufferSize, 0);
  QueryPlayers(address_.c_str(), port_, buffer.data(), buffer.size(), queryTimeout_);
  PlayerList->DeleteAllItems();
  for (const PlayerInfo& player : PlayersInReply(buffer.data(), buffer.size())) {
    AddPlayerRow(player);
  }
  return 1;
}

void ServerView::AddPlayerRow(const PlayerInfo& player) {
  const PlayerRow row = PlayerRowTexts(player);
  const long item = PlayerList->InsertItem(PlayerList->GetItemCount(), platform::ToWx(row.index));
  PlayerList->SetItem(item, 1, platform::ToWx(row.name));
  PlayerList->SetItem(item, 2, platform::ToWx(row.score));
  PlayerList->SetItem(item, 3, platform::ToWx(row.time));
}

void ServerView::OnTimer(wxTimerEvent&) {
  // The first failed refresh ends the refreshing; the last values stay.
  if (RefreshView() == 0) timer_.Stop();
}

void ServerView::OnClose(wxCommandEvent&) {
  if (IsModal()) {
    EndModal(0);
  } else {
    timer_.Stop();
    Hide();
  }
}

void ServerView::OnJoin(wxCommandEvent&) {
  const auto* box = dynamic_cast<wxTextCtrl*>(FindWindow(res::serverview::Address));
  const std::string address = box ? platform::FromWx(box->GetValue()) : std::string();
  LaunchGame(address.c_str());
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
