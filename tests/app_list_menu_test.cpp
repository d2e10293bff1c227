// The server list's pop-up menu: opened by a right click anywhere in the list,
// its items, the selection it acts on, and its commands. An open pop-up holds
// the pointer and keyboard of the whole display (and cannot open while another
// program holds them), so these tests take turns with the other tests that use
// the display's input; see app.cmake.
#include <gtest/gtest.h>
#include <wx/listctrl.h>
#include <wx/menu.h>

#include <string>
#include <utility>
#include <vector>

#include "app/main_dlg.h"
#include "app_test_support.h"
#include "views/server_view.h"

namespace {

using namespace app_test;

using ServerList = MainWindowTest;

// A right click in the list as the mouse gives it: on a row (as wx's list
// handles it) or below the last one.
void RightClickAt(wxListView& list, long row) {
  wxWindow* rows = list.GetTargetWindow();
  wxPoint at;
  if (row >= 0) {
    wxRect rect;
    ASSERT_TRUE(list.GetItemRect(row, rect));
    at = rows->ScreenToClient(list.ClientToScreen(rect.GetPosition() + wxPoint(40, rect.height / 2)));
  } else {
    at = wxPoint(40, rows->GetClientSize().y - 5);
  }
  wxMouseEvent down(wxEVT_RIGHT_DOWN);
  down.SetPosition(at);
  down.SetEventObject(rows);
  down.m_rightDown = true;
  rows->GetEventHandler()->ProcessEvent(down);
}

// The menu opens at the cursor on any right click in the list, with or
// without a row under it. On a row that was not selected it becomes the only
// selection; on no row the selection is cleared first.
TEST_F(ServerList, ContextMenuOnAnyRightClick) {
  struct Case {
    const char* name;
    bool emptyList;
    std::vector<long> selected;
    long clickedRow;  // -1: below the last row
    std::vector<long> selectedWhenOpen;
  };
  const Case cases[] = {
      {"on a selected row", false, {0, 1}, 1, {0, 1}},
      {"on a row not selected", false, {1, 2}, 0, {0}},
      {"below the last row", false, {0, 2}, -1, {}},
      {"in an empty list", true, {}, -1, {}},
  };
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dlg->ServerList->DeleteAllItems();
    if (!c.emptyList) Prefill(*dlg, {"10.0.0.1:1", "10.0.0.2:1", "10.0.0.3:1"});
    SelectRows(*dlg->ServerList, c.selected);
    PumpFor(30ms);

    PopupWatcher watcher(*dlg);
    std::vector<std::pair<int, std::string>> items;
    std::vector<long> selectedWhenOpen;
    watcher.onOpen = [&](wxMenu& menu) {
      for (wxMenuItem* item : menu.GetMenuItems()) {
        items.emplace_back(platform::ResourceCommandId(item->GetId()), platform::FromWx(item->GetItemLabelText()));
      }
      for (long row = dlg->ServerList->GetFirstSelected(); row != -1; row = dlg->ServerList->GetNextSelected(row)) {
        selectedWhenOpen.push_back(row);
      }
      EXPECT_TRUE(DismissPopup(menu));
    };
    ModalGuard guard(10000ms);
    RightClickAt(*dlg->ServerList, c.clickedRow);
    PumpFor(50ms);
    EXPECT_EQ(watcher.opened, 1);
    EXPECT_EQ(items, (std::vector<std::pair<int, std::string>>{{32775, "View Info"}, {32774, "Join"}, {32772, "Remove"}}));
    EXPECT_EQ(selectedWhenOpen, c.selectedWhenOpen);
    EXPECT_EQ(dlg->ServerList->GetItemCount(), c.emptyList ? 0 : 3);
  }
}

// Choosing an item of the opened menu reaches the window's command; in an
// empty list "View Info" and "Join" do nothing.
TEST_F(ServerList, ContextMenuCommandsReachTheWindow) {
  auto dlg = Start();
  ASSERT_TRUE(initialised);
  Prefill(*dlg, {"10.0.0.1:1", "10.0.0.2:1"});
  SelectRows(*dlg->ServerList, {0});
  PopupWatcher watcher(*dlg);
  watcher.onOpen = [&](wxMenu& menu) { EXPECT_TRUE(ActivatePopupItem(menu, platform::WxCommandId(32772))); };
  ModalGuard guard(10000ms);
  RightClickAt(*dlg->ServerList, 0);
  ASSERT_TRUE(PumpUntil([&] { return dlg->ServerList->GetItemCount() == 1; }, 3000ms));
  EXPECT_EQ(dlg->ServerList->GetItemText(0, 1), "10.0.0.2:1");
  EXPECT_EQ(Label(dlg->ServerCountLabel), "Total Servers: 1");

  dlg->ServerList->DeleteAllItems();
  for (int command : {32775, 32774}) {
    watcher.onOpen = [&](wxMenu& menu) { EXPECT_TRUE(ActivatePopupItem(menu, platform::WxCommandId(command))); };
    RightClickAt(*dlg->ServerList, -1);
    PumpFor(100ms);
    EXPECT_EQ(FindTopLevel<ServerView>(), nullptr);
  }
  EXPECT_EQ(watcher.opened, 3);
}

}  // namespace
