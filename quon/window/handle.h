// The application's thread-safe handle on a window, usable before the window exists:
// requests made through it wait in a queue and become WakeEvents once the registry binds the
// handle to the host's slot.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/window/window.h"
#include "quon/window/wake_event.h"

namespace quon::window::handle {

// One per window, shared by every clone of its handle. The native window and the delivery
// record each have their own mutex, never held together.
struct NativeWindow {
  std::mutex window_mutex;
  std::weak_ptr<os::window::Window> window;

  using Request = std::function<WakeEvent(size_t slot)>;
  std::mutex delivery_mutex;
  std::optional<os::window::Proxy> proxy;
  std::optional<size_t> slot;
  std::deque<Request> queue;

  std::atomic<uint32_t> window_number{0};
  std::atomic<bool> first_frame_ready{false};
};

}  // namespace quon::window::handle

namespace quon::window {

class WindowHandle {
 public:
  explicit WindowHandle(std::string key);

  const std::string& key() const { return *key_; }
  // Posts the queued requests for `slot` in order, then keeps the proxy and slot so later
  // requests go out at once.
  void bind(os::window::Proxy proxy, size_t slot);
  // Queues or posts one request.
  void request(handle::NativeWindow::Request make);
  std::expected<std::shared_ptr<os::window::Window>, std::string> window() const;
  void set_window(const std::shared_ptr<os::window::Window>& window);
  std::vector<WakeEvent> take_headless();
  bool headless_pending() const;

  uint32_t window_number() const { return native_->window_number.load(); }
  void set_window_number(uint32_t n) { native_->window_number.store(n); }
  bool first_frame_ready() const {
    return native_->first_frame_ready.load(std::memory_order_acquire);
  }
  void set_first_frame_ready() {
    native_->first_frame_ready.store(true, std::memory_order_release);
  }

  // The requests an application makes of its window.
  void focus();
  void move_to(float x, float y);
  void set_level(WindowLevel level);
  void request_frame(std::optional<std::pair<float, float>> size, bool center, bool animate);
  void wake();

 private:
  std::shared_ptr<handle::NativeWindow> native_;
  std::shared_ptr<const std::string> key_;
};

}  // namespace quon::window
