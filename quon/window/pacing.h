// What both window hosts pace their frames with beside the renderer's pieces: the loop's
// stepped clock as the display link and the surface meter read it, and the display a window
// is on now.
#pragma once

#include <chrono>
#include <memory>
#include <span>

#include "base/clock.h"
#include "os/window/window.h"
#include "quon/render/display_link.h"
#include "quon/runtime/paint/instance.h"

namespace quon::window {

class HostRuntime;

// The loop's clock; before the host knows its loop, the steady clock.
class LoopClock final : public base::Clock {
 public:
  explicit LoopClock(const os::window::ActiveLoop* loop) : loop_(loop) {}
  Instant now() override { return loop_ ? loop_->now() : std::chrono::steady_clock::now(); }
  WallTime wall_now() override { return std::chrono::system_clock::now(); }
  void sleep_for(std::chrono::nanoseconds p) override { base::system_clock()->sleep_for(p); }
  bool wait_for_stop(base::Receiver<base::StopSignal>& stop, std::chrono::nanoseconds p) override {
    return base::system_clock()->wait_for_stop(stop, p);
  }
  std::expected<void, std::string> spawn(std::string name, std::function<void()> body) override {
    return base::system_clock()->spawn(std::move(name), std::move(body));
  }
  void set_loop(const os::window::ActiveLoop* loop) { loop_ = loop; }

 private:
  const os::window::ActiveLoop* loop_;
};

// The display identifier of the monitor the window is on, read afresh at each call; none once
// the window is gone or off every monitor.
render::DisplayLink::CurrentDisplay current_display(std::weak_ptr<os::window::Window> window);

// The identical-frame test both hosts share: the runtime's paint list equals the last presented
// one byte for byte, and nothing is in flight that the next present would show under the same
// records (pending atlas uploads among it).
bool same_frame_records(const HostRuntime& rt, std::span<const runtime::paint::Instance> last);

}  // namespace quon::window
