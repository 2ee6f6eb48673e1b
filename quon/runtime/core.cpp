// The runtime record's construction, live subscription and turned hit test.
#include "quon/runtime/core.h"

#include "quon/media/video.h"
#include "quon/recorder/clock.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/apply/pass.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/tables.h"

namespace quon::runtime {

namespace {

std::unique_ptr<text::TextSystem> builtin_text() {
  return std::make_unique<text::TextSystem>(std::span<const text::FontFile>{}, "Inter", "Inter");
}

}  // namespace

// The stages' records, allocated together with the record that names them.
struct Stages {
  commit::CommitState commit;
  apply::ApplyState apply;
  paint::PaintState paint;
  frame::TurnState turn;
  settle::SettleState settle;
  input::InputState input;
  scroll::ScrollStage scroll;
  host::HostState host;
};

Core::Core(bool dark, float width, float height, float scale)
    : Core(builtin_text(), dark, width, height, scale) {}

Core::Core(std::unique_ptr<text::TextSystem> text_system, bool dark_theme, float width,
           float height, float pixel_scale)
    : text(std::move(text_system)),
      stages_(std::make_unique<Stages>()),
      commit_state(stages_->commit),
      apply_state(stages_->apply),
      paint_state(stages_->paint),
      turn_state(stages_->turn),
      settle_state(stages_->settle),
      input_state(stages_->input),
      scroll_stage(stages_->scroll),
      host_state(stages_->host) {
  scene.set_pixel_scale(pixel_scale);
  recorder::headless_reset();
  media::video::headless_reset();
  wake = live::Wake::make([] {});
  alive = std::make_shared<const int>(0);
  inbox = std::make_shared<std::vector<input::DragEndEntry>>();
  dark = dark_theme;
  viewport = {width, height};
  scale = pixel_scale;
}

Core::~Core() = default;

void Core::subscribe_live(std::function<void()> callback) {
  for (auto& s : subscriptions)
    s->active.store(false);
  subscriptions.clear();
  wake = live::Wake::make(std::move(callback));
  wake->visible(host_state.visible);
  sync_live_bindings();
  // A change published after the old subscriptions went quiet and before the new ones were in
  // place reached neither handle: with bindings, the hand-over itself marks the new handle, so
  // the next turn reads every bound source.
  if (!subscriptions.empty()) wake->signal();
}

void Core::sync_live_bindings() {
  apply::sync_live(*this);
}

bool hit_contains_turned(const Core& rt, NodeId id, const Box& rect, float x, float y) {
  return turn::hit_contains_turned(rt.paint_state.turns, rt.paint_state.placements,
                                   rt.paint_state.paint_index, rt.scale, id, rect, x, y);
}

bool inside_clip(const Core& rt, uint32_t index, float x, float y) {
  if (index >= rt.paint_state.placements.size()) return false;
  const Box& c = rt.paint_state.placements[index].clip;
  const Box clip{c.x0 / rt.scale, c.y0 / rt.scale, c.x1 / rt.scale, c.y1 / rt.scale};
  if (rt.paint_state.turns.empty() || index >= rt.nodes.size())
    return x >= clip.x0 && y >= clip.y0 && x < clip.x1 && y < clip.y1;
  return hit_contains_turned(rt, rt.nodes[index].id, clip, x, y);
}

Cx Core::make_cx() const {
  Cx cx;
  cx.tracked_caret = turn_state.tracked_caret;
  cx.scale = scale;
  cx.dark = dark;
  cx.seen_rects = turn_state.seen_rects;
  cx.selection_boxes = turn_state.selection_boxes;
  cx.accent = host_state.accent;
  cx.titlebar_inset = host_state.titlebar_inset;
  cx.time_scale = time_scale;
  cx.scroll_bar_style = host_state.scroll_bar_style;
  cx.system_reduced_motion = host_state.system_reduced_motion;
  cx.reduced_motion = host_state.system_reduced_motion;
  return cx;
}

void Core::take_cx(Cx& cx) {
  if (cx.reduced_motion != host_state.reduced_motion) {
    host_state.reduced_motion = cx.reduced_motion;
    scene.set_reduced_motion(host_state.reduced_motion);
  }
  time_scale = cx.time_scale;
  host_state.requested = cx.requested;
}

}  // namespace quon::runtime
