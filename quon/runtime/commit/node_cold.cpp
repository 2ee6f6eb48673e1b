// The default cold part and the test that decides whether a node needs its own.
#include "quon/runtime/commit/node_cold.h"

namespace quon::runtime::commit {

const NodeCold& NodeCold::defaults() {
  static const NodeCold record;
  return record;
}

NodeCold& NodeCold::unshare(Rc<NodeCold>& cold) {
  return cold.make_mut();
}

bool NodeCold::all_default() const {
  return !label && !tooltip && !a11y_spec && !anchor && !match_id.id && !trace_name &&
         !trace_namespace && bindings.empty() && !looping && growth_row.kind == 2 &&
         a11y == A11y{} && !opacity_curve && !transition && !sticky && !growth && !axis_springs &&
         scroll_values.values[0] == 0 && scroll_values.values[1] == 0 && scroll_values.flag == 0 &&
         a11y_flag == 0 && scroll_viewport == 2 && scroll_mode == element::ScrollAxes::Vertical &&
         edge_fade == 0 && paint_mode == 2 && !fit && aspect_from_pixels == AspectFromPixels{} &&
         !stuck_shadows && !material && !scroll_anchor;
}

}  // namespace quon::runtime::commit
