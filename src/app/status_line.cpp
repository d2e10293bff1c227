#include "app/status_line.h"

#include <atomic>
#include <cstdint>

#include "app/browser_window.h"
#include "app/server_rows.h"
#include "platform/ui_thread.h"
#include "util/ui_text.h"

namespace {

std::atomic<std::uint32_t> g_statusColour{kConnectedColour};

}  // namespace

std::atomic<BrowserWindow*> MainWindowHandle{nullptr};
std::atomic<BrowserWindow*> AppStatusWindow{nullptr};

std::string StatusLineText(const std::string& text) {
  return CutToBuffer(FillText(Tr("Status: %s"), {Tr(text.c_str())}), kStatusTextRoom + 1);
}

StatusColour CurrentStatusColour() { return g_statusColour.load(std::memory_order_relaxed); }

void StoreStatusColour(StatusColour colour) { g_statusColour.store(colour, std::memory_order_relaxed); }

void SetStatus(const char* text, StatusColour colour) {
  const std::string line = StatusLineText(text != nullptr ? text : "");
  // The colour comes first, so the repaint that the new text causes uses it.
  StoreStatusColour(colour);
  platform::CallOnUiThread([&] {
    // Looked up here: the window clears the handle, on this thread, when it goes.
    if (BrowserWindow* window = MainWindowHandle.load()) window->ShowStatusLine(line, true);
  });
}

void SetStatusText(const char* text) {
  const std::string line = StatusLineText(text != nullptr ? text : "");
  platform::CallOnUiThread([&] {
    if (BrowserWindow* window = AppStatusWindow.load()) window->ShowStatusLine(line, false);
  });
}
