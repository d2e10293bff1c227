// A window as worker threads hold it: copies travel to any thread, but the
// window behind it is only looked at on the UI thread, and the window
// clears it (on the UI thread) when it goes. So a worker's late hand-off
// finds no window instead of a destroyed one.
#pragma once

#include <memory>
#include <utility>

#include "platform/ui_thread.h"

template <typename Window>
class WindowRef {
 public:
  WindowRef() : cell_(std::make_shared<Cell>()) {}
  explicit WindowRef(Window* window) : cell_(std::make_shared<Cell>()) { cell_->window = window; }

  // UI thread only.
  Window* Get() const { return cell_->window; }
  void Clear() const { cell_->window = nullptr; }

  // Runs fn(window) on the UI thread and waits for it; nothing runs when the
  // window has gone or the program is closing. True when fn ran.
  template <typename Fn>
  bool Call(Fn&& fn) const {
    bool ran = false;
    platform::CallOnUiThread([&] {
      if (Window* window = cell_->window) {
        fn(*window);
        ran = true;
      }
    });
    return ran;
  }

 private:
  struct Cell {
    Window* window = nullptr;
  };
  std::shared_ptr<Cell> cell_;
};
