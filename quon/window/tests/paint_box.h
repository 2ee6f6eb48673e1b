// A filled rounded box as a paint record, for the window tests' hand-made frames.
#pragma once

#include <array>

#include "quon/display/instance.h"

namespace quon::window::test_frames {

inline display::Instance box(float x, float y, float w, float h, std::array<float, 4> colour,
                             float radius = 0) {
  display::Instance r;
  r.rect = {x, y, w, h};
  r.radii = {radius, radius, radius, radius};
  r.fill = colour;
  r.clip = display::kNoClip;
  return r;
}

}  // namespace quon::window::test_frames
