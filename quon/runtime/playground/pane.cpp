// The playground's active pane.
#include "quon/runtime/playground/pane.h"

#include <utility>

#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/frame/wants.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/playground/focus.h"
#include "quon/runtime/playground/slot.h"

namespace quon::runtime::playground {

uint8_t pane_at(float x, float story_list_w, float side_w, float window_w) {
  if (x < story_list_w + 1) return kStoryList;
  if (x >= window_w - side_w) return kSide;
  return kStage;
}

void set_playground_pane(Core& rt, uint8_t pane) {
  if (!rt.playground) return;
  set_focus_key(rt.playground_focus, rt.input_state.focus);
  if (std::exchange(rt.playground->keys.zone, pane) != pane) frame::want_commit(rt);
}

void press_in_playground(Core& rt, float x) {
  const Slot* p = rt.playground.get();
  if (!p || !p->keys.open) return;
  const float width = rt.viewport[0];
  const auto [story_list_w, side_w] = p->column_widths(width);
  set_playground_pane(rt, pane_at(x, story_list_w, side_w, width));
}

}  // namespace quon::runtime::playground
