// What both window hosts pace their frames with beside the renderer's pieces: the loop's
// stepped clock as the display link and the surface meter read it, and the display a window
// is on now.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/clock.h"
#include "os/window/window.h"
#include "quon/display/instance.h"
#include "quon/gpu/types.h"
#include "quon/render/display_link.h"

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
bool same_frame_records(const HostRuntime& rt, std::span<const display::Instance> last);

// What a frame is drawn into beside the runtime: the surface's size and format, and the scale
// the host draws at.
struct FrameSurface {
  uint32_t width = 0, height = 0;
  gpu::TextureFormat format{};
  float scale = 0;
};

// The last idle frame as both hosts remember it: its paint list and what it was drawn with. A
// frame drawn by a render hook leaves its list out and never counts as unchanged.
struct FrameSignature {
  std::vector<display::Instance> list;
  std::array<float, 4> clear{};
  uint32_t width = 0, height = 0;
  gpu::TextureFormat format{};
  float scale = 0;
  bool blend = false, transparent = false;
  bool ready = false;  // the runtime had its viewport
  bool list_left_out = false;

  static FrameSignature of(const HostRuntime& rt, const FrameSurface& surface);
  // The runtime would draw the same frame into the same surface again.
  bool unchanged(const HostRuntime& rt, const FrameSurface& surface) const;
};

}  // namespace quon::window
