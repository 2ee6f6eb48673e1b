// A stand-in for an overlay's runtime: the host record with the motion clock, the accent and
// the scroll-bar style a record keeps, so that an overlay host's frames without a turn and its
// appearance re-reads can be seen without a runtime record.
#pragma once

#include <array>

#include "quon/runtime/host/host_state.h"
#include "quon/window/testing/host_record.h"

namespace quon::window::testing {

class OverlayRecord : public HostRecord {
 public:
  // The motion clock moves by `step` seconds at the time scale; a time scale of 0 stops it.
  void advance_motion(double now, double step) override {
    window().now = now;
    if (time_scale > 0) motion_time += step * double(time_scale);
  }
  bool set_accent(const std::array<Color, 4>& colours) override {
    if (colours == accent_) return false;
    accent_ = colours;
    invalidate();
    return true;
  }
  bool set_scroll_bar_style(const element::scroll_bars::Style& style) override {
    if (style == scroll_bar_style_) return false;
    scroll_bar_style_ = style;
    invalidate();
    return true;
  }
  const std::array<Color, 4>& accent() const { return accent_; }
  const element::scroll_bars::Style& scroll_bar_style() const { return scroll_bar_style_; }

  double motion_time = 0;
  float time_scale = 1;

 private:
  std::array<Color, 4> accent_ = runtime::host::kDefaultAccent;
  element::scroll_bars::Style scroll_bar_style_{};
};

}  // namespace quon::window::testing
