// The window-title request and the title-bar press detector.
#include <cmath>

#include "quon/runtime/host/host_state.h"

namespace quon::runtime::host {

namespace {
constexpr float kDoubleClickSlop = 4;  // points on each axis, both ends included
}  // namespace

bool Titlebar::second_press(double time, float x, float y, double interval) {
  const bool twice = last && time - last->time <= interval &&
                     std::fabs(x - last->x) <= kDoubleClickSlop &&
                     std::fabs(y - last->y) <= kDoubleClickSlop;
  if (twice)
    last.reset();
  else
    last = Press{time, x, y};
  return twice;
}

void Titlebar::press_empty(double time, float x, float y, double interval) {
  if (!(y < band)) return;
  if (second_press(time, x, y, interval)) outcome = true;
}

void Titlebar::press_region(double time, float x, float y, double interval) {
  outcome = second_press(time, x, y, interval);
}

void Title::set(std::string next) {
  if (text && *text == next) return;
  text = std::move(next);
  changed = true;
}

void Title::start(std::string_view initial) {
  if (!text) text = std::string(initial);
}

}  // namespace quon::runtime::host
