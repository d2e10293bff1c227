// Bounded event pumping for the window tests and the window benchmarks alike.
// Needs wx only (no test framework), so a benchmark can take it too.
#pragma once

#include <wx/app.h>
#include <wx/evtloop.h>

#include <chrono>

namespace event_pump {

// Handles window-system events, timers included, one at a time until done()
// or the limit; false on the limit. One at a time: a timer that falls due
// again while its handler runs would keep a "handle all pending" call (Yield)
// going for ever.
template <typename Done>
bool PumpUntil(Done done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  wxGUIEventLoop own;
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  if (loop == nullptr) loop = &own;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    loop->DispatchTimeout(5);
    wxTheApp->ProcessPendingEvents();
  }
  return true;
}

// Handles events for a while, for checks that something does not happen.
inline void PumpFor(std::chrono::milliseconds span) {
  PumpUntil([] { return false; }, span);
}

}  // namespace event_pump
