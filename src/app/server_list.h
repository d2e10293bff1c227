// The operations on the server list (control 1000) and the "Total Servers"
// text under it. The list is the program's only store of servers: one row of
// six texts per server, in the order added, never sorted.
#pragma once

#include <chrono>
#include <string>

#include "app/server_rows.h"
#include "platform/window_ref.h"

class MainDlg;
class wxListView;
class wxStaticText;

struct ServerListControls {
  wxListView* list = nullptr;
  wxStaticText* countLabel = nullptr;
};

// UI thread.
void AppendServerRow(const ServerListControls& controls, const RowTexts& texts);
void ShowServerCount(const ServerListControls& controls);
// Queries every listed server again, one after the other, and rewrites the
// rows that answer for Half-Life 2; the others keep their texts. Adds,
// removes and reorders nothing, and leaves the count text alone.
void RefreshAllRows(const ServerListControls& controls, std::chrono::milliseconds timeout);
// Deletes the first selected row, if any, and rewrites the count.
void RemoveServerRow(const ServerListControls& controls);

// Any thread: queries host:port on the calling thread, then, unless it did
// not answer or shows the background map, appends its row and rewrites the
// count on the UI thread, waiting until that is done.
void AddServerRow(const WindowRef<MainDlg>& window, const char* host, int port,
                  std::chrono::milliseconds timeout);

// The selected row with the lowest index, or -1.
long FirstSelectedRow(const wxListView& list);
// A row's Address cell as a buffer of `size` bytes holds it.
std::string AddressCell(const wxListView& list, long row, std::size_t size);
// True when some row's Address cell (read as up to 1023 characters) is key,
// byte for byte.
bool ListsAddress(const wxListView& list, const std::string& key);
