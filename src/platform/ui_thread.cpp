#include "platform/ui_thread.h"

#include <wx/app.h>
#include <wx/thread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {
namespace {

std::atomic<bool> g_stopped{false};

// One hand-off. The UI thread claims it before running fn, so a worker that
// gives up can never see fn run afterwards on its (by then gone) stack data.
struct Call {
  enum class State { Queued, Running, Done, Abandoned };
  std::mutex mutex;
  std::condition_variable changed;
  State state = State::Queued;
};

}  // namespace

bool CallOnUiThread(const std::function<void()>& fn) {
  if (wxIsMainThread()) {
    fn();
    return true;
  }
  if (g_stopped.load() || wxTheApp == nullptr) return false;

  auto call = std::make_shared<Call>();
  wxTheApp->CallAfter([call, &fn] {
    {
      std::lock_guard<std::mutex> lock(call->mutex);
      if (call->state == Call::State::Abandoned) return;
      call->state = Call::State::Running;
    }
    fn();
    std::lock_guard<std::mutex> lock(call->mutex);
    call->state = Call::State::Done;
    call->changed.notify_all();
  });

  std::unique_lock<std::mutex> lock(call->mutex);
  while (call->state != Call::State::Done) {
    if (call->state == Call::State::Queued && g_stopped.load()) {
      call->state = Call::State::Abandoned;
      return false;
    }
    // Wake now and then to notice a stop; a running fn is always waited for.
    call->changed.wait_for(lock, std::chrono::milliseconds(20));
  }
  return true;
}

void StopUiCalls() { g_stopped.store(true); }
void ResumeUiCalls() { g_stopped.store(false); }
bool UiCallsStopped() { return g_stopped.load(); }

}  // namespace platform
