// Handing work from worker threads to the UI thread.
#pragma once

#include <functional>

namespace platform {

// Runs fn on the UI thread and waits until it has run; on the UI thread it runs
// fn at once. A worker never waits for a program that is closing: once
// StopUiCalls() has been called (or when there is no application), a call that
// has not started yet is dropped and CallOnUiThread returns false. It returns
// true when fn ran.
bool CallOnUiThread(const std::function<void()>& fn);

// Called when the main window's run is over: waiting workers give up.
void StopUiCalls();
// Lets calls through again (the test programs run many windows in one process).
void ResumeUiCalls();
bool UiCallsStopped();

}  // namespace platform
