// A runtime for the window host that keeps its own flags, paint list, title and wakes beside
// the window's state: what a test fills in where no runtime record is wanted.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quon/window/host_runtime.h"

namespace quon::window::testing {

class HostRecord : public HostRuntime {
 public:
  WindowState& window() override { return window_state; }
  const WindowState& window() const override { return window_state; }
  bool needs_frame() const override { return input_queued() || dirty_ || relayout; }
  runtime::host::RedrawDemand redraw_demand() const override {
    using runtime::host::RedrawDemand;
    if (needs_frame()) return RedrawDemand::Now;
    return in_motion() || earliest_wake() ? RedrawDemand::Soon : RedrawDemand::Idle;
  }
  bool in_motion() const override { return motion_running; }
  bool dirty() const override { return dirty_; }
  void invalidate() override { dirty_ = true; }
  void request_relayout() override { relayout = true; }
  bool relayout_pending() const override { return relayout; }
  bool resize(float width, float height, float scale) override {
    guard_height(height);
    return take_view(width, height, scale);
  }
  bool set_viewport(float width, float height, float scale) override {
    return take_view(width, height, scale);
  }
  std::array<float, 4> clear_color() const override {
    if (window_state.transparent) return {0, 0, 0, 0};
    return root_fill.value_or(std::array<float, 4>{0, 0, 0, 1});
  }
  std::optional<double> earliest_wake() const override {
    if (wake_times.empty()) return std::nullopt;
    return wake_times.front();
  }
  bool poll_wakes() override {
    const auto before = wake_times.size();
    std::erase_if(wake_times, [&](double w) { return w <= window_state.now; });
    return wake_times.size() != before;
  }
  std::optional<std::string> take_title() override {
    if (!asked_title_) return std::nullopt;
    window_state.title = std::move(asked_title_);
    asked_title_.reset();
    return window_state.title;
  }
  std::span<const display::Instance> paint_list() const override { return paint; }
  std::span<const display::SurfaceDraw> surface_draws() const override { return surfaces; }
  std::span<const platform::MaterialDraw> material_draws() const override { return materials; }
  void set_window_active(bool active) override { window_active_ = active; }
  bool window_active() const override { return window_active_; }
  // Asks for `t` as the window's title.
  void set_title(std::string t) { asked_title_ = std::move(t); }

  bool focused_input_concealed() const override { return concealed_focus; }

  WindowState window_state;
  bool relayout = false;
  bool concealed_focus = false;
  std::vector<double> wake_times;  // sorted seconds
  bool motion_running = false;
  std::vector<InputRecord> delivered;             // what the frame turns took, in order
  std::optional<std::array<float, 4>> root_fill;  // sRGB; none: black
  std::vector<display::Instance> paint;
  std::vector<display::SurfaceDraw> surfaces;
  std::vector<platform::MaterialDraw> materials;

 protected:
  // The turn took the queued input, the marks and the due wakes.
  void turn_done() override {
    for (auto& a : window_state.actions)
      delivered.push_back(std::move(a));
    dirty_ = false;
    relayout = false;
    std::erase_if(wake_times, [&](double w) { return w <= window_state.now; });
  }
  bool dirty_ = true;
  bool window_active_ = false;

 private:
  std::optional<std::string> asked_title_;
};

}  // namespace quon::window::testing
