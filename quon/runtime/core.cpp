// The runtime record's construction, live subscription, turned hit test and the state-typed
// hooks' defaults.
#include "quon/runtime/core.h"

#include <cmath>

#include "quon/media/headless_clock.h"
#include "quon/recorder/headless.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/apply/pass.h"
#include "quon/runtime/commit/commit.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/playground/slot.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/selection/selection_state.h"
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
  selection::SelectionStage selection;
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
      host_state(stages_->host),
      selection_stage(stages_->selection) {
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

commit::CommitState& commit::own(Core& rt) {
  return rt.stages_->commit;
}
apply::ApplyState& apply::own(Core& rt) {
  return rt.stages_->apply;
}
paint::PaintState& paint::own(Core& rt) {
  return rt.stages_->paint;
}
frame::TurnState& frame::own(Core& rt) {
  return rt.stages_->turn;
}
settle::SettleState& settle::own(Core& rt) {
  return rt.stages_->settle;
}
input::InputState& input::own(Core& rt) {
  return rt.stages_->input;
}
scroll::ScrollStage& scroll::own(Core& rt) {
  return rt.stages_->scroll;
}
host::HostState& host::own(Core& rt) {
  return rt.stages_->host;
}
selection::SelectionStage& selection::own(Core& rt) {
  return rt.stages_->selection;
}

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
  if (index >= rt.nodes.size()) return false;
  const paint::PaintState& ps = rt.paint_state;
  const std::optional<uint32_t> parent = rt.nodes[index].parent;
  const float s = rt.scale;
  const auto points = [s](const Box& c) { return Box{c.x0 / s, c.y0 / s, c.x1 / s, c.y1 / s}; };
  // A NaN bound of the node gives way to the clip's.
  const auto within = [&](const Box& r, const Box& c, float u, float v) {
    return std::fmax(r.x0, c.x0) <= u && u < std::fmin(r.x1, c.x1) && std::fmax(r.y0, c.y0) <= v &&
           v < std::fmin(r.y1, c.y1);
  };
  const uint32_t slot = index < ps.placements.size() ? ps.placements[index].turn_slot : 0;
  if (!ps.turns.empty() && slot != 0 && slot <= ps.turns.size() && index < ps.turned_rects.size()) {
    const turn::Turn& t = ps.turns[slot - 1];
    const Box bbox = points(t.clip);
    if (!(x >= bbox.x0 && y >= bbox.y0 && x < bbox.x1 && y < bbox.y1)) return false;
    const float px = x * s - t.t[0], py = y * s - t.t[1];
    const float u = (t.m[0] * px + t.m[2] * py) / s, v = (t.m[1] * px + t.m[3] * py) / s;
    const bool same_turn = parent && *parent < ps.placements.size() &&
                           *parent < ps.turned_rects.size() &&
                           ps.placements[*parent].turn_slot == slot;
    const Box clip = points(same_turn ? ps.turned_rects[*parent].second : kUnboundedBox);
    return within(ps.turned_rects[index].first, clip, u, v);
  }
  Box rect = rt.nodes[index].abs;
  if (index < ps.presented_rects.size()) {
    const auto& [px, py, w, h] = ps.presented_rects[index];
    rect = {px, py, px + w, py + h};
  }
  const bool clipped = parent && *parent < ps.placements.size();
  return within(rect, points(clipped ? ps.placements[*parent].clip : kUnboundedBox), x, y);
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
    stages_->host.reduced_motion = cx.reduced_motion;
    scene.set_reduced_motion(host_state.reduced_motion);
  }
  time_scale = cx.time_scale;
  stages_->host.requested = cx.requested;
}

// The state-typed hooks' defaults, for a record without a typed runtime.
void Core::run_commit(const Tx& tx) {
  commit::run(*this, tx, {}, [](Cx&) { return el::col(); });
}

std::optional<bool> Core::run_poll(Tx&, double) {
  return std::nullopt;
}

States Core::handler_states() {
  return {};
}

std::optional<bool> Core::run_activation_hook(bool, Tx&) {
  return std::nullopt;
}

std::optional<bool> Core::run_playground(Tx&, double) {
  return std::nullopt;
}

bool Core::changes_state(const std::function<void()>& call) {
  call();
  return true;
}

void Core::drop_view(El&& spent) {
  const El gone = std::move(spent);
}

}  // namespace quon::runtime
