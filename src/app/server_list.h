// The operations on the server list (control 1000) and the "Total Servers"
// text under it. The rows live in the list's model, one typed row per
// server, in the order listed or added.
#pragma once

#include <chrono>
#include <string>

#include "app/server_list_view.h"
#include "app/server_rows.h"
#include "platform/window_ref.h"

class BrowserWindow;
class wxStaticText;

struct ServerListControls {
  ServerListView* list = nullptr;
  wxStaticText* countLabel = nullptr;
};

// UI thread.
void AppendServerRow(const ServerListControls& controls, ServerRow row);
void ShowServerCount(const ServerListControls& controls);
// Deletes the first selected row, if any, and rewrites the count.
void RemoveServerRow(const ServerListControls& controls);

// Any thread but the UI thread: queries host:port on the calling thread,
// then, unless it did not answer or shows the background map, appends its
// row and rewrites the count on the UI thread, waiting until that is done.
void AddServerRow(const WindowRef<BrowserWindow>& window, const char* host, int port,
                  std::chrono::milliseconds timeout);

// The selected row with the lowest index, or -1.
long FirstSelectedRow(const wxListView& list);
