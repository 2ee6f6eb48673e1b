// Request delivery of a window handle.
#include "quon/window/handle.h"

namespace quon::window {

WindowHandle::WindowHandle(std::string key)
    : native_(std::make_shared<handle::NativeWindow>()),
      key_(std::make_shared<const std::string>(std::move(key))) {}

void WindowHandle::bind(os::window::Proxy proxy, size_t slot) {
  std::lock_guard lock(native_->delivery_mutex);
  while (!native_->queue.empty()) {
    auto make = std::move(native_->queue.front());
    native_->queue.pop_front();
    proxy.send(make(slot));  // an event the loop no longer takes is dropped
  }
  native_->proxy = std::move(proxy);
  native_->slot = slot;
}

void WindowHandle::request(handle::NativeWindow::Request make) {
  std::lock_guard lock(native_->delivery_mutex);
  if (native_->proxy && native_->slot) {
    native_->proxy->send(make(*native_->slot));
    return;
  }
  native_->queue.push_back(std::move(make));
}

std::expected<std::shared_ptr<os::window::Window>, std::string> WindowHandle::window() const {
  std::lock_guard lock(native_->window_mutex);
  if (auto w = native_->window.lock()) return w;
  return std::unexpected(std::string("window is closed"));
}

void WindowHandle::set_window(const std::shared_ptr<os::window::Window>& window) {
  std::lock_guard lock(native_->window_mutex);
  native_->window = window;
}

std::vector<WakeEvent> WindowHandle::take_headless() {
  std::lock_guard lock(native_->delivery_mutex);
  std::vector<WakeEvent> out;
  for (auto& make : native_->queue)
    out.push_back(make(native_->slot.value_or(0)));
  native_->queue.clear();
  return out;
}

bool WindowHandle::headless_pending() const {
  std::lock_guard lock(native_->delivery_mutex);
  return !native_->queue.empty();
}

void WindowHandle::focus() {
  request([](size_t slot) { return WakeEvent(wake::Focus{slot}); });
}
void WindowHandle::move_to(float x, float y) {
  request([x, y](size_t slot) { return WakeEvent(wake::MoveTo{slot, x, y}); });
}
void WindowHandle::set_level(WindowLevel level) {
  request([level](size_t slot) { return WakeEvent(wake::Level{slot, level}); });
}
void WindowHandle::request_frame(std::optional<std::pair<float, float>> size, bool center,
                                 bool animate) {
  request([=](size_t slot) { return WakeEvent(wake::FrameRequest{slot, size, center, animate}); });
}
void WindowHandle::wake() {
  request([](size_t slot) { return WakeEvent(wake::RequestWake{slot}); });
}

}  // namespace quon::window
