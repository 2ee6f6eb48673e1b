// Merging of transitions.
#include "quon/motion/transition.h"

#include <cmath>

namespace quon::motion {

TransitionPart combine_parts(const TransitionPart& self, const TransitionPart& other) {
  TransitionPart out;
  // The edge and its feather travel together.
  const TransitionPart& edge = self.mask_edge ? self : other;
  out.mask_feather = edge.mask_feather;
  out.mask_edge = edge.mask_edge;
  out.opacity = self.opacity * other.opacity;
  out.scale = self.scale * other.scale;
  // A neutral scale defers the pivot to the other operand.
  out.scale_origin = self.scale != 1.0f ? self.scale_origin : other.scale_origin;
  for (size_t i = 0; i < 4; ++i)
    out.offset[i] = self.offset[i] + other.offset[i];
  out.blur = std::fmax(self.blur, other.blur);
  out.level = self.level * other.level;
  out.deep_scale = self.deep_scale || other.deep_scale;
  return out;
}

Transition Transition::combined(const Transition& other) const {
  Transition out = *this;
  out.enter = combine_parts(enter, other.enter);
  out.exit = combine_parts(exit, other.exit);
  return out;
}

}  // namespace quon::motion
