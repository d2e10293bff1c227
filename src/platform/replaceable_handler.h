// A handler that tests put in place of the window system's own dialog.
#pragma once

#include <mutex>
#include <utility>

namespace platform {

template <typename Handler>
class ReplaceableHandler {
 public:
  // The handler in place now; empty when the real dialog answers.
  Handler Current() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handler_;
  }
  // Puts handler in place and returns the one it replaces.
  Handler Replace(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(handler_, handler);
    return handler;
  }

 private:
  mutable std::mutex mutex_;
  Handler handler_;
};

}  // namespace platform
